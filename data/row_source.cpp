/*
 * Hands opening a source and joint fetches to the connection's engine, and turns a described Fetch
 * into the RowSource call it stands for.
 */
#include "data/row_source.h"
#include "data/connection.h"

std::unique_ptr<RowSource> openRowSource(Connection& connection, const QString& sql) {
    return connection.engine().openRowSource(sql);
}

bool RowSource::fetch(const Fetch& fetch) {
    switch (fetch.kind) {
    case Fetch::Kind::All:
        fetchAll(fetch.sink);
        return true;
    case Fetch::Kind::Range:
        fetchRange(fetch.from, fetch.through, fetch.limit, fetch.sink);
        return true;
    case Fetch::Kind::Matching:
        break;
    }
    // Only a Matching fetch gets here, and its `value` must be set since it is dereferenced; a
    // null groupValue passes through as no group condition.
    return fetchMatching(fetch.column, *fetch.value, fetch.groupColumn, fetch.groupValue,
                         fetch.sink);
}

std::vector<FetchOutcome>
fetchTogether(Connection& connection,
              std::span<const std::pair<RowSource*, RowSource::Fetch>> fetches) {
    return connection.engine().fetchTogether(fetches);
}

const QRegularExpression& wholeTablePattern() {
    // Built once, on the first call, and shared by reference afterwards.
    static const QRegularExpression pattern(
        QStringLiteral(
            R"(^\s*SELECT\s+\*\s+FROM\s+(\w+)(\s+ORDER\s+BY\s+(\w+)(\s+(ASC|DESC))?)?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}
