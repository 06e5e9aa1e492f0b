// tandemry-newdb [FOLDER | CONNECTION]: creates an empty Book_library.mdb with the five tables in
// FOLDER (the current directory by default), or the five tables in an empty PostgreSQL database
// named by a connection string. An existing file or table is never touched.
#include "data/catalogue.h"
#include "data/pg_session.h"
#include "data/schema.h"
#include "l10n/terminal.h"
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

// The five tables in one transaction, or nothing: a database that already holds any of them is
// left as it is.
int createOnServer(const QString& conninfo) {
    // A password on a command line is visible to every user of the machine.
    if (pg::carriesPassword(conninfo)) {
        l10n::print(NewDb::tr("tandemry-newdb: the connection string holds a password; keep it in "
                              "~/.pgpass or a service file instead. Nothing was changed.\n"),
                    stderr);
        return 2;
    }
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
        for (const catalogue::ServerRelation& relation : catalogue::readServerTables(session))
            if (!relation.missing())
                found << QLatin1String(relation.table->folded);
        if (!found.isEmpty()) {
            l10n::print(
                NewDb::tr("tandemry-newdb: database %1 already holds %2; nothing was changed.\n")
                    .arg(session.databaseName(), found.join(QLatin1String(", "))),
                stderr);
            return 1;
        }
        session.executeScript(schema::kCreateTablesPostgres);
        session.execute(QStringLiteral("COMMIT"));
        l10n::print(NewDb::tr("Created the tables in database %1 on %2\n")
                        .arg(session.databaseName(), session.serverHost()),
                    stdout);
        return 0;
    } catch (const pg::Error& e) {
        // Closing the session rolls back whatever was begun.
        l10n::print(
            NewDb::tr("tandemry-newdb: cannot create the tables: %1\nNothing was changed.\n")
                .arg(e.message()),
            stderr);
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    // Before any failure is described: strerror and libpq speak the locale's language too.
    l10n::useLocaleLanguage();
    if (argc > 2 ||
        (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))) {
        l10n::print(
            NewDb::tr("Usage: tandemry-newdb [FOLDER | CONNECTION]\n"
                      "Creates an empty %1 in FOLDER (default: the current directory).\n"
                      "With a PostgreSQL connection string instead (postgresql://...,\n"
                      "postgres://... or key/value pairs such as \"service=team\" or\n"
                      "\"host=db dbname=notebook\"), creates the five tables in that empty\n"
                      "database, in one transaction. The string is read as libpq reads it;\n"
                      "the password comes from ~/.pgpass or a service file, never from the\n"
                      "command line.\n")
                .arg(QLatin1String(schema::kDatabaseFile)),
            stderr);
        return argc == 2 ? 0 : 2;
    }
    // libpq's rule tells a connection string from a folder; an existing folder stays a folder.
    if (argc == 2) {
        const QString argument = QString::fromLocal8Bit(argv[1]);
        if (pg::isConnectionString(argument) && !QFileInfo(argument).isDir())
            return createOnServer(argument);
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
