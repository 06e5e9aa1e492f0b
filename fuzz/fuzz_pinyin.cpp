// The pinyin initials of any bytes: never reads or writes outside the bytes, never grows the text,
// and leaves text without GB2312 pairs as it is.
#include "fuzz_check.h"
#include "evaluation/pinyin.h"
#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so that AddressSanitizer sees a read past the end.
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray initials = PinyinInitialsOfCodePage(bytes);
    FUZZ_CHECK(initials.size() <= bytes.size());
    const auto high = [](const QByteArray& b) {
        return std::count_if(b.begin(), b.end(), [](char c) { return uchar(c) >= 0xA1; });
    };
    // A pair becomes one letter or stays as it is; no step makes a high byte.
    FUZZ_CHECK(high(initials) <= high(bytes));
    if (high(bytes) == 0)
        FUZZ_CHECK(initials == bytes);

    // The same bytes read as code-page text, through the text form.
    (void)PinyinInitialsOfText(QString::fromUtf8(bytes));
    return 0;
}
