// The text conversions on any UTF-16: every valid text survives the code page and the stored form
// unchanged; in invalid UTF-16 the only change is U+FFFD in place of each lone surrogate. Any bytes
// read as code page decode to a text that then survives a further round.
#include "data/encoding.h"
#include "fuzz_check.h"
#include <cstdint>
#include <cstring>

namespace {
// The expected text, worked out separately from the code under test.
QString loneSurrogatesReplaced(const QString& s) {
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        const bool low = c >= 0xDC00 && c <= 0xDFFF;
        if (high && i + 1 < s.size() && s[i + 1].unicode() >= 0xDC00 &&
            s[i + 1].unicode() <= 0xDFFF) {
            out += s[i];
            out += s[++i];
        } else {
            out += (high || low) ? QChar(0xFFFD) : s[i];
        }
    }
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QString s(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    std::memcpy(s.data(), data, (size / 2) * 2);
    const QString expected = loneSurrogatesReplaced(s);

    const QByteArray codePage = text::toCodePage(s);
    FUZZ_CHECK(text::fromCodePage(codePage) == expected);
    FUZZ_CHECK(text::codePageLength(s) == codePage.size());
    const QByteArray stored = text::toStorage(s);
    FUZZ_CHECK(text::fromStorage(stored.constData(), stored.size()) == expected);

    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString decoded = text::fromCodePage(bytes);
    FUZZ_CHECK(text::fromCodePage(text::toCodePage(decoded)) == decoded);
    return 0;
}
