// The walks over Detailed_list's rows: a user's persons, listed or queried, and one found by its
// number.
#include "workspace/person_rows.h"
#include "data/schema.h"
#include "evaluation/person_query.h"
#include "workspace/row_walk.h"
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {
namespace col = schema::detailed;

// The columns of Detailed_list, looked up at the first row a walk visits.
struct PersonColumns {
    int number, name, initials, user, key;
    explicit PersonColumns(const Recordset& rs)
        : number(rs.FieldIndex(schema::name(col::project_name))),
          name(rs.FieldIndex(schema::name(col::project_content))),
          initials(rs.FieldIndex(schema::name(col::project_pinyin))),
          user(rs.FieldIndex(schema::name(col::user_name))),
          key(rs.FieldIndex(schema::name(col::serial_number))) {}
};

// Whether the current row is one of the logged-in user's; compared on the bytes held, so the many
// rows of other users cost no texts.
bool owned(const Recordset& rs, const PersonColumns& c, const Utf8Text& user) {
    return rs.GetBytes(c.number) && user.matches(rs.GetBytes(c.user));
}

PersonRow readPerson(const Recordset& rs, const PersonColumns& c) {
    PersonRow row;
    row.number = rs.GetCollect(c.number).value_or(QString());
    row.name = rs.GetCollect(c.name).value_or(QString());
    row.initials = rs.GetCollect(c.initials).value_or(QString());
    row.key = rs.GetCollect(c.key).value_or(QString());
    return row;
}

// The query as bytes, so that the rows it cannot find cost no texts. Number, name, initials and
// the initials in lower case are joined as bytes; UTF-8 bytes contain the query's bytes exactly
// when the text contains the query. Rows where that may not hold (initials beyond ASCII, whose
// lower case is not a byte rule, or a name starting inside a character) are left to the texts.
class QueryBytes {
public:
    explicit QueryBytes(const QString& query) {
        const QByteArray utf8 = query.toUtf8();
        m_bytes.assign(utf8.constData(), static_cast<size_t>(utf8.size()));
        // U+FFFD or a lone surrogate may stand for bytes that are no UTF-8: texts decide.
        m_usable = QString::fromUtf8(utf8) == query && !query.contains(QChar::ReplacementCharacter);
    }
    // Whether the row's search text contains the query; nothing when the texts must decide.
    std::optional<bool> found(const Recordset& rs, const PersonColumns& c) const {
        if (!m_usable)
            return std::nullopt;
        const std::string_view number = rs.GetBytes(c.number).value_or(std::string_view());
        const std::string_view name = rs.GetBytes(c.name).value_or(std::string_view());
        const std::string_view initials = rs.GetBytes(c.initials).value_or(std::string_view());
        if (!name.empty() && (static_cast<unsigned char>(name.front()) & 0xC0) == 0x80)
            return std::nullopt;
        // Joined in one buffer kept between rows: a query walks thousands of them.
        thread_local std::vector<char> joined;
        joined.resize(number.size() + name.size() + 2 * initials.size());
        if (joined.empty())
            return m_bytes.empty();
        char* at = joined.data();
        for (const std::string_view part : {number, name, initials}) {
            if (!part.empty())
                std::memcpy(at, part.data(), part.size());
            at += part.size();
        }
        for (const char ch : initials) {
            if (static_cast<unsigned char>(ch) >= 0x80)
                return std::nullopt;
            *at++ = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
        }
        return ::memmem(joined.data(), static_cast<size_t>(at - joined.data()), m_bytes.data(),
                        m_bytes.size()) != nullptr;
    }

private:
    std::string m_bytes;
    bool m_usable;
};
} // namespace

void VisitOwnedPersons(Recordset& rs, const QString& userName, const QString& query,
                       const std::function<void(const PersonRow&)>& visit) {
    const Utf8Text user(userName);
    const QueryBytes queryBytes(query);
    rs.MoveFirst();
    if (rs.IsEOF())
        return;
    const PersonColumns columns(rs);
    VisitPositions(rs, rs.PositionsOf(columns.user, user), [&] {
        if (!owned(rs, columns, user))
            return;
        if (!query.isEmpty() && queryBytes.found(rs, columns) == false)
            return;
        const PersonRow row = readPerson(rs, columns);
        if (PersonMatchesQuery(row.number, row.name, row.initials, query))
            visit(row);
    });
}

bool FindPerson(Recordset& rs, const QString& userName, const QString& number) {
    rs.MoveFirst();
    if (rs.IsEOF())
        return false;
    const PersonColumns columns(rs);
    const Utf8Text wanted(number);
    return MoveToFirstMatch(rs, rs.PositionsOf(columns.user, Utf8Text(userName)),
                            [&] { return wanted.matches(rs.GetBytes(columns.number)); });
}
