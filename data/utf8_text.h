#pragma once
// Cell values as a recordset hands them out, and the rule by which a text matches a cell.
#include <QString>
#include <optional>
#include <string>
#include <string_view>

// A column value read as text, or NULL.
using FieldValue = std::optional<QString>;
// A column value as the UTF-8 bytes the recordset holds, or NULL.
using FieldBytes = std::optional<std::string_view>;

// A text prepared for comparing with held cells mostly without decoding them.
class Utf8Text {
public:
    explicit Utf8Text(const QString& text);
    // True when the cell is not NULL and reads as this text. Other bytes read as another text,
    // unless they are no UTF-8: each bad sequence reads as U+FFFD, which only a text holding
    // U+FFFD can equal.
    bool matches(const FieldBytes& cell) const {
        return cell && ((m_valid && *cell == m_bytes) || (m_replacement && decodedMatches(*cell)));
    }
    const QString& text() const { return m_text; }
    // The text as UTF-8; the bytes of every cell it matches when it is exact().
    const std::string& bytes() const { return m_bytes; }
    // False: the text holds a lone surrogate, so that no cell reads as it.
    bool valid() const { return m_valid; }
    // The cells that read as this text are exactly those holding its bytes: none of them can be
    // bytes that are no UTF-8.
    bool exact() const { return m_valid && !m_replacement; }

private:
    bool decodedMatches(std::string_view cell) const;

    QString m_text;
    std::string m_bytes;
    bool m_valid;       // false: a lone surrogate, whose UTF-8 form would read as another text
    bool m_replacement; // the text holds U+FFFD, which bytes that are no UTF-8 read as
};

// The UTF-8 of the text that held bytes read as: the bytes themselves unless they are no UTF-8,
// whose bad sequences read as U+FFFD. Two cells read as the same text exactly when these match.
std::string readAs(std::string_view bytes);
