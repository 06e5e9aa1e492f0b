#pragma once
// What a PostgreSQL server's catalogue says of the notebook's tables. Every read of the catalogue
// is here: the tables' kinds and rights at the open (catalogue::readServerTables, declared with
// the checks in data/catalogue.h), and the columns the row sources read and write.
#include <QString>
#include <QStringList>
#include <map>
#include <set>
#include <vector>

namespace pg {
class Session;
}

namespace catalogue {

// One column of a table as the server's catalogue describes it.
struct ServerColumn {
    QString name;
    bool textual;    // text or varchar: "=" compares its texts
    bool primaryKey; // the table's primary key, of one integer column
};

// The columns of tables, read once per connection.
class ServerColumns {
public:
    // The columns, in their order, of the tables named as the server keeps their names (found
    // through the search path, as an unqualified name is). Read for every table named that was
    // not asked for before, in one statement, and kept until the connection is made again; a
    // table the server does not have is left out of the map.
    const std::map<QString, std::vector<ServerColumn>>& of(pg::Session& session,
                                                           const QStringList& tables);

private:
    std::map<QString, std::vector<ServerColumn>> m_columns;
    std::set<QString> m_described; // the tables asked for
    long long m_connection = -1;   // the session's connection they were read on
};

} // namespace catalogue
