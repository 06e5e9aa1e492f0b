// tandemry-newdb [FOLDER | CONNECTION]: creates an empty Book_library.mdb with the five tables in
// FOLDER (the current directory by default), or the five tables in an empty PostgreSQL database
// named by a connection string. An existing file or table is never touched.
//
// tandemry-newdb --members GROUP CONNECTION makes the tables of a notebook with members (each row
// belongs to the member role that added it, and the members of GROUP see only their own rows);
// tandemry-newdb --assign USER ROLE CONNECTION hands a Tandemry user's rows over to a member.
#include "data/catalogue.h"
#include "data/pg_session.h"
#include "data/quoted_name.h"
#include "data/schema.h"
#include "l10n/terminal.h"
#include "server_hints.h"
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What tandemry-newdb prints, in the locale's language (l10n/terminal.h).
struct NewDb {
    TANDEMRY_TERMINAL_TEXTS(NewDb)
};

// The server keeps a role's name in at most 63 bytes and cuts a longer one short when it makes the
// role: the name looked up afterwards would not be the role made.
constexpr qsizetype kLongestRoleName = 63;

bool refuseAPassword(const QString& conninfo) {
    // A password on a command line is visible to every user of the machine.
    if (!pg::carriesPassword(conninfo))
        return false;
    l10n::print(NewDb::tr("tandemry-newdb: the connection string holds a password; keep it in "
                          "~/.pgpass or a service file instead. Nothing was changed.\n"),
                stderr);
    return true;
}

QString currentRole(pg::Session& session) {
    return session.execute(QStringLiteral("SELECT current_user::text"))
        .text(0, 0)
        .value_or(QString());
}

bool isTrue(const pg::Result& result) {
    return result.rows() == 1 && result.bytes(0, 0) == "t";
}

// The role that the notebook's members are members of, made without login when missing; false,
// with the reason printed, when it cannot be the group. `created` tells whether it was made here.
bool prepareGroup(pg::Session& session, const QString& group, bool& created) {
    const QString owner = currentRole(session);
    const pg::Result existing = session.execute(
        QStringLiteral("SELECT pg_catalog.pg_has_role($1, current_user, 'USAGE') FROM "
                       "pg_catalog.pg_roles WHERE rolname = $1"),
        {group});
    if (existing.rows() == 0) {
        if (!isTrue(session.execute(QStringLiteral("SELECT rolsuper OR rolcreaterole FROM "
                                                   "pg_catalog.pg_roles WHERE rolname = "
                                                   "current_user")))) {
            l10n::print(NewDb::tr("tandemry-newdb: there is no role %1, and role %2 may not "
                                  "create it; have an administrator create it first (CREATE ROLE "
                                  "%1 NOLOGIN). Nothing was changed.\n")
                            .arg(group, owner),
                        stderr);
            return false;
        }
        session.execute(QStringLiteral("CREATE ROLE ") + sql::quoted(group) +
                        QStringLiteral(" NOLOGIN"));
        created = true;
        return true;
    }
    // The tables' owner is not held to the rows it owns, and neither is any role with its rights:
    // such a group would show every member every row.
    if (isTrue(existing)) {
        l10n::print(NewDb::tr("tandemry-newdb: role %1 has the rights of role %2, which owns the "
                              "tables and sees every row; the members' group must be a role of "
                              "its own. Nothing was changed.\n")
                        .arg(group, owner),
                    stderr);
        return false;
    }
    return true;
}

// The schema the notebook's tables are in, quoted for a statement.
QString notebookSchema(pg::Session& session) {
    return sql::quoted(session
                           .execute(QStringLiteral(
                               "SELECT n.nspname::text FROM pg_catalog.pg_class c JOIN "
                               "pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = "
                               "'users_table'::pg_catalog.regclass"))
                           .text(0, 0)
                           .value_or(QString()));
}

// Adds what the notebook with members lacks of the safeguards, in their order; returns those
// added.
std::vector<schema::MembersSafeguard::Kind> addSafeguards(pg::Session& session,
                                                          const QString& group) {
    const QString schemaName = notebookSchema(session);
    std::vector<schema::MembersSafeguard::Kind> added;
    for (const schema::MembersSafeguard& safeguard : schema::kMembersSafeguards) {
        if (!isTrue(session.execute(QString::fromLatin1(safeguard.lacking))))
            continue;
        // In one pass, so that a name holding "%2" stays as it is.
        const QString script = QString::fromUtf8(safeguard.script);
        QString filled;
        for (qsizetype i = 0; i < script.size(); ++i) {
            if (script[i] == QLatin1Char('%') && i + 1 < script.size() &&
                (script[i + 1] == QLatin1Char('1') || script[i + 1] == QLatin1Char('2'))) {
                filled += script[i + 1] == QLatin1Char('1') ? sql::quoted(group) : schemaName;
                ++i;
            } else {
                filled += script[i];
            }
        }
        session.executeScript(filled.toUtf8().constData());
        added.push_back(safeguard.kind);
    }
    return added;
}

// The notebook's one parameter row, which members may change but not add: made here with the
// values a first start would give it, when the table holds none. Returns the rows it held before.
qint64 addParameterRow(pg::Session& session) {
    const qint64 rows = session.execute(QStringLiteral("SELECT count(*) FROM parameter_talbe"))
                            .text(0, 0)
                            ->toLongLong();
    if (rows > 0)
        return rows;
    QStringList columns, marks;
    std::vector<pg::Value> values;
    for (const schema::params::Default& column : schema::params::kDefaults) {
        columns << QLatin1String(column.column);
        values.emplace_back(QString::fromUtf8(column.value));
        marks << QStringLiteral("$%1").arg(values.size());
    }
    session.execute(QStringLiteral("INSERT INTO parameter_talbe (%1) VALUES (%2)")
                        .arg(columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                    values);
    return 0;
}

QString safeguardAdded(schema::MembersSafeguard::Kind kind) {
    switch (kind) {
    case schema::MembersSafeguard::UserNames:
        return NewDb::tr("user names are kept one per notebook in a table no member reads");
    case schema::MembersSafeguard::OwnerIndexes:
        return NewDb::tr("every index of the members' tables leads with the owner column");
    case schema::MembersSafeguard::NoStatistics:
        return NewDb::tr("the server keeps no statistics of the members' values");
    case schema::MembersSafeguard::ServerKeys:
        return NewDb::tr("the server gives every row a member adds its key");
    case schema::MembersSafeguard::ColumnRights:
        return NewDb::tr("members change no key, and neither add nor delete parameter rows");
    }
    return QString();
}

// tandemry-newdb --members run again on a notebook with members: adds the safeguards it lacks, in
// the transaction begun, and keeps every row.
int bringUpToDate(pg::Session& session, const QString& group,
                  const std::vector<catalogue::ServerRelation>& tables) {
    const QString database = session.databaseName();
    if (catalogue::seesOwnRowsOnly(tables) ||
        !isTrue(session.execute(QStringLiteral(
            "SELECT pg_catalog.pg_has_role(current_user, relowner, 'USAGE') FROM "
            "pg_catalog.pg_class WHERE oid = 'users_table'::pg_catalog.regclass")))) {
        l10n::print(NewDb::tr("tandemry-newdb: the notebook in database %1 is brought up to date "
                              "by the role that owns its tables, not by role %2. Nothing was "
                              "changed.\n")
                        .arg(database, currentRole(session)),
                    stderr);
        return 1;
    }
    const QStringList groups = catalogue::membersGroups(session);
    if (groups != QStringList{group}) {
        l10n::print(NewDb::tr("tandemry-newdb: the members of the notebook in database %1 are "
                              "those of role %2, not of %3. Nothing was changed.\n")
                        .arg(database, groups.join(QLatin1String(", ")), group),
                    stderr);
        return 1;
    }
    QStringList changes;
    for (const schema::MembersSafeguard::Kind kind : addSafeguards(session, group))
        changes << safeguardAdded(kind);
    const qint64 parameterRows = addParameterRow(session);
    if (parameterRows == 0)
        changes << NewDb::tr("the parameter row was added with the settings of a first start");
    session.execute(QStringLiteral("COMMIT"));
    if (changes.isEmpty())
        l10n::print(NewDb::tr("The notebook in database %1 is up to date; nothing was changed.\n")
                        .arg(database),
                    stdout);
    else
        l10n::print(NewDb::tr("Brought the notebook in database %1 up to date, keeping every "
                              "row: %2.\n")
                        .arg(database, changes.join(NewDb::tr("; ", "between the changes"))),
                    stdout);
    if (parameterRows > 1)
        l10n::print(NewDb::tr("parameter_talbe holds %1 rows; the program reads and writes the "
                              "last of them. Delete the others unless you added them.\n")
                        .arg(parameterRows),
                    stdout);
    return 0;
}

// The five tables in one transaction, or nothing: a database that already holds any of them is
// left as it is. With a group, the notebook has members.
int createOnServer(const QString& conninfo, const QString& group) {
    if (refuseAPassword(conninfo))
        return 2;
    try {
        pg::Session session;
        session.open(conninfo);
        const QString encoding = session.serverEncoding();
        if (encoding != QLatin1String("UTF8")) {
            l10n::print(
                NewDb::tr("tandemry-newdb: database %1 has the encoding %2; a notebook needs a "
                          "database created with ENCODING 'UTF8'. Nothing was changed.\n")
                    .arg(session.databaseName(), encoding),
                stderr);
            return 1;
        }
        session.execute(QStringLiteral("BEGIN"));
        // Found the way the program's statements will find them, through the search path.
        QStringList found;
        const std::vector<catalogue::ServerRelation> tables = catalogue::readServerTables(session);
        for (const catalogue::ServerRelation& relation : tables)
            if (!relation.missing())
                found << QLatin1String(relation.table->folded);
        // Run again by the owner on a notebook with members, it adds what the notebook lacks.
        if (!group.isEmpty() &&
            found.size() == static_cast<qsizetype>(std::size(catalogue::kTables)) &&
            catalogue::hasMembers(tables))
            return bringUpToDate(session, group, tables);
        if (!found.isEmpty()) {
            l10n::print(
                NewDb::tr("tandemry-newdb: database %1 already holds %2; nothing was changed.\n")
                    .arg(session.databaseName(), found.join(QLatin1String(", "))),
                stderr);
            return 1;
        }
        bool groupCreated = false;
        if (!group.isEmpty() && !prepareGroup(session, group, groupCreated))
            return 1;
        session.executeScript(schema::kCreateTablesPostgres);
        if (!group.isEmpty()) {
            session.executeScript(QString::fromLatin1(schema::kMembersPostgres)
                                      .arg(sql::quoted(group))
                                      .toUtf8()
                                      .constData());
            addSafeguards(session, group);
            addParameterRow(session);
        }
        session.execute(QStringLiteral("COMMIT"));
        l10n::print(NewDb::tr("Created the tables in database %1 on %2\n")
                        .arg(session.databaseName(), session.serverHost()),
                    stdout);
        if (groupCreated)
            l10n::print(
                NewDb::tr("Created the role %1, without login, for the members.\n").arg(group),
                stdout);
        if (!group.isEmpty())
            l10n::print(NewDb::tr("Each member of role %1 sees and changes only their own rows; "
                                  "role %2 owns the tables and sees every row.\n")
                            .arg(group, currentRole(session)),
                        stdout);
        return 0;
    } catch (const pg::Error& e) {
        // Closing the session rolls back whatever was begun.
        l10n::print(
            NewDb::tr("tandemry-newdb: cannot create the tables: %1\nNothing was changed.\n")
                .arg(tools::explained(conninfo, e)),
            stderr);
        return 1;
    }
}

// Hands the Tandemry user `user` over to the member role `role`: its account and the persons and
// entries under its name that the account's role or the tables' owner holds, in one transaction.
int assignToMember(const QString& user, const QString& role, const QString& conninfo) {
    if (refuseAPassword(conninfo))
        return 2;
    try {
        pg::Session session;
        session.open(conninfo);
        session.execute(QStringLiteral("BEGIN"));
        const QString database = session.databaseName();
        const std::vector<catalogue::ServerRelation> tables = catalogue::readServerTables(session);
        if (catalogue::holdsNoTable(tables)) {
            l10n::print(NewDb::tr("tandemry-newdb: database %1 holds no notebook. Nothing was "
                                  "changed.\n")
                            .arg(database),
                        stderr);
            return 1;
        }
        if (!catalogue::hasMembers(tables)) {
            l10n::print(NewDb::tr("tandemry-newdb: the notebook in database %1 has no members; "
                                  "users are handed over only in a notebook made with "
                                  "tandemry-newdb --members. Nothing was changed.\n")
                            .arg(database),
                        stderr);
            return 1;
        }
        if (catalogue::seesOwnRowsOnly(tables)) {
            l10n::print(NewDb::tr("tandemry-newdb: role %1 sees only its own rows in database "
                                  "%2; users are handed over by the role that owns the tables. "
                                  "Nothing was changed.\n")
                            .arg(currentRole(session), database),
                        stderr);
            return 1;
        }
        // The group is the one the tables' policy names.
        const QStringList groupNames = catalogue::membersGroups(session);
        const QString group = groupNames.join(QLatin1String(", "));
        const pg::Result target = session.execute(
            QStringLiteral("SELECT rolcanlogin FROM pg_catalog.pg_roles WHERE rolname = $1"),
            {role});
        if (target.rows() == 0) {
            l10n::print(
                NewDb::tr("tandemry-newdb: there is no role %1. Nothing was changed.\n").arg(role),
                stderr);
            return 1;
        }
        // The group itself is every member: its rows are anyone's who sets the role.
        if (groupNames.contains(role)) {
            l10n::print(NewDb::tr("tandemry-newdb: role %1 is the group of the notebook's members "
                                  "itself, whose rows every member may reach; hand the user to a "
                                  "member's own role. Nothing was changed.\n")
                            .arg(role),
                        stderr);
            return 1;
        }
        // Granted the group, directly or through other roles; a superuser is no member by that
        // alone.
        const bool member = isTrue(session.execute(
            QStringLiteral("WITH RECURSIVE held(oid) AS (SELECT oid FROM pg_catalog.pg_roles "
                           "WHERE rolname = $1 UNION SELECT m.roleid FROM "
                           "pg_catalog.pg_auth_members m JOIN held h ON m.member = h.oid) "
                           "SELECT EXISTS (SELECT 1 FROM held h JOIN pg_catalog.pg_roles r ON "
                           "r.oid = h.oid WHERE r.rolname = ANY ($2::text[]))"),
            {role, QLatin1Char('{') + groupNames.join(QLatin1Char(',')) + QLatin1Char('}')}));
        if (!member) {
            l10n::print(NewDb::tr("tandemry-newdb: role %1 is not a member of %2, the group of "
                                  "the notebook's members (GRANT %2 TO %1 makes it one). Nothing "
                                  "was changed.\n")
                            .arg(role, group),
                        stderr);
            return 1;
        }
        if (target.bytes(0, 0) != "t") {
            l10n::print(NewDb::tr("tandemry-newdb: role %1 cannot log in, so nobody would reach "
                                  "the user's rows (ALTER ROLE %1 LOGIN lets it). Nothing was "
                                  "changed.\n")
                            .arg(role),
                        stderr);
            return 1;
        }
        // The user's rows are those of the role that holds the user's account, and those the
        // tables' owner holds (a copy's); rows that another role added under the user's name are
        // that role's, and stay.
        const pg::Result holders = session.execute(
            QStringLiteral("SELECT u.%1::text, pg_catalog.pg_get_userbyid(c.relowner)::text FROM "
                           "Users_table u, pg_catalog.pg_class c WHERE u.%2 = $1 AND c.oid = "
                           "'users_table'::pg_catalog.regclass")
                .arg(QLatin1String(catalogue::kServerOwner),
                     QLatin1String(schema::users::user_name)),
            {user});
        if (holders.rows() == 0) {
            l10n::print(NewDb::tr("tandemry-newdb: database %1 holds no Tandemry user named %2. "
                                  "Nothing was changed.\n")
                            .arg(database, user),
                        stderr);
            return 1;
        }
        const QString holder = holders.text(0, 0).value_or(QString());
        const QString tablesOwner = holders.text(0, 1).value_or(QString());
        QStringList moved, left;
        for (const catalogue::Table& table : catalogue::kTables) {
            if (!table.ownedByMembers)
                continue;
            const qint64 rows =
                session
                    .execute(
                        QStringLiteral("UPDATE %1 SET %2 = $1 WHERE %3 = $2 AND %2 IN ($3, $4)")
                            .arg(QLatin1String(table.name), QLatin1String(catalogue::kServerOwner),
                                 QLatin1String(schema::users::user_name)),
                        {role, user, holder, tablesOwner})
                    .rowsChanged();
            moved << QStringLiteral("%1 %2").arg(QLatin1String(table.name)).arg(rows);
            const pg::Result others = session.execute(
                QStringLiteral("SELECT %1::text, count(*) FROM %2 WHERE %3 = $1 AND %1 <> $2 "
                               "GROUP BY 1 ORDER BY 1")
                    .arg(QLatin1String(catalogue::kServerOwner), QLatin1String(table.name),
                         QLatin1String(schema::users::user_name)),
                {user, role});
            for (int row = 0; row < others.rows(); ++row)
                left << NewDb::tr("%1 %2 of role %3")
                            .arg(QLatin1String(table.name), others.text(row, 1).value_or(QString()),
                                 others.text(row, 0).value_or(QString()));
        }
        session.execute(QStringLiteral("COMMIT"));
        l10n::print(NewDb::tr("Handed the Tandemry user %1 over to role %2 in database %3; rows "
                              "moved: %4.\n")
                        .arg(user, role, database,
                             moved.join(NewDb::tr(", ", "between the tables' counts"))),
                    stdout);
        if (!left.isEmpty())
            l10n::print(NewDb::tr("Left alone, as rows that other roles added under the user name "
                                  "%1: %2.\n")
                            .arg(user, left.join(NewDb::tr(", ", "between the tables' counts"))),
                        stdout);
        return 0;
    } catch (const pg::Error& e) {
        l10n::print(
            NewDb::tr("tandemry-newdb: cannot hand the user over: %1\nNothing was changed.\n")
                .arg(tools::explained(conninfo, e)),
            stderr);
        return 1;
    }
}

void printUsage(FILE* stream) {
    l10n::print(NewDb::tr("Usage: tandemry-newdb [FOLDER | CONNECTION]\n"
                          "       tandemry-newdb --members GROUP CONNECTION\n"
                          "       tandemry-newdb --assign USER ROLE CONNECTION\n"
                          "Creates an empty %1 in FOLDER (default: the current directory).\n"
                          "With a PostgreSQL connection string instead (postgresql://...,\n"
                          "postgres://... or key/value pairs such as \"service=team\" or\n"
                          "\"host=db dbname=notebook\"), creates the five tables in that empty\n"
                          "database, in one transaction. The string is read as libpq reads it;\n"
                          "the password comes from ~/.pgpass or a service file, never from the\n"
                          "command line.\n"
                          "With --members, every row belongs to the database role that adds it,\n"
                          "and each member of the role GROUP (created without login when missing)\n"
                          "sees and changes only their own rows; the role that runs it owns the\n"
                          "tables and sees every row.\n"
                          "--assign, run by that owner, hands the Tandemry user USER with all of\n"
                          "its rows over to ROLE, a member of the group.\n")
                    .arg(QLatin1String(schema::kDatabaseFile)),
                stream);
}

} // namespace

int main(int argc, char** argv) {
    // Before any failure is described: strerror and libpq speak the locale's language too.
    l10n::useLocaleLanguage();
    const auto argument = [argv](int i) { return QString::fromLocal8Bit(argv[i]); };
    const auto is = [argc, argv](const char* option) {
        return argc >= 2 && std::strcmp(argv[1], option) == 0;
    };
    if (is("-h") || is("--help")) {
        printUsage(stderr);
        return argc == 2 ? 0 : 2;
    }
    if (is("--members") || is("--assign")) {
        const bool members = is("--members");
        if (argc != (members ? 4 : 5)) {
            printUsage(stderr);
            return 2;
        }
        const QString conninfo = argument(argc - 1);
        if (!pg::isConnectionString(conninfo) || QFileInfo(conninfo).isDir()) {
            l10n::print(NewDb::tr("tandemry-newdb: %1 is for a notebook on a PostgreSQL server; "
                                  "%2 is no connection string. Nothing was changed.\n")
                            .arg(argument(1), conninfo),
                        stderr);
            return 2;
        }
        const QString role = argument(members ? 2 : 3);
        if (role.isEmpty() || role.toUtf8().size() > kLongestRoleName) {
            l10n::print(NewDb::tr("tandemry-newdb: \"%1\" is no role name the server can hold: "
                                  "a name has 1 to 63 bytes. Nothing was changed.\n")
                            .arg(role),
                        stderr);
            return 2;
        }
        return members ? createOnServer(conninfo, role)
                       : assignToMember(argument(2), role, conninfo);
    }
    if (argc > 2) {
        printUsage(stderr);
        return 2;
    }
    // libpq's rule tells a connection string from a folder; an existing folder stays a folder.
    if (argc == 2) {
        const QString folder = argument(1);
        if (pg::isConnectionString(folder) && !QFileInfo(folder).isDir())
            return createOnServer(folder, QString());
    }
    const std::string folder = argc == 2 ? argv[1] : ".";
    const std::string path = folder + "/" + schema::kDatabaseFile;

    // O_EXCL makes "exists" and "created" one step, so a file that appears meanwhile is not
    // overwritten either; 0600 keeps the notebook to its owner.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST)
            l10n::print(NewDb::tr("tandemry-newdb: %1 already exists; nothing was changed.\n")
                            .arg(QFile::decodeName(path.c_str())),
                        stderr);
        else
            l10n::print(NewDb::tr("tandemry-newdb: cannot create %1: %2\n")
                            .arg(QFile::decodeName(path.c_str()),
                                 QString::fromLocal8Bit(std::strerror(error))),
                        stderr);
        return 1;
    }
    ::close(fd);

    sqlite3* db = nullptr;
    char* error = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, &error);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db, schema::kCreateTables, nullptr, nullptr, &error);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, &error);
    }
    if (rc != SQLITE_OK) {
        l10n::print(NewDb::tr("tandemry-newdb: cannot create the tables in %1: %2\n")
                        .arg(QFile::decodeName(path.c_str()),
                             l10n::sqliteReason(error ? error : sqlite3_errstr(rc))),
                    stderr);
        sqlite3_free(error);
        sqlite3_close(db);
        ::unlink(path.c_str());
        return 1;
    }
    sqlite3_close(db);
    l10n::print(NewDb::tr("Created %1\n").arg(QFile::decodeName(path.c_str())), stdout);
    return 0;
}
