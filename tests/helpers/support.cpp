/*
 * Gives tests one way to work with a throwaway database on either engine, and runs code or tools
 * in separate processes. A TempDatabase settles on its engine once, in the constructor; from then
 * on a set m_server sends exec and query to the server's session, and otherwise they open the
 * SQLite file afresh for each call. The process helpers turn what happened in a child into plain
 * values the test can compare, so a crash there does not end the test program.
 */
#include "helpers/support.h"
#include "app/app.h"
#include "data/catalogue.h"
#include "helpers/server_database.h"
#include "login/login_dialog.h"
#include "ui/dialog.h"
#include "ui/testing.h"
#include <QProcess>
#include <cstdio>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// The reference points into the dialog, so it must not outlive dlg.
const QString& LoginDlgAccess::selectedUser(const CLoginDlg& dlg) {
    return dlg.m_strSelectedUser;
}

namespace support {

const char* engineName(Engine engine) {
    return engine == Engine::SQLite ? "SQLite" : "PostgreSQL";
}

TempDatabase::TempDatabase(Engine engine) : m_engine(engine) {
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder");
    if (engine == Engine::PostgreSQL) {
        m_server = newServerDatabase();
        return;
    }
    const int rc = QProcess::execute(QStringLiteral(TANDEMRY_NEWDB), {m_dir.path()});
    if (rc != 0)
        throw std::runtime_error("tandemry-newdb failed");
}

TempDatabase::~TempDatabase() = default;

QString TempDatabase::file() const {
    return m_dir.filePath(QStringLiteral("Book_library.mdb"));
}

QString TempDatabase::notebook() const {
    return m_server ? m_server->conninfo() : file();
}

// The name is lowercased to match the catalogue's folded names; a table the catalogue lacks, such
// as one a test created, gets the general server key.
QString TempDatabase::rowKey(const QString& table) const {
    if (m_engine == Engine::SQLite)
        return QStringLiteral("rowid");
    const QString lower = table.toLower();
    for (const catalogue::Table& t : catalogue::kTables)
        if (lower == QLatin1String(t.folded))
            return QString::fromLatin1(t.serverKey());
    return QString::fromLatin1(catalogue::kServerRowKey);
}

// PostgreSQL folds unquoted names to lower case before it reports them, while SQLite repeats the
// name as written.
QString TempDatabase::missingTableError(const QString& table) const {
    if (m_engine == Engine::PostgreSQL)
        return QStringLiteral("relation \"%1\" does not exist").arg(table.toLower());
    return QStringLiteral("no such table: %1").arg(table);
}

namespace {
struct Db {
    sqlite3* db = nullptr;
    explicit Db(const QString& file) {
        // Without SQLITE_OPEN_CREATE a missing file is an error here instead of a new, empty
        // database.
        if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error("cannot open test database");
        // Waits up to 5 s for a lock held by another connection, such as the program under test.
        sqlite3_busy_timeout(db, 5000);
    }
    ~Db() { sqlite3_close(db); }
};
} // namespace

void TempDatabase::exec(const QString& sql) const {
    if (m_server) {
        m_server->exec(sql);
        return;
    }
    Db d(file());
    char* error = nullptr;
    if (sqlite3_exec(d.db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied first, because sqlite3_free releases the text.
        std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error("SQL failed: " + message + " in " + sql.toStdString());
    }
}

// On SQLite, rows whose first column holds 1, NULL and 3 give "1|NULL|3"; no rows give an empty
// string.
QString TempDatabase::query(const QString& sql) const {
    if (m_server)
        return m_server->query(sql);
    Db d(file());
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(d.db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error("bad query: " + sql.toStdString());
    QStringList out;
    while (sqlite3_step(st) == SQLITE_ROW) {
        if (sqlite3_column_type(st, 0) == SQLITE_NULL)
            out << QStringLiteral("NULL");
        else
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    return out.join(QLatin1Char('|'));
}

StartResult startEndingTheLogin(CTandemryApp& app) {
    StartResult result;
    // Registered before InitInstance, which runs the login modally and returns only after it has
    // ended.
    ui::testing::onNextModal([&result](ui::Dialog& login) {
        result.loginRan = true;
        login.EndDialog(ui::IDOK);
    });
    result.initInstance = app.InitInstance();
    return result;
}

// Forks, runs the body in the child and brings its text back through a pipe. Failures of the
// helper itself come back as text starting with "!".
QString inChild(const Child& child, const std::function<QString()>& body) {
    int fds[2];
    if (::pipe(fds) != 0)
        return QStringLiteral("!no pipe");
    // Output still buffered at the fork would be copied into the child and could be written twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return QStringLiteral("!no fork");
    }
    if (pid == 0) {
        ::close(fds[0]);
        // SIGALRM ends a child that hangs, which also closes the pipe and frees the waiting
        // parent. Set before prepare, so that its time counts too.
        if (child.seconds > 0)
            ::alarm(child.seconds);
        if (child.prepare)
            child.prepare();
        const QByteArray report = body().toUtf8();
        // write may take only part of a long report, so the rest is sent from where it stopped.
        for (qsizetype done = 0; done < report.size();) {
            const ssize_t n = ::write(fds[1], report.constData() + done,
                                      static_cast<size_t>(report.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        std::_Exit(0); // nothing of the parent's (temporary folders, the test log) is cleaned up
    }
    ::close(fds[1]);
    QByteArray report;
    char buffer[4096];
    // Read to the end before waitpid: a child with a report larger than the pipe holds would block
    // in write and never exit.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The number is the raw wait status: a child killed by signal 9 shows 9, one that exits with 3
    // shows 768.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("!child ended with status %1; report: ").arg(status) +
               QString::fromUtf8(report);
    return QString::fromUtf8(report);
}

QProcessEnvironment inLocale(const QString& locale, QProcessEnvironment environment) {
    // These take precedence over LANG for messages, so one left set would defeat the locale asked
    // for.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LANG"), locale);
    return environment;
}

ToolRun runTool(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment, int timeoutMs) {
    QProcess tool;
    // An empty environment means the tool inherits this process's own.
    if (!environment.isEmpty())
        tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    EXPECT_TRUE(tool.waitForFinished(timeoutMs)) << program.toStdString();
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            QString::fromUtf8(tool.readAllStandardOutput()),
            QString::fromUtf8(tool.readAllStandardError())};
}

} // namespace support
