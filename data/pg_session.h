#pragma once
// A session with a PostgreSQL server through libpq: the server-side engine of a notebook.
//
// The session is opened by a connection string exactly as libpq reads it (a postgresql:// or
// postgres:// URI, or key/value pairs such as "service=team"), with libpq's own conventions for
// everything the string leaves out (~/.pgpass, PGSERVICEFILE, the PG* variables). Every statement
// runs on its own and is committed when the call returns; values are always bound as parameters
// in text form, never spliced into the statement. Every failure raises pg::Error, whose text is
// the server's (or libpq's) reason and never holds the password.
//
// The server is across a network that may fail. No call waits on it without a bound: a call
// gives the connection up when the server sends nothing for answerLimitMs(), and a wait hook lets
// the program keep its window alive meanwhile. A connection that is lost (a server restart, a
// reset or silent link, a connection the server or a firewall ended while idle) is made again
// with the same string and settings: a read is then repeated on the new connection, while a
// statement that may have written is never repeated (its outcome is unknown) and fails with a
// message saying so. A connection found ended before a statement was sent is made again first.
#include "data/com_error.h"
#include "data/connection.h"
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace pg {

// The result code of every server failure: a provider's "unspecified error"; the description
// is what tells the user what went wrong.
inline constexpr std::uint32_t kServerError = 0x80004005u;

// A failure reported by the server or by libpq, with the SQLSTATE the server sent (sqlState()).
class Error : public ComError {
public:
    explicit Error(QString message, QString sqlState = {})
        : ComError(kServerError, std::move(message), std::move(sqlState)) {}

    // What leads to the fix when a connection could not be made or used; empty when it does not
    // apply. The server asked for a password that none of libpq's places gave: the line a
    // password file needs, "host:port:database:user" (the password itself to follow).
    QString passwordLineWanted;
    // The server's certificate was refused under sslmode=verify-ca or verify-full: the host
    // connected to, which the certificate must name.
    QString certificateHost;
    // A notebook with members that the connecting role may not read: the role, and the members'
    // group that admits it.
    QString outsiderRole;
    QString membersGroup;
};

// libpq's own rule for telling a connection string from a plain name: a postgresql:// or
// postgres:// URI, or a text holding "=".
bool isConnectionString(QStringView text);

// Whether a connection string names a password (password=..., or user:password@ in a URI). A
// string libpq cannot parse counts as carrying none; opening it fails anyway.
bool carriesPassword(const QString& conninfo);

// A bound value: a text, or NULL.
using Value = std::optional<QString>;

// The rows a statement returned and the number of rows it changed. Move-only; it owns libpq's
// result.
class Result {
public:
    Result() = default;
    explicit Result(pg_result* result) : m_result(result) {}
    ~Result();
    Result(Result&& other) noexcept : m_result(other.m_result) { other.m_result = nullptr; }
    Result& operator=(Result&& other) noexcept;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    int rows() const;
    int columns() const;
    // The column's name as the server reports it: unquoted names are lower case there.
    QString columnName(int column) const;
    bool isNull(int row, int column) const;
    // The value's UTF-8 text; empty for NULL (tell the two apart with isNull). Valid while this
    // result lives.
    std::string_view bytes(int row, int column) const;
    // The value as text, or nullopt for NULL.
    std::optional<QString> text(int row, int column) const;
    // Rows inserted, updated or deleted by the statement; 0 for any other statement.
    qint64 rowsChanged() const;

private:
    pg_result* m_result = nullptr;
};

// The SQLSTATEs of the failures that concern the link: the connection was lost during a call,
// and the server could not be reached.
inline constexpr const char* kConnectionLost = "08006";
inline constexpr const char* kCannotConnect = "08001";
bool isConnectionFailure(const ComError& error);

// A statement and its values, for the calls that send several together.
struct Statement {
    QString sql;
    std::vector<Value> values;
};

// What became of one statement of several sent together: its result, or its failure.
struct Answer {
    Result result;
    std::optional<Error> failure;
};

// One column of a table as the server's catalogue describes it.
struct TableColumn {
    QString name;
    bool textual;    // text or varchar: "=" compares its texts
    bool primaryKey; // the table's primary key, of one integer column
};

class Session {
public:
    // How long a statement waits for a lock another session holds before failing: the same wait
    // as on a notebook file.
    static constexpr int kLockWaitMs = Connection::kBusyWaitMs;
    // How long a call waits for the server's next byte unless the connection says otherwise.
    static constexpr int kAnswerLimitMs = 15000;

    // Called while a call waits on the server, every few tens of milliseconds, with the time the
    // call has waited so far; then once with -1 when that call ends.
    using WaitHook = Connection::WaitHook;

    using AfterReconnect = Connection::AfterReconnect;

    Session() = default;
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Connects. The text exchanged is UTF-8 whatever the string or PGCLIENTENCODING says, and a
    // statement waits at most kLockWaitMs for a lock; `settings` (statements without values) run
    // after that on this connection and on every one made again. A server that cannot be reached
    // or refuses the login raises Error with the reason libpq or the server gave.
    void open(const QString& conninfo, const QByteArray& settings = {});
    // Open: from open() to close(), including while the connection is lost.
    bool isOpen() const { return m_opened; }
    void close();

    void setWaitHook(WaitHook hook) { m_waitHook = std::move(hook); }
    // How long a call waits for the server's next byte before it gives the connection up: the
    // tcp_user_timeout the connection string, a service or the environment gives (0: no limit),
    // else kAnswerLimitMs.
    int answerLimitMs() const { return m_answerLimitMs; }

    // Runs exactly one statement (the server refuses more); the values are bound to $1, $2, ...
    // in order. Committed when the call returns, unless the session opened a transaction itself.
    // Never repeated: when the connection is lost, the statement's outcome is unknown.
    Result execute(const QString& sql, const std::vector<Value>& values = {}) const;
    // The same for a statement that only reads: when the connection is lost outside a
    // transaction, it is repeated once on a new connection.
    Result read(const QString& sql, const std::vector<Value>& values = {}) const;

    // Runs statements that do not depend on each other's answers in one round trip (libpq's
    // pipeline mode), in order, each as execute() would run it alone: committed on its own, and
    // with an answer of its own, its result or its failure. When the connection is lost, the
    // outcome of them all is unknown and the call fails as execute() does.
    std::vector<Answer> executeTogether(const std::vector<Statement>& statements) const;
    // The same for statements that only read: when the connection is lost outside a
    // transaction, they are repeated together once on a new connection, as read() is.
    std::vector<Answer> readTogether(const std::vector<Statement>& statements) const;
    // The same for writes that do no harm when run twice (a delete by a condition): when the
    // connection is lost outside a transaction, they are repeated together once on a new
    // connection; the program is asked to read its rows again, but has nothing to tell.
    std::vector<Answer> repeatTogether(const std::vector<Statement>& statements) const;

    // Runs one statement in a read-only transaction that the server cancels after timeoutMs
    // milliseconds: a statement that would write, or runs longer, fails with the server's error.
    // Not for use inside a transaction the caller began: it ends with a COMMIT of its own. A read,
    // repeated as read() is.
    Result executeReadOnly(const QString& sql, const std::vector<Value>& values,
                           int timeoutMs) const;

    // Runs statements that take no values, such as a schema, in one round trip; in one
    // transaction unless the text itself says otherwise.
    void executeScript(const char* sql) const;

    // Whether a transaction the caller began is open, and whether a statement in it failed;
    // false while the connection is lost (the server ended the transaction with it).
    bool inTransaction() const;
    bool transactionFailed() const;
    // Ends the caller's transaction that did not commit, on the way out of a failure: never
    // raises, and waits no longer than any call.
    void rollbackQuietly() const noexcept;

    // The columns, in their order, of the tables named as the server keeps their names (found
    // through the search path, as an unqualified name is). Read for every table named that was
    // not asked for before, in one statement, and kept until the connection is made again; a
    // table the server does not have is left out of the map.
    const std::map<QString, std::vector<TableColumn>>& columnsOf(const QStringList& tables) const;

    // The answers this session has waited for since it was opened: its round trips to the server.
    long long roundTrips() const { return m_roundTrips; }

    // What the reconnections since the last call ask of the program (the strongest of them), and
    // the notice to show for TellAndReread; both are reset by the call.
    AfterReconnect takeReconnection() const;
    QString reconnectedNotice() const;

    // The database's encoding ("UTF8" for a notebook) and name, and where the server is (a host
    // name or a socket folder); never the password.
    QString serverEncoding() const;
    QString databaseName() const;
    QString serverHost() const;

    pg_conn* handle() const; // raises when closed or while the connection is lost

private:
    // Repeatable: a write that may be run again, as a read is, when its outcome is unknown.
    enum class Kind { Write, Commit, Read, Repeatable };
    struct Lost; // thrown inside the session when the connection is lost during a call

    [[noreturn]] void raise(pg_result* failed) const;
    // What a connection that could not be made asks of the user, beside libpq's reason.
    static void describeRefusal(pg_conn* conn, Error& error);
    // Makes the connection (dropping any before) and runs the settings on it.
    void connect() const;
    void drop() const;
    // Makes the connection again when it was lost, or ended while idle (see guarded).
    void makeLive() const;
    // One statement of `kind` with its values, through guarded.
    Result run(Kind kind, const QByteArray& statement, const std::vector<Value>& values) const;
    // A statement lost in flight that is not repeated (a write, a COMMIT, a statement of a
    // transaction) fails, after the connection is made again when `reconnect`, with a message
    // saying what became of it: nothing stored (`nothingStored`), or unknown.
    [[noreturn]] void failLost(bool nothingStored, const QString& reason, bool reconnect,
                               const char* sqlStateWhenAway) const;
    // Runs `body` on a live connection: made again first when it was lost or found ended; when it
    // is lost during the call, a read outside a transaction is repeated once on a new one, and
    // anything else fails with a message saying that its outcome is unknown.
    Result guarded(Kind kind, const std::function<Result()>& body) const;
    // Sends with `send` and gathers the answers, within the answer limit: the last result, or the
    // first failure (raised). Throws Lost when the connection is lost.
    using Sender = std::function<int(pg_conn*)>;
    Result exchange(const Sender& send) const;
    // Sends with each sender in one pipeline, each statement followed by a sync, and gathers
    // each one's answer.
    std::vector<Answer> exchangeTogether(const std::vector<Sender>& senders) const;
    std::vector<Answer> runTogether(Kind kind, const std::vector<Statement>& statements) const;
    // Sends what libpq holds back, within the answer limit.
    void flushAll(pg_conn* conn, long long startedMs) const;
    // The next result of the statement in flight, within the answer limit: null after its last.
    pg_result* nextResult(pg_conn* conn, long long startedMs) const;
    // Every result of the statement in flight: the last, or the first failure.
    pg_result* gather(pg_conn* conn, long long startedMs) const;
    // Tells the wait hook that a call's wait ended, if it was told that the call waited.
    struct WaitEnd {
        const Session& session;
        ~WaitEnd();
    };
    // Waits for the socket to be ready for `events`; false when limitMs passed first (0: none).
    bool waitFor(int socket, short events, int limitMs, long long startedMs) const;
    void noteReconnection(AfterReconnect after, const QString& reason) const;

    mutable pg_conn* m_conn = nullptr;
    bool m_opened = false;
    // The keywords and values every connection is made with, and the settings run on it.
    std::vector<QByteArray> m_keywords, m_values;
    QByteArray m_settings;
    int m_answerLimitMs = kAnswerLimitMs;
    WaitHook m_waitHook;
    mutable bool m_hookCalled = false;
    mutable AfterReconnect m_after = AfterReconnect::Nothing;
    // The catalogue as read on this connection (columnsOf), and the tables asked for.
    mutable std::map<QString, std::vector<TableColumn>> m_columns;
    mutable std::set<QString> m_described;
    mutable long long m_roundTrips = 0;
    mutable QString m_lostReason;
};

} // namespace pg
