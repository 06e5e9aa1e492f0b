#include "data/row_source.h"
#include "data/connection.h"

std::unique_ptr<RowSource> openRowSource(Connection& connection, const QString& sql) {
    return connection.engine() == Connection::Engine::PostgreSQL
               ? openPgRowSource(connection, sql)
               : openSqliteRowSource(connection, sql);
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
    return fetchMatching(fetch.column, *fetch.value, fetch.groupColumn, fetch.groupValue,
                         fetch.sink);
}

std::vector<FetchOutcome>
fetchTogether(Connection& connection,
              std::span<const std::pair<RowSource*, RowSource::Fetch>> fetches) {
    if (connection.engine() == Connection::Engine::PostgreSQL)
        return fetchTogetherOnServer(fetches);
    // A file has no round trips to save.
    std::vector<FetchOutcome> outcomes(fetches.size());
    for (size_t i = 0; i < fetches.size(); ++i) {
        try {
            outcomes[i].made = fetches[i].first->fetch(fetches[i].second);
        } catch (const ComError& e) {
            outcomes[i].failure = e;
        }
    }
    return outcomes;
}

const QRegularExpression& wholeTablePattern() {
    static const QRegularExpression pattern(
        QStringLiteral(
            R"(^\s*SELECT\s+\*\s+FROM\s+(\w+)(\s+ORDER\s+BY\s+(\w+)(\s+(ASC|DESC))?)?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}
