#pragma once
// The connection to a PostgreSQL server as a link that may fail: it is made, used and dropped
// here, and no call waits on it without a bound. A call gives the connection up when the server
// sends nothing for the answer limit; meanwhile a wait hook lets the program keep its window
// alive. What to do when the link is lost is the session's business (data/pg_session.h).
#include "data/pg_conninfo.h"
#include "data/pg_result.h"
#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace pg {

class Link {
public:
    // Thrown when the connection is lost during a call.
    struct Lost {
        QString reason;
        bool silent = false; // the server did not answer within the limit: the link is likely down
    };
    // Called while a call waits on the server, every few tens of milliseconds, with the time the
    // call has waited so far; then once with -1 when that call ends.
    using WaitHook = std::function<void(int elapsedMs)>;
    // Sends a statement on the connection: libpq's answer (0 when it could not send).
    using Sender = std::function<int(pg_conn*)>;
    // Where the transaction's settings (setTransactionSettings) go beside a statement, before the
    // same sync: none (inside a transaction already open), before the statement (one that runs
    // in the transaction the settings begin), or after it (a BEGIN, whose transaction modes must
    // come before any query of the transaction).
    enum class Settings { None, Before, After };

    Link() = default;
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Makes the connection (dropping any before), within libpq's connect_timeout; nothing is
    // sent on it yet. A server that cannot be reached or refuses the login raises Error
    // (kCannotConnect) with the reason libpq or the server gave, and what leads to its fix.
    void connect(const ConnectionParameters& parameters);
    void drop();
    // The connection; null while there is none. handle() raises instead.
    pg_conn* get() const { return m_conn; }
    pg_conn* handle() const;
    // Whether the idle connection has been ended by the server or the network: what waits on its
    // socket is read, without waiting for anything more.
    bool endedWhileIdle() const;
    // The text libpq gives for the last failed call on the connection.
    QString reason() const;

    // One statement without values that makes the settings hold for the transaction it runs
    // in (set_config(..., true)): nothing is kept in the server's session between
    // transactions, so that a pooler may hand each transaction to another server process.
    void setTransactionSettings(QByteArray statement) { m_settings = std::move(statement); }
    const QByteArray& transactionSettings() const { return m_settings; }

    // Sends with `send` and gathers the answers, within the answer limit: the last result, or
    // the first failure (raised). Throws Lost when the connection is lost. With `settings`, the
    // transaction's settings go in the same round trip, in one pipeline with the statement (which
    // is then sent by the extended protocol).
    Result exchange(const Sender& send, Settings settings = Settings::None);
    // Sends with each sender in one pipeline, each statement followed by a sync, and gathers
    // each one's answer; `settings` (none: no settings) says where the transaction's settings go
    // beside each statement, a failure of theirs being that statement's answer.
    std::vector<Answer> exchangeTogether(const std::vector<Sender>& senders,
                                         const std::vector<Settings>& settings = {});

    void setWaitHook(WaitHook hook) { m_waitHook = std::move(hook); }
    // How long a call waits for the server's next byte before it gives the connection up (0: no
    // limit).
    int answerLimitMs() const { return m_answerLimitMs; }
    void setAnswerLimitMs(int limitMs) { m_answerLimitMs = limitMs; }

    // The answers waited for since the link was made: its round trips to the server.
    long long roundTrips() const { return m_roundTrips; }
    // How many connections have been made: what was read on one may not hold on the next.
    long long connections() const { return m_connections; }

private:
    // Sends what libpq holds back, within the answer limit.
    void flushAll(pg_conn* conn, long long startedMs);
    // The next result of the statement in flight, within the answer limit: null after its last.
    pg_result* nextResult(pg_conn* conn, long long startedMs);
    // Every result of the statement in flight: the last, or the first failure.
    pg_result* gather(pg_conn* conn, long long startedMs);
    // Waits for the socket to be ready for `events`; false when limitMs passed first (0: none).
    bool waitFor(int socket, short events, int limitMs, long long startedMs);
    // Tells the wait hook that a call's wait ended, if it was told that the call waited.
    struct WaitEnd {
        Link& link;
        ~WaitEnd();
    };

    pg_conn* m_conn = nullptr;
    QByteArray m_settings;
    QString m_fatal; // the FATAL error of the call in progress, if one came
    WaitHook m_waitHook;
    bool m_hookCalled = false;
    int m_answerLimitMs = 0;
    long long m_roundTrips = 0;
    long long m_connections = 0;
};

} // namespace pg
