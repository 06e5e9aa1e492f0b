#include "roster/roster_import.h"
#include "data/encoding.h"
#include "data/transaction.h"
#include "data/utf8_text.h"
#include "evaluation/pinyin.h"
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

namespace roster {
namespace {

// Persons written together: on a server, one round trip each.
constexpr qsizetype kBatchPersons = 1000;
// The most values one statement binds. The file engine takes time in the square of a statement's
// numbered parameters to prepare it (each use of one is looked up among those before it), so a
// statement binds a few hundred; a server takes a batch's statements in one round trip all the
// same.
constexpr qsizetype kMaxValues = 300;

// The user's persons as the person list and the check of a typed number find them: the rows whose
// user reads as the user's name (bytes that are no UTF-8 read as U+FFFD), with a number.
constexpr const char* kSelectNumbers =
    "SELECT project_name FROM Detailed_list "
    "WHERE shown_text(user_name) = ?1 AND project_name IS NOT NULL";

// One multi-row INSERT whose values are bound to ?1, ?2, ... in order, the first of them the
// user's name, which every row uses. Only that value is used again: the file engine finds the
// value of a parameter used again by a walk over those bound before it.
class Insert {
public:
    Insert(const char* head, const QString& user) : m_sql(QString::fromLatin1(head)) {
        m_values.push_back(user);
    }
    static QString userMark() { return QStringLiteral("?1"); }

    // A new parameter for `value`: its mark.
    QString bind(const QString& value) {
        m_values.push_back(value);
        return QLatin1Char('?') + QString::number(m_values.size());
    }
    // A row of marks, "(?1,?2,...)".
    void addRow(const QStringList& marks) {
        m_sql += m_rows++ ? QStringLiteral(",(") : QStringLiteral(" VALUES (");
        m_sql += marks.join(QLatin1Char(','));
        m_sql += QLatin1Char(')');
    }
    qsizetype values() const { return m_values.size(); }
    bool empty() const { return m_rows == 0; }
    Connection::Statement take() { return {std::move(m_sql), std::move(m_values)}; }

private:
    QString m_sql;
    QStringList m_values;
    qsizetype m_rows = 0;
};

constexpr const char* kInsertPersons =
    "INSERT INTO Detailed_list (project_name, project_content, project_pinyin, user_name)";
constexpr const char* kInsertEntries =
    "INSERT INTO Content_list (auto_title, auto_content, user_name, project_name)";

// The statements of one batch: its persons, then their entries, each person's in the order of
// the titles; each statement binds at most `maxValues` values.
struct Batch {
    std::vector<Connection::Statement> statements;
    qsizetype entries = 0;
};

Batch batchOf(const QString& user, const QStringList& titles, std::span<const RosterPerson> persons,
              qsizetype maxValues) {
    Batch batch;
    // Each row binds 3 values besides the user's name.
    const auto addRow = [&](Insert& insert, const char* head, const QStringList& marks) {
        insert.addRow(marks);
        if (insert.values() + 3 > maxValues) {
            batch.statements.push_back(insert.take());
            insert = Insert(head, user);
        }
    };
    Insert personRows(kInsertPersons, user);
    for (const RosterPerson& p : persons)
        addRow(personRows, kInsertPersons,
               {personRows.bind(p.number), personRows.bind(p.name),
                personRows.bind(PinyinInitialsOfText(p.name)), Insert::userMark()});
    if (!personRows.empty())
        batch.statements.push_back(personRows.take());
    Insert entryRows(kInsertEntries, user);
    for (const RosterPerson& p : persons) {
        for (qsizetype i = 0; i < std::min(titles.size(), p.details.size()); ++i) {
            if (p.details[i].isEmpty())
                continue;
            addRow(entryRows, kInsertEntries,
                   {entryRows.bind(titles[i]), entryRows.bind(p.details[i]), Insert::userMark(),
                    entryRows.bind(p.number)});
            ++batch.entries;
        }
    }
    if (!entryRows.empty())
        batch.statements.push_back(entryRows.take());
    return batch;
}

// Runs a batch's statements together (on a server in one round trip); the first failure is the
// one to tell, those after it failed for it. The connection refuses them once the transaction
// has ended without the import, so nothing of it is ever stored on its own.
void write(Connection& connection, const std::vector<Connection::Statement>& statements) {
    for (const std::optional<ComError>& failure : connection.ExecuteTogether(statements))
        if (failure)
            throw *failure;
}

} // namespace

QSet<QString> ExistingNumbers(Connection& connection, const QString& user) {
    QSet<QString> numbers;
    // A name with a lone surrogate is read from no cell, as a walk over the persons finds.
    if (!Utf8Text(user).valid())
        return numbers;
    connection.Query(
        QString::fromLatin1(kSelectNumbers), {user}, [&numbers](std::span<const FieldBytes> cells) {
            if (cells[0])
                numbers.insert(
                    text::fromStorage(cells[0]->data(), static_cast<qsizetype>(cells[0]->size())));
        });
    return numbers;
}

ImportCounts ImportPersons(Connection& connection, const QString& user, const QStringList& titles,
                           std::span<const RosterPerson> persons, const ImportProgress& progress) {
    for (const RosterPerson& p : persons)
        if (p.details.size() > titles.size())
            throw std::invalid_argument("a roster person has more details than there are titles");
    ImportCounts counts;
    if (persons.empty())
        return counts;
    Transaction transaction(connection);
    for (size_t first = 0; first < persons.size(); first += kBatchPersons) {
        const std::span<const RosterPerson> part =
            persons.subspan(first, std::min<size_t>(kBatchPersons, persons.size() - first));
        const Batch batch = batchOf(user, titles, part, kMaxValues);
        write(connection, batch.statements);
        counts.persons += static_cast<qsizetype>(part.size());
        counts.entries += batch.entries;
        if (progress && !progress(counts.persons))
            throw ImportCancelled{};
    }
    transaction.Commit();
    return counts;
}

} // namespace roster
