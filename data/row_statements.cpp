/*
 * Builds the SQL text of a one-row insert, update or delete together with the values bound to it;
 * running the statement is left to the caller. Each value goes through bind, which stores it and
 * returns its placeholder, so the order of the bind calls fixes the numbering. Update and delete
 * both end in the condition from unchanged, which ties them to one key and to the cells as they
 * were read.
 */
#include "data/row_statements.h"
#include "data/quoted_name.h"
#include <QStringList>
#include <utility>

using sql::quoted;

namespace {
BoundValue valueOf(const PendingValue& value) {
    if (value.isInt)
        return static_cast<qint64>(value.number);
    return value.text;
}

QString returningClause(const QString& returning) {
    return returning.isEmpty() ? QString() : QStringLiteral(" RETURNING ") + returning;
}
} // namespace

RowStatements::RowStatements(QChar mark, QString conflict, QString table, QString key,
                             std::vector<QString> fields)
    : m_mark(mark), m_conflict(std::move(conflict)), m_table(std::move(table)),
      m_key(std::move(key)), m_fields(std::move(fields)) {}

QString RowStatements::bind(RowStatement& statement, BoundValue value) const {
    // Stored before the size is read, so numbering starts at 1: with '$' and two values already
    // bound, the next one becomes $3.
    statement.values.push_back(std::move(value));
    return m_mark + QString::number(statement.values.size());
}

QString RowStatements::verb(const char* word) const {
    // The result ends in a blank with or without conflict words, so callers append the next word
    // directly.
    return QLatin1String(word) + QLatin1Char(' ') +
           (m_conflict.isEmpty() ? QString() : m_conflict + QLatin1Char(' '));
}

RowStatement RowStatements::insert(const std::vector<PendingValue>& values,
                                   const QString& returning) const {
    RowStatement statement;
    statement.sql = verb("INSERT") + QStringLiteral("INTO ") + m_table;
    // An empty column list is no valid SQL, so a row without values is asked for by its defaults.
    if (values.empty()) {
        statement.sql += QStringLiteral(" DEFAULT VALUES");
    } else {
        QStringList columns, marks;
        for (const PendingValue& value : values) {
            // `column` indexes m_fields unchecked, so it must lie within the table's columns.
            columns << quoted(m_fields[static_cast<size_t>(value.column)]);
            marks << bind(statement, valueOf(value));
        }
        statement.sql += QStringLiteral(" (") + columns.join(QLatin1Char(',')) +
                         QStringLiteral(") VALUES (") + marks.join(QLatin1Char(',')) +
                         QLatin1Char(')');
    }
    statement.sql += returningClause(returning);
    return statement;
}

RowStatement RowStatements::update(qint64 rowid, const std::vector<PendingValue>& values,
                                   std::span<const FieldBytes> held,
                                   const QString& returning) const {
    RowStatement statement;
    QStringList sets;
    for (const PendingValue& value : values)
        sets << quoted(m_fields[static_cast<size_t>(value.column)]) + QStringLiteral(" = ") +
                    bind(statement, valueOf(value));
    statement.sql =
        verb("UPDATE") + m_table + QStringLiteral(" SET ") + sets.join(QLatin1Char(','));
    // The SET values are bound by now, so the key and the held cells take the later numbers: after
    // two values on '?', the key is ?3.
    statement.sql += unchanged(statement, rowid, held) + returningClause(returning);
    return statement;
}

RowStatement RowStatements::remove(qint64 rowid, std::span<const FieldBytes> held) const {
    RowStatement statement;
    statement.sql = QStringLiteral("DELETE FROM ") + m_table;
    statement.sql += unchanged(statement, rowid, held);
    return statement;
}

QString RowStatements::unchanged(RowStatement& statement, qint64 rowid,
                                 std::span<const FieldBytes> held) const {
    QString where =
        QStringLiteral(" WHERE ") + m_key + QStringLiteral(" = ") + bind(statement, rowid);
    // A cell compares as the text it was read as, whatever the column's type.
    for (size_t c = 0; c < m_fields.size(); ++c) {
        // `held` needs one entry per field. A NULL cell needs IS NULL because "= NULL" is never
        // true; any other is bound as a view, so its bytes must outlive the statement.
        const QString column = quoted(m_fields[c]);
        if (!held[c])
            where += QStringLiteral(" AND ") + column + QStringLiteral(" IS NULL");
        else
            where += QStringLiteral(" AND CAST(") + column + QStringLiteral(" AS TEXT) = ") +
                     bind(statement, *held[c]);
    }
    return where;
}
