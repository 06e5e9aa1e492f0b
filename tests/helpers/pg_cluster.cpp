/*
 * Runs a throw-away PostgreSQL server for the tests and, on request, a pgbouncer in front of it,
 * both as child processes of the test program. The first start makes a folder, fills it and tries
 * ports until the server answers; later starts reuse the folder and the port. Both classes launch
 * through one fork-and-exec helper, then poll until a ping succeeds, the child ends or a deadline
 * passes. The child's log supplies the error texts and tells a taken port, which is retried, from
 * other failures, which throw. The pooler uses the cluster's folder, port and certificate, so the
 * cluster must be running first.
 */
#include "helpers/pg_cluster.h"
#include "helpers/pg_pooler.h"
#include <QDir>
#include <QRegularExpression>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <libpq-fe.h>
#include <memory>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tests {
namespace {

// The owner's pid must follow this prefix directly, because the clearing of old folders reads it
// from there.
constexpr const char* kFolderPrefix = "tandemry-pg-";
// How many ports a start tries when another program takes the chosen one first.
constexpr int kPortAttempts = 5;

// The account initdb and postgres run as: "nobody" for root, who may not run them; else none
// (the user's own).
struct Account {
    // While this is false the two ids below are not used, and spawn() leaves the process's user as
    // it is.
    bool change = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

// Depends only on the effective user, so the separate calls for the folders, openssl, postgres and
// pgbouncer all get the same account.
Account serverAccount() {
    Account account;
    if (::geteuid() != 0)
        return account;
    // The entry lies in static storage that a later lookup may overwrite, so the ids are copied
    // out.
    const passwd* entry = ::getpwnam("nobody");
    if (!entry)
        throw std::runtime_error("running as root, but there is no account \"nobody\" to run "
                                 "the test PostgreSQL server as");
    account.change = true;
    account.uid = entry->pw_uid;
    account.gid = entry->pw_gid;
    return account;
}

// A file that does not exist gives an empty string. The callers rely on it when they take the size
// of a log before the first start has created it.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts a program as the account, its output appended to logPath. With dieWithUs, the kernel
// sends it SIGQUIT (postgres's immediate shutdown) when this thread's process ends.
pid_t spawn(const std::vector<std::string>& arguments, const std::string& logPath,
            const Account& account, bool dieWithUs) {
    // Built before the fork, since allocating memory is not async-signal-safe. The pointers borrow
    // from the arguments, which stay alive until the exec.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // Taken before the fork so that the child can compare it with getppid(): a parent that died
    // before prctl() took effect would never trigger the signal.
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    // The parent does not learn here whether the exec worked. A failure in the child shows only as
    // an exit status from 124 to 127, one for each stage, so callers must wait or poll.
    if (child > 0)
        return child;
    // In the child only async-signal-safe calls until exec.
    sigset_t none;
    // A blocked signal stays blocked across exec, and the servers are stopped by signals.
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The order matters: groups, then group id, then user id. After setuid() the process no longer
    // has the right to change its groups.
    if (account.change &&
        (::setgroups(0, nullptr) != 0 || ::setgid(account.gid) != 0 || ::setuid(account.uid) != 0))
        ::_exit(126);
    // After the change of user, which clears the parent-death signal.
    if (dieWithUs && (::prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0 || ::getppid() != parent))
        ::_exit(125);
    // Opened after the change of user, so a new log belongs to the account. Appending lets several
    // starts share one log, which is why callers remember its size before a start.
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int input = ::open("/dev/null", O_RDONLY);
    // Standard input becomes /dev/null and both outputs go to the log; every higher descriptor is
    // then closed, so a server holds none of the test program's files or sockets open.
    if (log < 0 || input < 0 || ::dup2(input, 0) < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0)
        ::_exit(124);
    ::close_range(3, ~0u, 0);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// Returns the raw wait status, to be read with WIFEXITED and WEXITSTATUS. The pid must be a child
// that has not been reaped yet; a wait interrupted by a signal is repeated.
int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// nobody must be able to reach the folder: /tmp, not a TMPDIR under root's home.
std::filesystem::path baseFolder(const Account& account) {
    return account.change ? std::filesystem::path("/tmp")
                          : std::filesystem::path(QDir::tempPath().toStdString());
}

// remove_all gives up at the first entry that vanishes under it: a postgres still exiting removes
// its pid and socket files. Tries again while that is the reason.
void removeFolder(const std::filesystem::path& folder) {
    // The overload with an error code keeps a failed removal from throwing. Any error other than a
    // vanished entry ends the attempts and leaves the rest of the folder in place.
    std::error_code error;
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::filesystem::remove_all(folder, error);
        if (!error || error.value() != ENOENT)
            return;
    }
}

// Removes the folders of earlier test programs that ended without stopping their cluster (killed
// by a signal): their postgres got SIGQUIT then, but the folder stayed. Each folder is first
// renamed to a name of this process, which only one of several programs clearing at the same time
// can do: two removing the same tree each stop at an entry the other removed, and can leave it
// whole. A claimed folder this process could not finish carries its pid, for a later start.
void removeFoldersOfEndedPrograms(const std::filesystem::path& base) {
    // A base folder that cannot be opened gives an empty loop instead of an exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kFolderPrefix, 0) != 0)
            continue;
        // atol() stops at the first character that is no digit: "tandemry-pg-4242-Ab12Cd" gives
        // 4242, and the claimed "tandemry-pg-77-ended-tandemry-pg-4242-Ab12Cd" gives 77. A name
        // without a number gives 0 and is skipped below.
        const pid_t owner =
            static_cast<pid_t>(std::atol(name.c_str() + std::strlen(kFolderPrefix)));
        // Signal 0 only asks whether the process exists. Just ESRCH proves that it has ended;
        // EPERM means it runs under another user, so its folder must stay.
        if (owner <= 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        const std::filesystem::path claimed =
            base / (kFolderPrefix + std::to_string(::getpid()) + "-ended-" + name);
        if (::rename(entry.path().c_str(), claimed.c_str()) == 0)
            removeFolder(claimed);
    }
}

// A value in a key/value connection string, quoted only where it must be, as a user would write
// it.
QString conninfoValue(const QString& text) {
    // The plus sign makes an empty text fail the match, so it is written as '' and not left out,
    // which would break the connection string.
    static const QRegularExpression plain(QStringLiteral("^[^\\s'\\\\]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString quoted = text;
    // Backslashes go first, or those added for the quotes would be doubled too: a'b must become
    // a\'b and not a\\'b.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// A TCP port on 127.0.0.1 that no socket holds now: the kernel's choice for port 0.
int freePort() {
    // The socket is closed again before the return, so the port is only likely to be free when the
    // server binds it. Callers must be ready to try again.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    // The braces set the port to 0, which asks the kernel to choose; getsockname() then reads the
    // choice back into the same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool found = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    // Saved before close(), which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (!found)
        throw std::runtime_error(std::string("no free TCP port on 127.0.0.1: ") +
                                 std::strerror(error));
    return ntohs(address.sin_port);
}

} // namespace

// Does the same clearing as a first start, in the same base folder, without creating a cluster.
void PgCluster::removeAbandonedFolders() {
    removeFoldersOfEndedPrograms(baseFolder(serverAccount()));
}

// Uses stop() and not stopServer(), because the folder has to go as well and because stopServer()
// throws when the shutdown takes too long.
PgCluster::~PgCluster() {
    stop();
}

// Handles three states: a running server is left alone, a stopped one whose folder remains is
// started again on its old port and data, and without a folder everything is made from the
// beginning.
QString PgCluster::start() {
    if (running())
        return conninfo();
    if (!m_folder.empty()) {
        startServer();
        return conninfo();
    }
    const Account account = serverAccount();
    const std::filesystem::path base = baseFolder(account);
    removeFoldersOfEndedPrograms(base);
    // The pid in the name lets later programs see whether the owner still runs. mkdtemp() writes
    // its random letters over the XXXXXX, so the string must be modifiable.
    std::string pattern =
        (base / (kFolderPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a folder for the test cluster: " +
                                 std::string(std::strerror(errno)));
    m_folder = pattern;
    // Must be set as soon as the folder exists: stop() does nothing in a process that is not the
    // owner, and the error paths below count on it to remove the folder.
    m_owner = ::getpid();
    // mkdtemp() gives the folder mode 0700 for its creator, so without the change of owner the
    // server account could not enter it.
    if (account.change && ::chown(m_folder.c_str(), account.uid, account.gid) != 0) {
        // Copied before stop(), whose system calls may change errno.
        const std::string reason = std::strerror(errno);
        stop();
        throw std::runtime_error("cannot hand the test cluster's folder to nobody: " + reason);
    }

    const std::string data = m_folder + "/data";
    // Lies beside the data directory and not in it, because initdb refuses a directory that
    // already has something in it.
    const std::string initdbLog = m_folder + "/initdb.log";
    // The access method given here is replaced by the pg_hba.conf written below. Without a locale,
    // sorting does not depend on the machine and the server's messages stay in English, which
    // spawnServer() needs to recognise a taken port.
    const int initdb =
        waitFor(spawn({TANDEMRY_PG_BINDIR "/initdb", "-D", data, "-U", kSuperuser, "-A", "trust",
                       "-E", "UTF8", "--no-locale", "--no-sync", "--no-instructions"},
                      initdbLog, account, true));
    if (!WIFEXITED(initdb) || WEXITSTATUS(initdb) != 0) {
        // Read before stop(), which deletes the log together with the folder.
        const std::string log = readFile(initdbLog);
        stop();
        throw std::runtime_error("initdb failed:\n" + log);
    }
    // The socket and TLS on 127.0.0.1, on each every role but one without a password; no "host"
    // line, so that TCP without TLS finds no entry and is refused. Truncating the file keeps its
    // owner.
    {
        // PostgreSQL takes the first line that matches, so the lines for the password role must
        // come before those for all roles; in the other order that role would get in without a
        // password.
        std::ofstream hba(data + "/pg_hba.conf", std::ios::trunc);
        hba << "local all " << kPasswordRole << " scram-sha-256\n"
            << "local all all trust\n"
            << "hostssl all " << kPasswordRole << " 127.0.0.1/32 scram-sha-256\n"
            << "hostssl all all 127.0.0.1/32 trust\n";
    }
    // An exception from the certificates or the server removes the half-made folder, so a later
    // start() begins afresh and does not take the folder for a stopped cluster.
    try {
        makeCertificates();
        // A port free when chosen may be taken before postgres binds it (by a test program
        // running beside this one): then another one.
        for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
            // Each attempt takes a new port, as nobody knows the number yet. Only a taken port
            // leads to another round, since spawnServer() throws on other failures.
            m_port = freePort();
            if (spawnServer())
                return conninfo();
        }
    } catch (...) {
        stop();
        throw;
    }
    // Reached only when every attempt lost its port.
    const std::string log = readFile(m_folder + "/postgres.log");
    stop();
    throw std::runtime_error("the test PostgreSQL server found no free port in " +
                             std::to_string(kPortAttempts) + " attempts:\n" + log);
}

// Makes a certificate authority of the cluster's own and a server certificate signed by it.
// Clients get only the authority's certificate, through caFile(), and check the server against it.
void PgCluster::makeCertificates() {
    // A configuration of our own, so that the system's openssl.cnf changes nothing; EC keys, made
    // in milliseconds where RSA takes a noticeable part of a second.
    const std::string config = m_folder + "/tls.cnf";
    {
        std::ofstream file(config, std::ios::trunc);
        // The name section has to be there but its value does not count, because -subj replaces
        // it. The DNS entry must equal the host name in tlsConninfo(), since verify-full compares
        // the two.
        file << "[req]\ndistinguished_name = name\nprompt = no\n[name]\nCN = unused\n"
             << "[ca]\nbasicConstraints = critical, CA:TRUE\n"
             << "keyUsage = critical, keyCertSign, cRLSign\nsubjectKeyIdentifier = hash\n"
             << "[server]\nbasicConstraints = critical, CA:FALSE\n"
             << "keyUsage = critical, digitalSignature\nextendedKeyUsage = serverAuth\n"
             << "subjectAltName = DNS:localhost\nsubjectKeyIdentifier = hash\n"
             << "authorityKeyIdentifier = keyid\n";
    }
    const std::string log = m_folder + "/openssl.log";
    const std::string ca = caFile().toStdString();
    const std::string caKey = m_folder + "/ca.key";
    // The keys are written without a passphrase, because the servers start with nobody there to
    // type one.
    const std::vector<std::string> newKey = {"-newkey", "ec", "-pkeyopt",
                                             "ec_paramgen_curve:prime256v1", "-noenc"};
    // The order is fixed: the second step signs with the certificate and key that the first one
    // writes.
    const std::vector<std::vector<std::string>> steps = {
        {"-keyout", caKey, "-out", ca, "-subj", "/CN=Tandemry test cluster CA", "-extensions",
         "ca"},
        {"-keyout", m_folder + "/server.key", "-out", m_folder + "/server.crt", "-subj",
         "/CN=localhost", "-CA", ca, "-CAkey", caKey, "-extensions", "server"},
    };
    // openssl runs as postgres does, so that the server's key is the server account's own.
    const Account account = serverAccount();
    for (const std::vector<std::string>& step : steps) {
        // With -x509 the command writes a certificate and not a request: signed by itself in the
        // first step, by the authority given with -CA in the second. Both expire after 7 days,
        // which limits how long one cluster can serve TLS clients.
        std::vector<std::string> arguments = {TANDEMRY_OPENSSL, "req", "-x509",   "-new",
                                              "-days",          "7",   "-config", config};
        arguments.insert(arguments.end(), newKey.begin(), newKey.end());
        arguments.insert(arguments.end(), step.begin(), step.end());
        const int status = waitFor(spawn(arguments, log, account, true));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("openssl could not make the test cluster's certificates:\n" +
                                     readFile(log));
    }
    // postgres refuses a key that others may read.
    if (::chmod((m_folder + "/server.key").c_str(), 0600) != 0 || ::chmod(caKey.c_str(), 0600) != 0)
        throw std::runtime_error("cannot restrict the test cluster's keys: " +
                                 std::string(std::strerror(errno)));
}

// Returns true once the socket and TLS both answer, and false only when the port was taken; other
// failures throw. Settings go on the command line, so a changed durability or connection limit
// takes effect at the next start.
bool PgCluster::spawnServer() {
    const std::string serverLog = m_folder + "/postgres.log";
    // The log grows over several starts. Without this offset, the "Address already in use" of a
    // first attempt would be found again in the second and hide its real error.
    const std::size_t logStart = readFile(serverLog).size();
    const std::string port = std::to_string(m_port);
    // One switch sets all three options. With "off", a commit is reported before it reaches the
    // disk and may be lost in an immediate shutdown, so a test that kills the server and expects
    // its rows back needs "on".
    const char* const durability = m_durable ? "on" : "off";
    std::vector<std::string> arguments = {TANDEMRY_PG_BINDIR "/postgres",
                                          "-D",
                                          m_folder + "/data",
                                          "-k",
                                          m_folder,
                                          "-p",
                                          port,
                                          "-c",
                                          "listen_addresses=127.0.0.1",
                                          "-c",
                                          "unix_socket_permissions=0700",
                                          "-c",
                                          "ssl=on",
                                          "-c",
                                          "ssl_cert_file=" + m_folder + "/server.crt",
                                          "-c",
                                          "ssl_key_file=" + m_folder + "/server.key",
                                          "-c",
                                          std::string("fsync=") + durability,
                                          "-c",
                                          std::string("synchronous_commit=") + durability,
                                          "-c",
                                          std::string("full_page_writes=") + durability};
    // Zero or less leaves the limit that initdb wrote into the configuration.
    if (m_maxConnections > 0)
        arguments.insert(arguments.end(),
                         {"-c", "max_connections=" + std::to_string(m_maxConnections)});
    m_postmaster = spawn(arguments, serverLog, serverAccount(), true);
    // Pings through the socket in the cluster's own folder, so a foreign server that holds the
    // same TCP port cannot be mistaken for this one.
    const QByteArray ping = socketConninfo().toUtf8();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kServerWaitSeconds);
    while (PQping(ping.constData()) != PQPING_OK) {
        int status = 0;
        // Returns at once, with 0 while the server runs. When it has ended, this call also reaps
        // it.
        const bool ended = ::waitpid(m_postmaster, &status, WNOHANG) == m_postmaster;
        const bool late = std::chrono::steady_clock::now() > deadline;
        if (ended || late) {
            if (late) {
                ::kill(m_postmaster, SIGQUIT);
                waitFor(m_postmaster);
            }
            // Marks that there is no child any more, so that stop() does not signal a pid the
            // system may have given to another process.
            m_postmaster = -1;
            const std::string log = readFile(serverLog).substr(logStart);
            if (ended && log.find("Address already in use") != std::string::npos)
                return false;
            throw std::runtime_error("the test PostgreSQL server did not start" +
                                     std::string(late ? " in time" : "") + ":\n" + log);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The socket answers; TLS must too, with the certificate a client checks.
    const std::unique_ptr<PGconn, void (*)(PGconn*)> conn(
        PQconnectdb(conninfo().toUtf8().constData()), PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        // The server is already up here, so it must be ended and reaped before the throw. The
        // message is copied because its text belongs to the connection.
        const std::string reason = PQerrorMessage(conn.get());
        ::kill(m_postmaster, SIGQUIT);
        waitFor(m_postmaster);
        m_postmaster = -1;
        throw std::runtime_error("the test PostgreSQL server refuses TLS on 127.0.0.1: " + reason +
                                 "\n" + readFile(serverLog).substr(logStart));
    }
    return true;
}

// SIGINT is postgres's fast shutdown: open sessions are cut off, their transactions rolled back
// and the data written out. Folder and port stay, so startServer() can go on from there.
void PgCluster::stopServer() {
    if (!running())
        return;
    const std::string serverLog = m_folder + "/postgres.log";
    const std::size_t logStart = readFile(serverLog).size();
    ::kill(m_postmaster, SIGINT);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kServerWaitSeconds);
    int status = 0;
    // Polls because waitpid() has no time limit of its own. After the deadline the server is ended
    // by SIGQUIT, so its next start goes through crash recovery.
    while (::waitpid(m_postmaster, &status, WNOHANG) != m_postmaster) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_postmaster, SIGQUIT);
            waitFor(m_postmaster);
            m_postmaster = -1;
            throw std::runtime_error("the test PostgreSQL server did not shut down in " +
                                     std::to_string(kServerWaitSeconds) + " s:\n" +
                                     readFile(serverLog).substr(logStart));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_postmaster = -1;
}

// Starts a server again on the folder that start() has made, with the same data and certificates;
// without that folder it is a mistake in the calling code and throws logic_error.
void PgCluster::startServer() {
    if (m_folder.empty())
        throw std::logic_error("PgCluster::startServer before start");
    if (running())
        return;
    // The port must stay the same (clients and proxies know it): should a program have taken it
    // while the server was away, wait a little for it to go.
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        // Unlike in start(), the port is the same in every round. Five rounds with half a second
        // after each give the other program at least 2.5 seconds.
        if (spawnServer())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    throw std::runtime_error("the test PostgreSQL server cannot listen on port " +
                             std::to_string(m_port) + " again: another program holds it");
}

// If the server does not shut down in time, stopServer() throws and no new one is started.
void PgCluster::restart() {
    stopServer();
    startServer();
}

void PgCluster::stop() {
    // A child forked from this process that ends normally must not take the cluster with it.
    if (m_owner != ::getpid())
        return;
    // Uses the immediate shutdown, as the data is deleted next and need not be written out. The
    // wait keeps postgres from changing the folder during the removal.
    if (m_postmaster > 0) {
        ::kill(m_postmaster, SIGQUIT);
        waitFor(m_postmaster);
        m_postmaster = -1;
    }
    if (!m_folder.empty()) {
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
        // The empty name makes the next start() build a new cluster and a second stop() do
        // nothing. The database counter is not reset, so names go on from the last number.
        m_folder.clear();
    }
}

// Only puts the path together; the file is there from the first start() until stop().
QString PgCluster::caFile() const {
    return QString::fromStdString(m_folder + "/ca.crt");
}

// A port above 0 replaces the cluster's own, for a proxy in front of it that presents the same
// certificate or passes the connection through.
QString PgCluster::tlsConninfo(const QString& database, const QString& role, int port) const {
    // libpq connects to hostaddr and checks the certificate against host, so no name lookup is
    // involved. The single arg() call fills all places in one pass, so a "%1" inside a database
    // name is not replaced.
    return QStringLiteral("host=localhost hostaddr=127.0.0.1 port=%1 dbname=%2 user=%3 "
                          "sslmode=verify-full sslrootcert=%4")
        .arg(QString::number(port > 0 ? port : m_port), conninfoValue(database),
             conninfoValue(role), conninfoValue(caFile()));
}

QString PgCluster::conninfo(const QString& database) const {
    return tlsConninfo(database);
}

// libpq takes a host that begins with a slash as the folder of a Unix socket. The port is still
// needed, because it is part of the socket's file name.
QString PgCluster::socketConninfo(const QString& database) const {
    return QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
        .arg(conninfoValue(QString::fromStdString(m_folder)), QString::number(m_port),
             QLatin1String(kSuperuser), conninfoValue(database));
}

QString PgCluster::createDatabase() {
    // Counts up before use, so the first name is test_1 and a failed attempt still uses up its
    // number. Lower-case letters, digits and an underscore need no quoting in the SQL below.
    const QString name = QStringLiteral("test_%1").arg(++m_databases);
    const std::unique_ptr<PGconn, void (*)(PGconn*)> conn(
        PQconnectdb(conninfo().toUtf8().constData()), PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("cannot reach the test cluster: ") +
                                 PQerrorMessage(conn.get()));
    const std::unique_ptr<PGresult, void (*)(PGresult*)> result(
        PQexec(conn.get(), ("CREATE DATABASE " + name).toUtf8().constData()), PQclear);
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        throw std::runtime_error(std::string("CREATE DATABASE failed: ") +
                                 PQresultErrorMessage(result.get()));
    return name;
}

// Joins the first cell of each row with "|": rows a, NULL and c give "a|NULL|c". No rows and a
// single empty text both give an empty string, and a null looks the same as the text NULL.
QString firstColumn(pg::Session& session, const QString& sql,
                    const std::vector<pg::Value>& values) {
    const pg::Result result = session.execute(sql, values);
    QStringList cells;
    for (int row = 0; row < result.rows(); ++row)
        cells << result.text(row, 0).value_or(QStringLiteral("NULL"));
    return cells.join(QLatin1Char('|'));
}

// One cluster shared by the whole program, started at the first call and stopped when static
// objects are destroyed. If a test has stopped its server, the next call starts it again.
PgCluster& pgCluster() {
    static PgCluster cluster;
    static std::string failure;
    if (!failure.empty())
        throw std::runtime_error(failure);
    // Only the presence of the variable counts, not its value, and a cluster that already runs is
    // handed out regardless.
    if (!cluster.running() && std::getenv("TANDEMRY_TEST_NO_CLUSTER"))
        throw std::runtime_error(
            "no PostgreSQL cluster for a case CTest runs on its own: a case on the server needs "
            "its program declared with ENGINES postgresql in tests/CMakeLists.txt, and "
            "\"PostgreSQL\" in its name when the program runs on both engines");
    if (!cluster.running()) {
        try {
            cluster.start();
        } catch (const std::exception& e) {
            // Kept so that later calls fail at once with the same text and do not each wait for
            // another failing start.
            failure = e.what();
            throw;
        }
    }
    return cluster;
}

// The private PgBouncer (helpers/pg_pooler.h).

namespace {
// Runs statements on a database of the cluster through its socket, as the superuser.
void runOnCluster(const PgCluster& cluster, const QString& database, const std::string& sql) {
    const std::unique_ptr<PGconn, void (*)(PGconn*)> conn(
        PQconnectdb(cluster.socketConninfo(database).toUtf8().constData()), PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("cannot reach the test cluster: ") +
                                 PQerrorMessage(conn.get()));
    // Several statements in one PQexec() call run as a single transaction, so a failure in one
    // undoes those before it. The status checked is that of the last one run.
    const std::unique_ptr<PGresult, void (*)(PGresult*)> result(PQexec(conn.get(), sql.c_str()),
                                                                PQclear);
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK &&
        PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        throw std::runtime_error("setting up the pooler's role failed: " +
                                 std::string(PQresultErrorMessage(result.get())));
}
// Every database of the cluster that admits connections, template1 among them.
std::vector<QString> databasesOf(const PgCluster& cluster) {
    // The connection's status needs no check of its own: on a failed connection PQexec() gives
    // null, whose status counts as an error, and the message below comes from the connection.
    const std::unique_ptr<PGconn, void (*)(PGconn*)> conn(
        PQconnectdb(cluster.socketConninfo().toUtf8().constData()), PQfinish);
    // The condition leaves out template0, which refuses connections, so the caller can connect to
    // each name returned.
    const std::unique_ptr<PGresult, void (*)(PGresult*)> result(
        PQexec(conn.get(), "SELECT datname FROM pg_database WHERE datallowconn"), PQclear);
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        throw std::runtime_error("cannot list the test cluster's databases: " +
                                 std::string(PQerrorMessage(conn.get())));
    std::vector<QString> names;
    for (int row = 0; row < PQntuples(result.get()); ++row)
        names.push_back(QString::fromUtf8(PQgetvalue(result.get(), row, 0)));
    return names;
}
} // namespace

PgPooler::~PgPooler() {
    stop();
}

std::string PgPooler::log() const {
    return m_folder.empty() ? std::string() : readFile(m_folder + "/pgbouncer.log");
}

// The first start makes the folder, prepares the cluster and chooses a port. Later ones skip all
// that and only launch pgbouncer again on the same port.
void PgPooler::start() {
    if (running())
        return;
    if (!m_cluster.running())
        throw std::logic_error("PgPooler::start before the cluster's start");
    const Account account = serverAccount();
    if (m_folder.empty()) {
        m_folder = folder();
        if (::mkdir(m_folder.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot create the pooler's folder: " +
                                     std::string(std::strerror(errno)));
        if (account.change && ::chown(m_folder.c_str(), account.uid, account.gid) != 0)
            throw std::runtime_error("cannot hand the pooler's folder to nobody: " +
                                     std::string(std::strerror(errno)));
        // With a configuration from the caller, nothing is created in the cluster: roles, user
        // lists and access rules must come from that configuration and its files.
        if (!m_config.empty()) {
            // The caller's files; as the pooler's own below, readable by the account.
            for (const File& file : m_files) {
                std::ofstream out(m_folder + "/" + file.first, std::ios::trunc);
                out << file.second;
                if (!out)
                    throw std::runtime_error("cannot write " + file.first +
                                             " into the pooler's folder");
            }
        } else {
            // The role pgbouncer logs in as, and the one function it may call: a role's name and
            // SCRAM secret, read from pg_shadow with its owner's (the superuser's) rights. In every
            // database, template1 too, which every database created afterwards is copied from.
            runOnCluster(m_cluster, QStringLiteral("postgres"),
                         std::string("CREATE ROLE ") + kAuthRole + " LOGIN PASSWORD 'pooler'");
            // pgbouncer runs its lookup in the database the client asked for, so the function must
            // exist in each one. EXECUTE is taken from PUBLIC because PostgreSQL grants it there
            // by default, which would let any role read the secrets.
            const std::string function =
                std::string("CREATE SCHEMA ") + kAuthRole + "; CREATE FUNCTION " + kAuthFunction +
                "(p_user text, OUT usename name, OUT passwd text) RETURNS record LANGUAGE sql "
                "SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$ SELECT usename, "
                "passwd FROM pg_catalog.pg_shadow WHERE usename = p_user $$; REVOKE ALL ON "
                "FUNCTION " +
                kAuthFunction + "(text) FROM PUBLIC; GRANT USAGE ON SCHEMA " + kAuthRole + " TO " +
                kAuthRole + "; GRANT EXECUTE ON FUNCTION " + kAuthFunction + "(text) TO " +
                kAuthRole;
            for (const QString& database : databasesOf(m_cluster))
                runOnCluster(m_cluster, database, function);
            // The password must equal the one in CREATE ROLE above. The temporary stream closes at
            // the end of the statement, so the file is complete before pgbouncer reads it.
            std::ofstream(m_folder + "/userlist.txt", std::ios::trunc)
                << '"' << kAuthRole << "\" \"pooler\"\n";
            // As the cluster's pg_hba.conf: TLS only; the superuser without a password.
            std::ofstream(m_folder + "/hba.conf", std::ios::trunc)
                << "hostssl all " << PgCluster::kSuperuser << " 127.0.0.1/32 trust\n"
                << "hostssl all all 127.0.0.1/32 scram-sha-256\n";
        }
        for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
            m_port = freePort();
            if (spawn())
                return;
        }
        throw std::runtime_error("the test pgbouncer found no free port in " +
                                 std::to_string(kPortAttempts) + " attempts:\n" + log());
    }
    // Reached on a later start, when clients may already know the port. It is therefore kept, and
    // the pauses give another program time to release it.
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        if (spawn())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    throw std::runtime_error("the test pgbouncer cannot listen on port " + std::to_string(m_port) +
                             " again: another program holds it");
}

// Writes the configuration anew each time, so changed pool sizes and settings apply at the next
// start. Returns false only for a taken port and throws on other failures, as spawnServer() does.
bool PgPooler::spawn() {
    const std::string config = m_folder + "/pgbouncer.ini";
    if (!m_config.empty()) {
        // The multi-line option lets the pattern match a line anywhere in the text: "listen_port =
        // 6432" becomes "listen_port = 40123" when that is the chosen port. Without such a line
        // the ping below would wait on a port nobody listens on.
        static const QRegularExpression listenPort(QStringLiteral("^listen_port\\s*=.*$"),
                                                   QRegularExpression::MultilineOption);
        QString text = QString::fromStdString(m_config);
        if (!text.contains(listenPort))
            throw std::logic_error("the pooler's configuration has no listen_port line");
        text.replace(listenPort, QStringLiteral("listen_port = %1").arg(m_port));
        std::ofstream(config, std::ios::trunc) << text.toStdString();
    } else {
        // The star sends any database name on to the cluster through its socket, while clients
        // reach pgbouncer over TLS with the cluster's certificate. In transaction mode a server
        // connection belongs to a client for one transaction only, so session state may not
        // survive to the next. The enclosing block closes the file before the launch.
        std::ofstream ini(config, std::ios::trunc);
        ini << "[databases]\n* = host=" << m_cluster.folder() << " port=" << m_cluster.port()
            << "\n\n[pgbouncer]\nlisten_addr = 127.0.0.1\nlisten_port = " << m_port
            << "\nunix_socket_dir =\npool_mode = transaction\nmax_client_conn = " << m_maxClients
            << "\ndefault_pool_size = " << m_poolSize
            << "\nauth_type = hba\nauth_hba_file = " << m_folder
            << "/hba.conf\nauth_file = " << m_folder << "/userlist.txt\nauth_user = " << kAuthRole
            << "\nauth_query = SELECT usename, passwd FROM " << kAuthFunction << "($1)\n"
            << "client_tls_sslmode = require\nclient_tls_key_file = " << m_cluster.folder()
            << "/server.key\nclient_tls_cert_file = " << m_cluster.folder()
            << "/server.crt\n"
            // A server that refused a login (a restart) is tried again at the next client's
            // need, not after pgbouncer's default quarter of a minute.
            << "server_login_retry = 1\n";
        // Zero or less leaves pgbouncer's own default.
        if (m_queryWaitSeconds > 0)
            ini << "query_wait_timeout = " << m_queryWaitSeconds << "\n";
        // These lines follow the [pgbouncer] heading, so they can only be settings of that
        // section.
        for (const auto& [name, value] : m_settings)
            ini << name << " = " << value << "\n";
    }
    const std::string logPath = m_folder + "/pgbouncer.log";
    const std::size_t logStart = readFile(logPath).size();
    // The namespace is needed because the member function of the same name hides the helper.
    m_pid = tests::spawn({TANDEMRY_PGBOUNCER, config}, logPath, serverAccount(), true);
    const QByteArray ping = conninfo(QStringLiteral("postgres")).toUtf8();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    while (PQping(ping.constData()) != PQPING_OK) {
        int status = 0;
        const bool ended = ::waitpid(m_pid, &status, WNOHANG) == m_pid;
        const bool late = std::chrono::steady_clock::now() > deadline;
        if (ended || late) {
            // pgbouncer keeps no data of its own, so it is killed outright, where postgres gets
            // SIGQUIT.
            if (late) {
                ::kill(m_pid, SIGKILL);
                waitFor(m_pid);
            }
            m_pid = -1;
            const std::string text = readFile(logPath).substr(logStart);
            if (ended && text.find("Address already in use") != std::string::npos)
                return false;
            throw std::runtime_error("the test pgbouncer did not start" +
                                     std::string(late ? " in time" : "") + ":\n" + text);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Ends only the process. Folder, log and port stay, so start() can bring the pooler back under the
// same address.
void PgPooler::stop() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) != m_pid) {
        // A late shutdown ends in a kill and not in an exception, unlike stopServer(), as the
        // destructor calls this too.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            waitFor(m_pid);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
}

// Clients lose their connections but can connect again with the same connection string.
void PgPooler::restart() {
    stop();
    start();
}

} // namespace tests
