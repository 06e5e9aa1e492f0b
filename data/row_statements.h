#pragma once
// The statements that write one row of a whole table back, written once for every engine: an
// engine gives only the mark its placeholders begin with ('?' for ?1, '$' for $1), the words it
// puts after INSERT and UPDATE, and the names of the table and of the key its rows are known by.
#include "data/row_source.h"
#include "data/utf8_text.h"
#include <QString>
#include <QtGlobal>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

// A value bound to a placeholder: an integer, a text, or a cell's UTF-8 bytes as read.
using BoundValue = std::variant<qint64, QString, std::string_view>;

struct RowStatement {
    QString sql;
    std::vector<BoundValue> values; // in the order of the placeholders
};

class RowStatements {
public:
    // `table` and `key` are as the engine names them in a statement (quoted); `fields` are the
    // table's columns, unquoted, in their order; `conflict` follows INSERT and UPDATE (empty for
    // none).
    RowStatements(QChar mark, QString conflict, QString table, QString key,
                  std::vector<QString> fields);

    // An insert of the values given, returning `returning` of the row as stored (none: empty).
    RowStatement insert(const std::vector<PendingValue>& values, const QString& returning) const;
    // An update and a delete of the row `rowid` while it still holds the cells `held` (those the
    // recordset read, one per field): otherwise another program changed or removed it, and the
    // statement changes nothing.
    RowStatement update(qint64 rowid, const std::vector<PendingValue>& values,
                        std::span<const FieldBytes> held, const QString& returning) const;
    RowStatement remove(qint64 rowid, std::span<const FieldBytes> held) const;

private:
    // The next placeholder, for `value`.
    QString bind(RowStatement& statement, BoundValue value) const;
    QString unchanged(RowStatement& statement, qint64 rowid,
                      std::span<const FieldBytes> held) const;
    QString verb(const char* word) const;

    QChar m_mark;
    QString m_conflict, m_table, m_key;
    std::vector<QString> m_fields;
};
