/*
 * Keeps a text both as given and as UTF-8 bytes, for comparing with stored cells byte by byte or
 * decoded.
 */
#include "data/utf8_text.h"
#include "data/encoding.h"
#include <QByteArray>

Utf8Text::Utf8Text(const QString& text) : m_text(text) {
    const QByteArray utf8 = text.toUtf8();
    m_bytes.assign(utf8.constData(), static_cast<size_t>(utf8.size()));
    // A lone surrogate becomes U+FFFD on the way, and so would equal a cell it does not equal.
    m_valid = text::fromStorage(utf8.constData(), utf8.size()) == text;
    // Cells with malformed bytes also decode to U+FFFD, so different bytes can read as this text.
    m_replacement = text.contains(QChar::ReplacementCharacter);
}

bool Utf8Text::decodedMatches(std::string_view cell) const {
    return text::fromStorage(cell.data(), static_cast<qsizetype>(cell.size())) == m_text;
}

std::string readAs(std::string_view bytes) {
    for (const char ch : bytes) {
        // ASCII bytes are returned unchanged; one byte from 0x80 up, such as 0xC3, sends the whole
        // value through decoding.
        if (static_cast<unsigned char>(ch) >= 0x80) {
            const QByteArray utf8 =
                text::fromStorage(bytes.data(), static_cast<qsizetype>(bytes.size())).toUtf8();
            return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
        }
    }
    return std::string(bytes);
}
