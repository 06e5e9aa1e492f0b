#pragma once
// A private PgBouncer (Debian's pgbouncer) in front of a private cluster (helpers/pg_cluster.h),
// as a school's administrator sets one up: in transaction pooling, on 127.0.0.1 with TLS from the
// client (the cluster's own certificate for "localhost"), in a folder of its own inside the
// cluster's.
//
// - Authentication is passed through to the server: pgbouncer's only password list holds its
//   own role, kAuthRole, which reads any other role's secret with auth_query through a SECURITY
//   DEFINER function of the cluster (made in every database at the first start, template1 among
//   them, so that every database created afterwards has it too). A client gives the password its
//   role has on the server.
// - The superuser logs in without a password (as on the cluster); every other role with its
//   server password (SCRAM); TCP without TLS is refused.
// - pgbouncer reaches the cluster through its socket, and runs as postgres does (as "nobody" for
//   root). It is this process's child and dies with it; stop() and the destructor end it.
// - Or it runs a configuration of the caller's (setConfig), as an administrator wrote it: then
//   the roles, functions and files it names are the caller's to make.
#include "helpers/pg_cluster.h"
#include <QString>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tests {

class PgPooler {
public:
    // The role pgbouncer logs in as to read the secrets, and the function it calls.
    static constexpr const char* kAuthRole = "tandemry_pooler";
    static constexpr const char* kAuthFunction = "tandemry_pooler.user_secret";
    // The longest a start or a shutdown of pgbouncer may take before it counts as failed.
    static constexpr int kWaitSeconds = 30;

    // `name`: the pooler's folder inside the cluster's, one for each pooler of a cluster.
    explicit PgPooler(PgCluster& cluster, std::string name = "pgbouncer")
        : m_cluster(cluster), m_name(std::move(name)) {}
    ~PgPooler();
    PgPooler(const PgPooler&) = delete;
    PgPooler& operator=(const PgPooler&) = delete;

    // How many clients pgbouncer admits (max_client_conn), and how many server connections each
    // database and role pair gets (default_pool_size); take effect at the next start.
    void setMaxClients(int clients) { m_maxClients = clients; }
    void setPoolSize(int size) { m_poolSize = size; }
    // How long a client's transaction may wait for a server connection before pgbouncer ends the
    // client's connection (query_wait_timeout; 0: pgbouncer's default, 120 s).
    void setQueryWaitSeconds(int seconds) { m_queryWaitSeconds = seconds; }
    // Any other setting of pgbouncer.ini's [pgbouncer] section, by its name and value (as
    // reserve_pool_size or max_db_connections), written after the pooler's own. Takes effect at
    // the next start.
    void setSetting(const std::string& name, const std::string& value) {
        m_settings.emplace_back(name, value);
    }

    // A file to write into the pooler's folder, by its name there, and its text.
    using File = std::pair<std::string, std::string>;
    // Runs pgbouncer with this configuration (a pgbouncer.ini's text) instead of the pooler's
    // own: only its listen_port line is replaced, by the pooler's port. `files` are written into
    // folder() at the first start, readable by pgbouncer. Takes effect at the next start.
    void setConfig(std::string ini, std::vector<File> files = {}) {
        m_config = std::move(ini);
        m_files = std::move(files);
    }
    // The pooler's folder (made at the first start): its configuration, files and log.
    std::string folder() const { return m_cluster.folder() + "/" + m_name; }

    // Starts pgbouncer (the cluster must run) and waits until it accepts TLS connections. Throws
    // std::runtime_error with pgbouncer's log when it does not. Started again after stop(), on the
    // same port.
    void start();
    // Ends pgbouncer at once (SIGTERM: every client's connection is cut) and waits for it.
    void stop();
    void restart();
    bool running() const { return m_pid > 0; }
    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    // What pgbouncer logged.
    std::string log() const;

    // A database's connection string through the pooler, as PgCluster::tlsConninfo gives it.
    QString conninfo(const QString& database,
                     const QString& role = QLatin1String(PgCluster::kSuperuser)) const {
        return m_cluster.tlsConninfo(database, role, m_port);
    }

private:
    // Starts pgbouncer on m_port and waits until it answers; false when another program holds
    // the port.
    bool spawn();

    PgCluster& m_cluster;
    std::string m_name;
    std::string m_config; // the caller's, or empty: the pooler's own
    std::vector<File> m_files;
    std::string m_folder;
    pid_t m_pid = -1;
    int m_port = 0;
    int m_maxClients = 100;
    int m_poolSize = 20;
    int m_queryWaitSeconds = 0;
    std::vector<std::pair<std::string, std::string>> m_settings;
};

} // namespace tests
