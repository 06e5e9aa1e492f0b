// tandemry-newdb [FOLDER | CONNECTION]: creates an empty Book_library.mdb with the five tables in
// FOLDER (the current directory by default), or the five tables in an empty PostgreSQL database
// named by a connection string. An existing file or table is never touched.
#include "data/catalogue.h"
#include "data/pg_session.h"
#include "data/schema.h"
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

// The five tables in one transaction, or nothing: a database that already holds any of them is
// left as it is.
int createOnServer(const QString& conninfo) {
    // A password on a command line is visible to every user of the machine.
    if (pg::carriesPassword(conninfo)) {
        std::fprintf(stderr, "tandemry-newdb: the connection string holds a password; keep it in "
                             "~/.pgpass or a service file instead. Nothing was changed.\n");
        return 2;
    }
    try {
        pg::Session session;
        session.open(conninfo);
        const QString encoding = session.serverEncoding();
        if (encoding != QLatin1String("UTF8")) {
            std::fprintf(stderr,
                         "tandemry-newdb: database %s has the encoding %s; a notebook needs a "
                         "database created with ENCODING 'UTF8'. Nothing was changed.\n",
                         qPrintable(session.databaseName()), qPrintable(encoding));
            return 1;
        }
        session.execute(QStringLiteral("BEGIN"));
        // Found the way the program's statements will find them, through the search path.
        QStringList found;
        for (const catalogue::ServerRelation& relation : catalogue::readServerTables(session))
            if (!relation.missing())
                found << QLatin1String(relation.table->folded);
        if (!found.isEmpty()) {
            std::fprintf(
                stderr, "tandemry-newdb: database %s already holds %s; nothing was changed.\n",
                qPrintable(session.databaseName()), qPrintable(found.join(QLatin1String(", "))));
            return 1;
        }
        session.executeScript(schema::kCreateTablesPostgres);
        session.execute(QStringLiteral("COMMIT"));
        std::printf("Created the tables in database %s on %s\n", qPrintable(session.databaseName()),
                    qPrintable(session.serverHost()));
        return 0;
    } catch (const pg::Error& e) {
        // Closing the session rolls back whatever was begun.
        std::fprintf(stderr, "tandemry-newdb: cannot create the tables: %s\nNothing was changed.\n",
                     qPrintable(e.message()));
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 ||
        (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))) {
        std::fprintf(
            stderr,
            "usage: tandemry-newdb [FOLDER | CONNECTION]\n"
            "Creates an empty %s in FOLDER (default: the current directory).\n"
            "With a PostgreSQL connection string instead (postgresql://..., postgres://...\n"
            "or key/value pairs such as \"service=team\" or \"host=db dbname=notebook\"),\n"
            "creates the five tables in that empty database, in one transaction. The\n"
            "string is read as libpq reads it; the password comes from ~/.pgpass or a\n"
            "service file, never from the command line.\n",
            schema::kDatabaseFile);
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
        if (errno == EEXIST)
            std::fprintf(stderr, "tandemry-newdb: %s already exists; nothing was changed.\n",
                         path.c_str());
        else
            std::fprintf(stderr, "tandemry-newdb: cannot create %s: %s\n", path.c_str(),
                         std::strerror(errno));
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
        std::fprintf(stderr, "tandemry-newdb: cannot create the tables in %s: %s\n", path.c_str(),
                     error ? error : sqlite3_errstr(rc));
        sqlite3_free(error);
        sqlite3_close(db);
        ::unlink(path.c_str());
        return 1;
    }
    sqlite3_close(db);
    std::printf("Created %s\n", path.c_str());
    return 0;
}
