#include "data/row_source.h"
#include "data/connection.h"

std::unique_ptr<RowSource> openRowSource(Connection& connection, const QString& sql) {
    return connection.engine() == Connection::Engine::PostgreSQL
               ? openPgRowSource(connection, sql)
               : openSqliteRowSource(connection, sql);
}

const QRegularExpression& wholeTablePattern() {
    static const QRegularExpression pattern(
        QStringLiteral(
            R"(^\s*SELECT\s+\*\s+FROM\s+(\w+)(\s+ORDER\s+BY\s+(\w+)(\s+(ASC|DESC))?)?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}
