#pragma once
// A private PostgreSQL cluster for the tests: made by initdb in a new temporary folder and served
// by a postgres process of this test program, on a Unix socket in that folder and on 127.0.0.1
// with TLS, as a team's server is reached across a network.
//
// - As root (CI), initdb and postgres refuse to run, so both run as the account "nobody", which
//   then owns the folder (under /tmp); as anyone else they run as that user, under $TMPDIR.
// - At each start, openssl makes in the folder a CA of the cluster's own and a server certificate
//   for "localhost" signed by it. The TCP port is free when chosen (the socket's file is named
//   after the same port).
// - The socket and TLS on 127.0.0.1 admit every role without a password ("trust"), except
//   kPasswordRole, which must give its password. TCP without TLS is refused: pg_hba.conf has
//   hostssl lines only.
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
    // The longest a start or a shutdown of the server may take before it counts as failed.
    static constexpr int kServerWaitSeconds = 30;

    PgCluster() = default;
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // Makes and starts the cluster and waits until it accepts connections over TLS; returns
    // conninfo(). Throws std::runtime_error with the server's log when initdb, openssl or postgres
    // fails. On a cluster whose server was stopped (stopServer), starts the server again.
    QString start();
    // Shuts the server down at once and removes the folder.
    void stop();
    bool running() const { return m_postmaster > 0; }
    // Whether the server writes its changes through to the disk (fsync, synchronous commit, full
    // page writes) as a production server does. Off unless set: the tests want speed, not
    // durability across a power cut. Takes effect at the next start of the server.
    void setDurable(bool durable) { m_durable = durable; }
    bool durable() const { return m_durable; }
    // The server's max_connections (0: PostgreSQL's default, 100). Takes effect at the next start
    // of the server.
    void setMaxConnections(int connections) { m_maxConnections = connections; }
    pid_t postmaster() const { return m_postmaster; }

    // The server's life under open connections, as an update or a failover would have it. The
    // kernel ties postgres's life to the thread that starts it: call these from the thread that
    // called start(). Every wait is bounded by kServerWaitSeconds; a failure throws
    // std::runtime_error with what the server logged meanwhile.
    //
    // stopServer: a fast shutdown (SIGINT: open sessions are ended, the data is kept), and waits
    // for the server to exit; the folder stays. startServer: starts the server again on the same
    // folder, port and socket, and waits until it accepts connections. restart: both.
    void stopServer();
    void startServer();
    void restart();

    // Removes the folders that test programs which were killed left behind; start() does it too.
    static void removeAbandonedFolders();

    // The folder: the socket's, and the certificates'.
    const std::string& folder() const { return m_folder; }
    // The TCP port on 127.0.0.1, which the socket's file is named after too.
    int port() const { return m_port; }
    // The certificate of the cluster's CA, which signed the server's.
    QString caFile() const;

    // The connection string of a database over TLS as a user would give it: the name "localhost"
    // checked against the certificate (sslmode=verify-full), on 127.0.0.1 (never ::1), at `port`
    // (0: the cluster's own; another one reaches the server through a proxy).
    QString tlsConninfo(const QString& database = QStringLiteral("postgres"),
                        const QString& role = QLatin1String(kSuperuser), int port = 0) const;
    // The connection string of a database as the superuser: over TLS (tlsConninfo).
    QString conninfo(const QString& database = QStringLiteral("postgres")) const;
    // The same through the Unix socket, for what only a socket shows.
    QString socketConninfo(const QString& database = QStringLiteral("postgres")) const;

    // Creates a new empty database (UTF8, owned by the superuser) with a name not used before in
    // this cluster, and returns that name.
    QString createDatabase();

private:
    void makeCertificates();
    // Starts postgres on m_port and waits until it accepts connections; false when another
    // program holds the port. Throws on any other failure.
    bool spawnServer();

    std::string m_folder;
    pid_t m_postmaster = -1;
    pid_t m_owner = -1; // the process that made the folder
    int m_port = 0;
    int m_databases = 0;
    bool m_durable = false;
    int m_maxConnections = 0;
};

// The cluster of this test program, started at its first use (from the main thread: the kernel
// ties postgres's life to the thread that started it) and stopped when the program ends. A start
// that failed fails every later use at once.
// Where TANDEMRY_TEST_NO_CLUSTER is set, as for the cases CTest runs one by one
// (tests/CMakeLists.txt), no cluster starts and every use fails at once.
PgCluster& pgCluster();

// The first column of every row of a query, as text ("NULL" for NULL), joined by "|".
QString firstColumn(pg::Session& session, const QString& sql,
                    const std::vector<pg::Value>& values = {});

} // namespace tests
