#include "pg_cluster.h"
#include <QDir>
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
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tests {
namespace {

constexpr const char* kFolderPrefix = "tandemry-pg-";
constexpr const char* kPort = "5432";

// The account initdb and postgres run as: "nobody" for root, who may not run them; else none
// (the user's own).
struct Account {
    bool change = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

Account serverAccount() {
    Account account;
    if (::geteuid() != 0)
        return account;
    const passwd* entry = ::getpwnam("nobody");
    if (!entry)
        throw std::runtime_error("running as root, but there is no account \"nobody\" to run "
                                 "the test PostgreSQL server as");
    account.change = true;
    account.uid = entry->pw_uid;
    account.gid = entry->pw_gid;
    return account;
}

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
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (child > 0)
        return child;
    // In the child only async-signal-safe calls until exec.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (account.change &&
        (::setgroups(0, nullptr) != 0 || ::setgid(account.gid) != 0 || ::setuid(account.uid) != 0))
        ::_exit(126);
    // After the change of user, which clears the parent-death signal.
    if (dieWithUs && (::prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0 || ::getppid() != parent))
        ::_exit(125);
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int input = ::open("/dev/null", O_RDONLY);
    if (log < 0 || input < 0 || ::dup2(input, 0) < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0)
        ::_exit(124);
    ::close_range(3, ~0u, 0);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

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
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kFolderPrefix, 0) != 0)
            continue;
        const pid_t owner =
            static_cast<pid_t>(std::atol(name.c_str() + std::strlen(kFolderPrefix)));
        if (owner <= 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        const std::filesystem::path claimed =
            base / (kFolderPrefix + std::to_string(::getpid()) + "-ended-" + name);
        if (::rename(entry.path().c_str(), claimed.c_str()) == 0)
            removeFolder(claimed);
    }
}

// A value in a key/value connection string.
QString quoted(const QString& value) {
    QString text = value;
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace

void PgCluster::removeAbandonedFolders() {
    removeFoldersOfEndedPrograms(baseFolder(serverAccount()));
}

PgCluster::~PgCluster() {
    stop();
}

QString PgCluster::start() {
    if (running())
        return conninfo();
    const Account account = serverAccount();
    const std::filesystem::path base = baseFolder(account);
    removeFoldersOfEndedPrograms(base);
    std::string pattern =
        (base / (kFolderPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a folder for the test cluster: " +
                                 std::string(std::strerror(errno)));
    m_folder = pattern;
    m_owner = ::getpid();
    if (account.change && ::chown(m_folder.c_str(), account.uid, account.gid) != 0) {
        const std::string reason = std::strerror(errno);
        stop();
        throw std::runtime_error("cannot hand the test cluster's folder to nobody: " + reason);
    }

    const std::string data = m_folder + "/data";
    const std::string initdbLog = m_folder + "/initdb.log";
    const int initdb =
        waitFor(spawn({TANDEMRY_PG_BINDIR "/initdb", "-D", data, "-U", kSuperuser, "-A", "trust",
                       "-E", "UTF8", "--no-locale", "--no-sync", "--no-instructions"},
                      initdbLog, account, true));
    if (!WIFEXITED(initdb) || WEXITSTATUS(initdb) != 0) {
        const std::string log = readFile(initdbLog);
        stop();
        throw std::runtime_error("initdb failed:\n" + log);
    }
    // Only the socket, and on it every role but one without a password. Truncating the file
    // keeps its owner.
    {
        std::ofstream hba(data + "/pg_hba.conf", std::ios::trunc);
        hba << "local all " << kPasswordRole << " scram-sha-256\n"
            << "local all all trust\n";
    }

    const std::string serverLog = m_folder + "/postgres.log";
    m_postmaster =
        spawn({TANDEMRY_PG_BINDIR "/postgres", "-D", data, "-k", m_folder, "-p", kPort, "-c",
               "listen_addresses=", "-c", "unix_socket_permissions=0700", "-c", "fsync=off", "-c",
               "synchronous_commit=off", "-c", "full_page_writes=off"},
              serverLog, account, true);
    const QByteArray ping = conninfo().toUtf8();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (PQping(ping.constData()) != PQPING_OK) {
        int status = 0;
        const bool ended = ::waitpid(m_postmaster, &status, WNOHANG) == m_postmaster;
        if (ended || std::chrono::steady_clock::now() > deadline) {
            if (ended)
                m_postmaster = -1;
            const std::string log = readFile(serverLog);
            stop();
            throw std::runtime_error("the test PostgreSQL server did not start:\n" + log);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return conninfo();
}

void PgCluster::stop() {
    // A child forked from this process that ends normally must not take the cluster with it.
    if (m_owner != ::getpid())
        return;
    if (m_postmaster > 0) {
        ::kill(m_postmaster, SIGQUIT);
        waitFor(m_postmaster);
        m_postmaster = -1;
    }
    if (!m_folder.empty()) {
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
        m_folder.clear();
    }
}

QString PgCluster::conninfo(const QString& database) const {
    return QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
        .arg(quoted(QString::fromStdString(m_folder)), QLatin1String(kPort),
             QLatin1String(kSuperuser), quoted(database));
}

QString PgCluster::createDatabase() {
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

QString firstColumn(const pg::Session& session, const QString& sql,
                    const std::vector<pg::Value>& values) {
    const pg::Result result = session.execute(sql, values);
    QStringList cells;
    for (int row = 0; row < result.rows(); ++row)
        cells << result.text(row, 0).value_or(QStringLiteral("NULL"));
    return cells.join(QLatin1Char('|'));
}

PgCluster& pgCluster() {
    static PgCluster cluster;
    static std::string failure;
    if (!failure.empty())
        throw std::runtime_error(failure);
    if (!cluster.running() && std::getenv("TANDEMRY_TEST_NO_CLUSTER"))
        throw std::runtime_error(
            "no PostgreSQL cluster for a case CTest runs on its own: a case on the server needs "
            "its program declared with ENGINES postgresql in tests/CMakeLists.txt, and "
            "\"PostgreSQL\" in its name when the program runs on both engines");
    if (!cluster.running()) {
        try {
            cluster.start();
        } catch (const std::exception& e) {
            failure = e.what();
            throw;
        }
    }
    return cluster;
}

} // namespace tests
