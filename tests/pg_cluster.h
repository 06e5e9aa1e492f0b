#pragma once
// A private PostgreSQL cluster for the tests: made by initdb in a new temporary folder and served
// by a postgres process of this test program, which listens only on a Unix socket in that folder.
//
// - As root (CI), initdb and postgres refuse to run, so both run as the account "nobody", which
//   then owns the folder (under /tmp); as anyone else they run as that user, under $TMPDIR.
// - The socket admits every role without a password ("trust"), except kPasswordRole, which must
//   give its password; there is no TCP listener at all.
// - postgres is this process's child and gets SIGQUIT (an immediate shutdown) when this process
//   ends, however it ends; stop() and the destructor shut it down and remove the folder. A folder
//   left behind by a program that was killed is removed by the next start.
#include "data/pg_session.h"
#include <QString>
#include <string>
#include <sys/types.h>

namespace tests {

class PgCluster {
public:
    // The superuser initdb creates, and a role that must log in with a password.
    static constexpr const char* kSuperuser = "tandemry";
    static constexpr const char* kPasswordRole = "tandemry_password";

    PgCluster() = default;
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // Makes and starts the cluster and waits until it accepts connections; returns the connection
    // string of its database "postgres" as the superuser. Throws std::runtime_error with the
    // server's log when initdb or postgres fails.
    QString start();
    void stop();
    bool running() const { return m_postmaster > 0; }
    pid_t postmaster() const { return m_postmaster; }

    // Removes the folders that test programs which were killed left behind; start() does it too.
    static void removeAbandonedFolders();

    // The socket's folder, and the connection string of a database as the superuser.
    const std::string& folder() const { return m_folder; }
    QString conninfo(const QString& database = QStringLiteral("postgres")) const;
    // Creates a new empty database (UTF8, owned by the superuser) with a name not used before in
    // this cluster, and returns that name.
    QString createDatabase();

private:
    std::string m_folder;
    pid_t m_postmaster = -1;
    pid_t m_owner = -1; // the process that made the folder
    int m_databases = 0;
};

// The cluster of this test program, started at its first use (from the main thread: the kernel
// ties postgres's life to the thread that started it) and stopped when the program ends. A start
// that failed fails every later use at once.
// Where TANDEMRY_TEST_NO_CLUSTER is set, as for the cases CTest runs one by one
// (tests/CMakeLists.txt), no cluster starts and every use fails at once.
PgCluster& pgCluster();

// The first column of every row of a query, as text ("NULL" for NULL), joined by "|".
QString firstColumn(const pg::Session& session, const QString& sql,
                    const std::vector<pg::Value>& values = {});

} // namespace tests
