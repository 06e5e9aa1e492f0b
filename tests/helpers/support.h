#pragma once
// Shared fixtures: a fresh database in a temporary folder, or on the private PostgreSQL server.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <ostream>

class CLoginDlg;
class CTandemryApp;

// The login's inside, for the tests that need what no control shows: the user a selection picked.
struct LoginDlgAccess {
    static const QString& selectedUser(const CLoginDlg& dlg);
};

namespace support {

class ServerDatabase;

// What a program of the project printed and how it ended (-1: it did not end normally).
struct ToolRun {
    int exitCode = -1;
    QString out, err;
};
// `environment` (this process's by default) with its locale set to `locale` through LANG alone:
// LC_ALL, LC_MESSAGES and LANGUAGE, which would override it, are removed. The programs print in
// the language it names (l10n/terminal.h): "C.UTF-8" for English, "zh_CN.UTF-8" for Chinese.
QProcessEnvironment
inLocale(const QString& locale,
         QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());
// The two locales the terminal texts are checked in.
inline const QString kEnglish = QStringLiteral("C.UTF-8");
inline const QString kChinese = QStringLiteral("zh_CN.UTF-8");

// Runs `program` with `arguments` in `environment` (this process's when empty) until it ends.
ToolRun runTool(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment = {}, int timeoutMs = 120000);

// What app.InitInstance returned, and whether it got as far as running the login dialog, which
// is ended as soon as it runs.
struct StartResult {
    bool initInstance = true;
    bool loginRan = false;
};
StartResult startEndingTheLogin(CTandemryApp& app);

// How inChild runs its child: `prepare` first, in the child only (giving up root, lowering a
// limit); with `seconds`, SIGALRM ends a child still running then, as one that reads an endless
// view would be.
struct Child {
    std::function<void()> prepare = {};
    unsigned seconds = 0; // 0: no bound
};
// Runs `body` in a forked copy of this process (widgets, test mode and all) and returns what it
// reports; "!..." when the child did not end normally. A fork, not a new program, so that the child
// can change what the process may do without touching this one.
QString inChild(const Child& child, const std::function<QString()>& body);

enum class Engine { SQLite, PostgreSQL };
const char* engineName(Engine engine);
inline void PrintTo(Engine engine, std::ostream* os) {
    *os << engineName(engine);
}

// A new, empty notebook: a Book_library.mdb made by tandemry-newdb in a new folder, or a new
// database of the test program's private PostgreSQL cluster (tests/helpers/pg_cluster.h) holding
// the five tables.
class TempDatabase {
public:
    explicit TempDatabase(Engine engine = Engine::SQLite);
    ~TempDatabase();
    Engine engine() const { return m_engine; }
    QString folder() const { return m_dir.path(); }
    // The file (on the file engine).
    QString file() const;
    // What Connection::Open takes: the file, or the database's connection string.
    QString notebook() const;
    // The column a table's rows are known by in the order of entry: the rowid of the file, the
    // key on the server.
    QString rowKey(const QString& table) const;
    // The engine's message for a statement on `table` when the database does not hold it.
    QString missingTableError(const QString& table) const;
    // Runs SQL directly on the database (outside the program's connection) for setting up and
    // checking; several statements may be given. On the server, keys a statement gave rows
    // itself are then skipped by the keys handed out later, as the file's AUTOINCREMENT does.
    void exec(const QString& sql) const;
    // The first column of every row of a query, as text ("NULL" for NULL), joined by "|".
    QString query(const QString& sql) const;

private:
    Engine m_engine;
    QTemporaryDir m_dir;
    std::unique_ptr<ServerDatabase> m_server; // on the server (helpers/server_database.h)
};

} // namespace support

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
