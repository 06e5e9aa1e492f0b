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
#include "data/engine.h"
#include "data/pg_conninfo.h"
#include "data/pg_link.h"
#include "data/pg_result.h"
#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace pg {

// What the user is told when the server, or the pooler in front of it, refused a connection
// because it is full (refusedAsFull): nothing was done, try again, or ask the administrator for
// a pooler; with the server's own reason.
QString serverFullMessage(const QString& reason);

class Session {
public:
    // How long a statement waits for a lock another session holds before failing: the same wait
    // as on a notebook file.
    static constexpr int kLockWaitMs = DatabaseEngine::kBusyWaitMs;
    // How long a call waits for the server's next byte unless the connection says otherwise.
    static constexpr int kAnswerLimitMs = 15000;

    // Called while a call waits on the server, every few tens of milliseconds, with the time the
    // call has waited so far; then once with -1 when that call ends.
    using WaitHook = Link::WaitHook;

    using AfterReconnect = DatabaseEngine::AfterReconnect;

    Session() = default;
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // A server setting, by its name, and its value as SET would give it.
    struct Setting {
        const char* name;
        QByteArray value;
    };

    // Connects. The text exchanged is UTF-8 whatever the string or PGCLIENTENCODING says, and a
    // statement waits at most kLockWaitMs for a lock; `settings` hold for every statement too.
    // None of them is kept in the server's session: they go, in the same round trip, with each
    // statement that begins a transaction (its own, or the BEGIN of one), and hold for that
    // transaction only, so that a pooler in transaction mode (PgBouncer) may run each transaction
    // on another server connection. A server that cannot be reached or refuses the login raises
    // Error with the reason libpq or the server gave.
    void open(const QString& conninfo, const std::vector<Setting>& settings = {});
    // Open: from open() to close(), including while the connection is lost.
    bool isOpen() const { return m_opened; }
    void close();

    void setWaitHook(WaitHook hook) { m_link.setWaitHook(std::move(hook)); }
    // How long a call waits for the server's next byte before it gives the connection up: the
    // tcp_user_timeout the connection string, a service or the environment gives (0: no limit),
    // else kAnswerLimitMs.
    int answerLimitMs() const { return m_link.answerLimitMs(); }

    // Runs exactly one statement (the server refuses more); the values are bound to $1, $2, ...
    // in order. Committed when the call returns, unless the session opened a transaction itself.
    // Never repeated: when the connection is lost, the statement's outcome is unknown.
    Result execute(const QString& sql, const std::vector<Value>& values = {});
    // The same for a statement that only reads: when the connection is lost outside a
    // transaction, it is repeated once on a new connection.
    Result read(const QString& sql, const std::vector<Value>& values = {});

    // Runs statements that do not depend on each other's answers in one round trip (libpq's
    // pipeline mode), in order, each as execute() would run it alone: committed on its own, and
    // with an answer of its own, its result or its failure. When the connection is lost, the
    // outcome of them all is unknown and the call fails as execute() does.
    std::vector<Answer> executeTogether(const std::vector<Statement>& statements);
    // The same for statements that only read: when the connection is lost outside a
    // transaction, they are repeated together once on a new connection, as read() is.
    std::vector<Answer> readTogether(const std::vector<Statement>& statements);
    // The same for writes that do no harm when run twice (a delete by a condition): when the
    // connection is lost outside a transaction, they are repeated together once on a new
    // connection; the program is asked to read its rows again, but has nothing to tell.
    std::vector<Answer> repeatTogether(const std::vector<Statement>& statements);

    // Runs one statement in a read-only transaction that the server cancels after timeoutMs
    // milliseconds: a statement that would write, or runs longer, fails with the server's error.
    // Not for use inside a transaction the caller began: it ends with a COMMIT of its own. A read,
    // repeated as read() is.
    Result executeReadOnly(const QString& sql, const std::vector<Value>& values, int timeoutMs);

    // Runs statements that take no values, such as a schema, in one round trip; in one
    // transaction unless the text itself says otherwise.
    void executeScript(const char* sql);

    // Whether a transaction the caller began is open, and whether a statement in it failed;
    // false while the connection is lost (the server ended the transaction with it).
    bool inTransaction() const;
    bool transactionFailed() const;
    // Ends the caller's transaction that did not commit, on the way out of a failure: never
    // raises, and waits no longer than any call.
    void rollbackQuietly() noexcept;

    // The answers this session has waited for since it was opened: its round trips to the server.
    long long roundTrips() const { return m_link.roundTrips(); }
    // How many connections the session has made: what was read of the server on one (its
    // catalogue) may have changed by the next.
    long long connections() const { return m_link.connections(); }

    // What the reconnections since the last call ask of the program (the strongest of them), and
    // the notice to show for TellAndReread; the first is reset by the call.
    AfterReconnect takeReconnection();
    QString reconnectedNotice() const;

    // The database's encoding ("UTF8" for a notebook) and name, and where the server is (a host
    // name or a socket folder); never the password.
    QString serverEncoding() const;
    QString databaseName() const;
    QString serverHost() const;

    pg_conn* handle() const { return m_link.handle(); } // raises when closed or while lost

    // Makes the connection again when it was lost, or ended while idle: before trusting what was
    // read on it. Raises as a statement would when it cannot be made.
    void makeLive();

private:
    // Repeatable: a write that may be run again, as a read is, when its outcome is unknown.
    enum class Kind { Write, Commit, Read, Repeatable };

    // Makes the connection (dropping any before).
    void connect();
    // Whether no transaction is open on the connection: the next statement begins one.
    bool idle() const;
    // One statement of `kind` with its values, through guarded.
    Result run(Kind kind, const QByteArray& statement, const std::vector<Value>& values);
    std::vector<Answer> runTogether(Kind kind, const std::vector<Statement>& statements);
    // A statement lost in flight that is not repeated (a write, a COMMIT, a statement of a
    // transaction) fails, after the connection is made again when `reconnect`, with a message
    // saying what became of it: nothing stored (`nothingStored`), or unknown.
    [[noreturn]] void failLost(bool nothingStored, const QString& reason, bool reconnect,
                               const char* sqlStateWhenAway);
    // Runs `body` on a live connection: made again first when it was lost or found ended; when it
    // is lost during the call, a read outside a transaction is repeated once on a new one, and
    // anything else fails with a message saying that its outcome is unknown.
    Result guarded(Kind kind, const std::function<Result()>& body);
    void noteReconnection(AfterReconnect after, const QString& reason);

    Link m_link;
    bool m_opened = false;
    // What every connection is made with.
    ConnectionParameters m_parameters;
    AfterReconnect m_after = AfterReconnect::Nothing;
    QString m_lostReason;
};

} // namespace pg
