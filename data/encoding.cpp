#include "data/encoding.h"
#include <QStringDecoder>
#include <QStringEncoder>
#include <cstring>

namespace text {

namespace {
constexpr const char* kCodePage = "GB18030";

// The same text with every lone surrogate replaced by U+FFFD.
QString withoutLoneSurrogates(const QString& s) {
    QString out = s;
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = out.at(i);
        if (c.isHighSurrogate() && i + 1 < n && out.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}
} // namespace

QByteArray toCodePage(const QString& s) {
    // Plain ASCII is the same in every form; skip the converter for it.
    bool ascii = true;
    for (QChar c : s) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return s.toLatin1();
    QStringEncoder encoder(kCodePage, QStringConverter::Flag::Stateless);
    return encoder.encode(withoutLoneSurrogates(s));
}

QString fromCodePage(const QByteArray& bytes) {
    bool ascii = true;
    for (char b : bytes) {
        if (static_cast<unsigned char>(b) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return QString::fromLatin1(bytes);
    QStringDecoder decoder(kCodePage, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

qsizetype codePageLength(const QString& s) {
    return toCodePage(s).size();
}

QByteArray toStorage(const QString& s) {
    return withoutLoneSurrogates(s).toUtf8();
}

QString fromStorage(const char* utf8, qsizetype length) {
    // A leading U+FEFF is part of the stored text, not a byte-order mark; QString::fromUtf8 would
    // drop it, so such a text takes the decoder that keeps it.
    if (length < 3 || std::memcmp(utf8, "\xEF\xBB\xBF", 3) != 0)
        return QString::fromUtf8(utf8, length);
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                       QStringConverter::Flag::Stateless);
    return decoder.decode(QByteArrayView(utf8, length));
}

} // namespace text
