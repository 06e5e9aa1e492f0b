/*
 * Reads PostgreSQL's system catalogue to learn which of the notebook's tables exist, what the
 * current role may do with them and which columns they have. The relations from readServerTables
 * feed requireMembersGroup, which raises an error naming the role and the groups it could belong
 * to. ServerColumns caches column descriptions and ties them to the session's connection count, so
 * a reconnection empties the cache. Catalogue names are qualified or resolved through the search
 * path, as unqualified table names are.
 */
#include "data/pg_catalogue.h"
#include "data/catalogue.h"
#include "data/pg_session.h"

namespace catalogue {

std::vector<ServerRelation> readServerTables(pg::Session& session) {
    // The names go into the array literal below without quotes, so an entry of kTables must not
    // hold a comma, a brace, a quote or a backslash.
    QStringList names;
    for (const Table& table : kTables)
        names << QString::fromLatin1(table.folded);
    // The left join keeps a row for a name that to_regclass cannot find, and the ordinality
    // restores the order of kTables.
    const pg::Result found = session.execute(
        QStringLiteral(
            "SELECT c.relkind::text, c.relname::text, EXISTS (SELECT 1 FROM "
            "pg_catalog.pg_attribute a WHERE a.attrelid = c.oid AND a.attname = $2 AND "
            "a.attnum > 0 AND NOT a.attisdropped), c.oid IS NOT NULL AND "
            "pg_catalog.row_security_active(c.oid), c.oid IS NOT NULL AND "
            "pg_catalog.has_table_privilege(c.oid, 'SELECT') FROM unnest($1::text[]) WITH "
            "ORDINALITY AS "
            "t(name, n) LEFT JOIN pg_catalog.pg_class c ON c.oid = "
            "pg_catalog.to_regclass(t.name) ORDER BY t.n"),
        {QLatin1Char('{') + names.join(QLatin1Char(',')) + QLatin1Char('}'),
         QString::fromLatin1(kServerOwner)});
    std::vector<ServerRelation> relations;
    // Row n therefore describes kTables[n]. For an absent table the kind and name are null and
    // become empty strings, while the three flags come back false.
    for (int row = 0; row < found.rows() && row < static_cast<int>(std::size(kTables)); ++row)
        relations.push_back({&kTables[row], found.text(row, 0).value_or(QString()),
                             found.text(row, 1).value_or(QString()), found.bytes(row, 2) == "t",
                             found.bytes(row, 3) == "t", found.bytes(row, 4) == "t"});
    return relations;
}

QStringList membersGroups(pg::Session& session) {
    // A policy granted to PUBLIC stores role 0, which has no row in pg_roles, so it adds no name.
    // The policy is looked up on the first table of kTables alone.
    const pg::Result groups = session.execute(
        QStringLiteral("SELECT r.rolname::text FROM pg_catalog.pg_policy p CROSS JOIN "
                       "unnest(p.polroles) AS g(oid) JOIN pg_catalog.pg_roles r ON r.oid = "
                       "g.oid WHERE p.polrelid = pg_catalog.to_regclass($1) AND p.polname = "
                       "$2 ORDER BY 1"),
        {QString::fromLatin1(kTables[0].folded), QString::fromLatin1(kMemberPolicy)});
    QStringList names;
    for (int row = 0; row < groups.rows(); ++row)
        names << groups.text(row, 0).value_or(QString());
    return names;
}

void requireMembersGroup(pg::Session& session, const std::vector<ServerRelation>& relations) {
    if (!hasMembers(relations))
        return;
    for (const ServerRelation& relation : relations)
        if (!relation.missing() && !relation.readable && relation.table->ownedByMembers) {
            // 42501 is PostgreSQL's own code for insufficient privilege, so this error reads like
            // one the server would raise on the first SELECT.
            pg::Error error(QStringLiteral("permission denied for table %1").arg(relation.name),
                            QStringLiteral("42501"));
            error.outsiderRole = session.execute(QStringLiteral("SELECT current_user::text"))
                                     .text(0, 0)
                                     .value_or(QString());
            error.membersGroup = membersGroups(session).join(QLatin1String(", "));
            throw error;
        }
}

// Returns a reference to the cache itself, so a later call can add to it or, after a reconnection,
// empty it.
const std::map<QString, std::vector<ServerColumn>>& ServerColumns::of(pg::Session& session,
                                                                      const QStringList& tables) {
    // What was kept is only good for the connection it was read on.
    session.makeLive();
    if (m_connection != session.connections()) {
        m_columns.clear();
        m_described.clear();
        m_connection = session.connections();
    }
    QStringList elements;
    for (const QString& table : tables) {
        // Tables the server lacks are remembered here as well, which keeps them from being asked
        // for again on the same connection.
        if (m_described.contains(table))
            continue;
        // An element of an array literal, quoted: the names are the program's own, but a quote or
        // a comma in one must not split it.
        QString element = table;
        // Backslashes are doubled first; the other way round, those added before quotes would be
        // doubled too. A name a"b becomes "a\"b".
        element.replace(QLatin1String("\\"), QLatin1String("\\\\"))
            .replace(QLatin1String("\""), QLatin1String("\\\""));
        elements << QLatin1Char('"') + element + QLatin1Char('"');
    }
    if (elements.isEmpty())
        return m_columns;
    // The last column is true for a sole integer key column. A primary key of two columns does not
    // join, and coalesce turns the resulting null into false.
    const pg::Result columns = session.read(
        QStringLiteral(
            "SELECT c.relname::text, a.attname::text, "
            "a.atttypid IN ('text'::regtype, 'varchar'::regtype), "
            "coalesce(a.attnum = i.indkey[0] AND "
            "a.atttypid IN ('int2'::regtype, 'int4'::regtype, 'int8'::regtype), false) "
            "FROM pg_catalog.pg_class c "
            "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid "
            "LEFT JOIN pg_catalog.pg_index i ON "
            "i.indrelid = c.oid AND i.indisprimary AND i.indnkeyatts = 1 "
            "WHERE c.relname = ANY ($1::text[]) AND pg_catalog.pg_table_is_visible(c.oid) "
            "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY c.relname, a.attnum"),
        {QLatin1Char('{') + elements.join(QLatin1Char(',')) + QLatin1Char('}')});
    // A reconnection during the read left nothing kept of the connection before; what was read
    // is this connection's.
    if (m_connection != session.connections()) {
        m_columns.clear();
        m_described.clear();
        m_connection = session.connections();
    }
    for (const QString& table : tables)
        m_described.insert(table);
    // Rows come sorted by attnum, so appending them keeps each table's columns in the table's
    // order.
    for (int row = 0; row < columns.rows(); ++row) {
        m_columns[columns.text(row, 0).value_or(QString())].push_back(
            {columns.text(row, 1).value_or(QString()), columns.bytes(row, 2) == "t",
             columns.bytes(row, 3) == "t"});
    }
    return m_columns;
}

} // namespace catalogue
