/*
 * Drives libpq's asynchronous calls and waits on the socket in short polls, so that a wait can end
 * at a limit and the program's hook can run meanwhile. A lone statement is sent, flushed and read
 * until libpq returns null; one with transaction settings, or several together, go through a
 * pipeline whose answers are read back in the order sent. Error reports a refusal or a failed
 * call, Lost a connection that broke, fell silent or answered out of step. Throwing Lost does not
 * close the connection: the caller has to drop it.
 */
#include "data/pg_link.h"
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <libpq-fe.h>
#include <memory>
#include <poll.h>

namespace pg {
namespace {

// A steady clock, so that a change of the system's time neither shortens nor stretches a limit.
long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How often a wait hands control to the wait hook.
constexpr int kWaitSliceMs = 50;

void ignoreNotice(void*, const char*) {}

// The text libpq gives for a failed call on a connection, trimmed.
QString connectionReason(const PGconn* conn) {
    return trimmed(conn ? PQerrorMessage(conn) : nullptr);
}

// A result freed with its owner.
struct ClearResult {
    void operator()(PGresult* result) const { PQclear(result); }
};
using OwnedResult = std::unique_ptr<PGresult, ClearResult>;

} // namespace

Link::~Link() {
    drop();
}

// Works on a local handle and stores it only after the login succeeded: a failed attempt leaves
// the link without a connection, and handle() then raises.
void Link::connect(const ConnectionParameters& parameters) {
    drop();
    ++m_connections;
    // Parallel arrays that borrow the bytes held by `parameters`, good only while those live.
    std::vector<const char*> keywords, values;
    for (size_t i = 0; i < parameters.keywords.size(); ++i) {
        keywords.push_back(parameters.keywords[i].constData());
        values.push_back(parameters.values[i].constData());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectStartParams(keywords.data(), values.data(), 1);
    if (!conn)
        throw Error(QStringLiteral("out of memory"), QString::fromLatin1(kCannotConnect));
    // libpq's connect_timeout bounds the whole attempt, as a blocking connect would.
    const int seconds = optionOf(conn, "connect_timeout").toInt();
    // connect_timeout=1 gives 2000 ms and 10 gives 10000; zero, a negative or an unreadable number
    // gives 0, which waits without a limit.
    const int limitMs = seconds > 0 ? std::max(2, seconds) * 1000 : 0;
    const long long started = nowMs();
    // libpq wants the first wait to be for writing, before PQconnectPoll has said anything.
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    QString failure;
    m_hookCalled = false;
    while (PQstatus(conn) != CONNECTION_BAD && polling != PGRES_POLLING_OK &&
           polling != PGRES_POLLING_FAILED) {
        // What is left shrinks at each step: of 10000 ms with 9400 spent, 600. At zero or below
        // the wait is skipped, since waitFor would read 0 as "no limit". The socket is asked for
        // anew each time because PQconnectPoll may open another one for the next address.
        const int left = limitMs > 0 ? static_cast<int>(limitMs - (nowMs() - started)) : 0;
        if ((limitMs > 0 && left <= 0) ||
            !waitFor(PQsocket(conn), polling == PGRES_POLLING_READING ? POLLIN : POLLOUT,
                     limitMs > 0 ? left : 0, started)) {
            failure =
                QStringLiteral("connection to server at \"%1\", port %2 failed: timeout expired")
                    .arg(trimmed(PQhost(conn)), trimmed(PQport(conn)));
            break;
        }
        polling = PQconnectPoll(conn);
    }
    if (m_hookCalled && m_waitHook)
        m_waitHook(-1);
    if (failure.isEmpty() && PQstatus(conn) != CONNECTION_OK)
        failure = connectionReason(conn);
    if (!failure.isEmpty()) {
        // The reason, from libpq or the server, names the server and the user but never the
        // password.
        Error error(failure, QString::fromLatin1(kCannotConnect));
        // Has to precede PQfinish, which frees the connection passed here.
        describeRefusal(conn, error);
        PQfinish(conn);
        throw error;
    }
    // A server's notices would go to standard error; the program shows what matters itself.
    PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
    m_conn = conn;
}

void Link::drop() {
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
}

PGconn* Link::handle() const {
    if (!m_conn)
        throw ComError(hr::CLOSED,
                       QStringLiteral("Operation is not allowed when the object is closed."));
    return m_conn;
}

// A server that shuts down may send a last message and then close: the first read takes the
// message, the next meets the end. Hence several reads, but a bounded number, so that a stream of
// input cannot hold the caller here. An idle connection with nothing to read leaves at the first
// poll.
bool Link::endedWhileIdle() const {
    for (int reads = 0; reads < 4; ++reads) {
        pollfd watched{PQsocket(m_conn), POLLIN, 0};
        if (watched.fd < 0)
            return true;
        if (::poll(&watched, 1, 0) <= 0)
            return false;
        if (!PQconsumeInput(m_conn) || PQstatus(m_conn) == CONNECTION_BAD)
            return true;
    }
    return PQstatus(m_conn) == CONNECTION_BAD;
}

QString Link::reason() const {
    return connectionReason(m_conn);
}

// The limit counts from the start of this wait, while the hook is told the time since startedMs,
// the start of the whole call. With a limit of 10000 ms, a server that sends something every 9
// seconds is thus never given up, though the hook sees the time grow past the limit.
bool Link::waitFor(int socket, short events, int limitMs, long long startedMs) {
    if (socket < 0)
        return true; // libpq reports the broken connection itself
    const long long begun = nowMs();
    for (;;) {
        pollfd watched{socket, events, 0};
        const int ready = ::poll(&watched, 1, kWaitSliceMs);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true; // ready, or a failure libpq will report
        // Looked at only after a full slice: a limit of 120 ms ends at about 150.
        if (limitMs > 0 && nowMs() - begun >= limitMs)
            return false;
        if (m_waitHook) {
            m_hookCalled = true;
            m_waitHook(static_cast<int>(nowMs() - startedMs));
        }
    }
}

// A destructor, so that the hook gets its -1 however the call ends, by a return or by a throw. A
// call that never waited a full slice tells the hook nothing.
Link::WaitEnd::~WaitEnd() {
    if (link.m_hookCalled && link.m_waitHook)
        link.m_waitHook(-1);
    link.m_hookCalled = false;
}

void Link::flushAll(PGconn* conn, long long startedMs) {
    int flushed;
    // Waits for reading as well as writing: a server blocked on sending its answers stops taking
    // requests, and both sides would wait forever if the input were not consumed here.
    while ((flushed = PQflush(conn)) == 1) {
        if (!waitFor(PQsocket(conn), POLLIN | POLLOUT, m_answerLimitMs, startedMs))
            throw Lost{QStringLiteral("服务器 %1 秒内没有接收请求").arg(m_answerLimitMs / 1000.0),
                       true};
        if (!PQconsumeInput(conn))
            break;
    }
    if (flushed < 0 || PQstatus(conn) == CONNECTION_BAD)
        throw Lost{connectionReason(conn)};
}

PGresult* Link::nextResult(PGconn* conn, long long startedMs) {
    // PQgetResult blocks while libpq is busy, so it is called only once a whole result is in or
    // the connection is broken.
    while (PQisBusy(conn) && PQstatus(conn) != CONNECTION_BAD) {
        if (!waitFor(PQsocket(conn), POLLIN, m_answerLimitMs, startedMs))
            throw Lost{QStringLiteral("服务器 %1 秒内没有回答").arg(m_answerLimitMs / 1000.0),
                       true};
        if (!PQconsumeInput(conn))
            break; // the result that follows holds the reason
    }
    OwnedResult result(PQgetResult(conn));
    // An error that ends the connection (FATAL, or of the connection's classes: PgBouncer's
    // "query_wait_timeout" is an ERROR of SQLSTATE 08P01) says why the connection is lost, even
    // when it came as the answer of an earlier statement of the pipeline.
    if (PQresultStatus(result.get()) == PGRES_FATAL_ERROR) {
        const char* severity = PQresultErrorField(result.get(), PG_DIAG_SEVERITY_NONLOCALIZED);
        const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
        // By class, "57P01" ends the connection and "57014", a cancelled query, does not.
        const bool ending =
            (severity &&
             (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0)) ||
            (state && (std::strncmp(state, "08", 2) == 0 || std::strncmp(state, "57P", 3) == 0));
        if (ending)
            m_fatal = trimmed(PQresultErrorMessage(result.get()));
    }
    if (PQstatus(conn) == CONNECTION_BAD) {
        const ExecStatusType status = PQresultStatus(result.get());
        // A broken connection's reason is taken from the failed result, else from the connection;
        // the earlier fatal message is put above it unless already contained in it.
        QString reason = result && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK
                             ? trimmed(PQresultErrorMessage(result.get()))
                             : QString();
        if (reason.isEmpty())
            reason = connectionReason(conn);
        if (!m_fatal.isEmpty() && !reason.contains(m_fatal))
            reason = m_fatal + QLatin1Char('\n') + reason;
        throw Lost{reason};
    }
    return result.release();
}

// Reads through to the null even after a failure, since libpq takes no new statement before it and
// a pipeline uses it to part one statement's results from the next. The caller owns what is
// returned, which is null if no result came.
PGresult* Link::gather(PGconn* conn, long long startedMs) {
    OwnedResult last, failure;
    while (OwnedResult result{nextResult(conn, startedMs)}) {
        const ExecStatusType status = PQresultStatus(result.get());
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            last = std::move(result);
        else if (!failure)
            failure = std::move(result);
    }
    return failure ? failure.release() : last.release();
}

Result Link::exchange(const Sender& send, Settings settings) {
    m_fatal.clear();
    // Settings need a second statement in the same round trip, so the call becomes a pipeline of
    // one. Without settings to send it stays a plain exchange.
    if (settings != Settings::None && !m_settings.isEmpty()) {
        std::vector<Answer> answers = exchangeTogether({send}, {settings});
        if (answers.front().failure)
            throw *answers.front().failure;
        return std::move(answers.front().result);
    }
    PGconn* conn = handle();
    const long long started = nowMs();
    m_hookCalled = false;
    const WaitEnd end{*this};
    if (!send(conn)) {
        if (PQstatus(conn) == CONNECTION_BAD)
            throw Lost{connectionReason(conn)};
        throw Error(connectionReason(conn));
    }
    ++m_roundTrips;
    flushAll(conn, started);
    PGresult* result = gather(conn, started);
    const ExecStatusType status = PQresultStatus(result);
    // A null result lands here too: PQresultStatus reads it as a fatal error, and errorOf then
    // takes the connection's message. The error is built before PQclear frees the fields it
    // copies.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const Error error = errorOf(result, conn);
        PQclear(result);
        throw error;
    }
    return Result(result);
}

std::vector<Answer> Link::exchangeTogether(const std::vector<Sender>& senders,
                                           const std::vector<Settings>& settings) {
    m_fatal.clear();
    PGconn* conn = handle();
    // Statements beyond the end of `settings` get none: three senders with {Before} give Before,
    // None, None. The sending and the reading loop both ask this, which keeps their order the
    // same.
    const auto where = [&](size_t i) {
        return i < settings.size() && !m_settings.isEmpty() ? settings[i] : Settings::None;
    };
    const auto sendSettings = [this](PGconn* c) {
        return PQsendQueryParams(c, m_settings.constData(), 0, nullptr, nullptr, nullptr, nullptr,
                                 0);
    };
    const long long started = nowMs();
    m_hookCalled = false;
    const WaitEnd end{*this};
    // A sync after each statement: each is its own transaction, as if sent alone, and one that
    // fails skips none of the others.
    if (!PQenterPipelineMode(conn))
        throw Error(connectionReason(conn));
    for (size_t i = 0; i < senders.size(); ++i) {
        if ((where(i) == Settings::Before && !sendSettings(conn)) || !senders[i](conn) ||
            (where(i) == Settings::After && !sendSettings(conn)) || !PQpipelineSync(conn)) {
            if (PQstatus(conn) == CONNECTION_BAD)
                throw Lost{connectionReason(conn)};
            const Error failure(connectionReason(conn));
            drop(); // a half-sent pipeline leaves the connection in no state to go on
            throw failure;
        }
    }
    // One round trip for the whole batch, however many statements it holds.
    ++m_roundTrips;
    flushAll(conn, started);
    std::vector<Answer> answers;
    // A failure of the settings is the statement's: before it, the statement is not run (its
    // answer is the pipeline's "aborted"); after it, the transaction it began cannot go on.
    const auto settingsFailure = [&]() -> std::optional<Error> {
        const OwnedResult result(gather(conn, started));
        const ExecStatusType status = PQresultStatus(result.get());
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return std::nullopt;
        return errorOf(result.get(), conn);
    };
    // Mirrors the sending order exactly: settings if before, the statement, settings if after,
    // then the sync. A read too many or too few would give each later statement its neighbour's
    // answer.
    for (size_t i = 0; i < senders.size(); ++i) {
        std::optional<Error> before;
        if (where(i) == Settings::Before)
            before = settingsFailure();
        PGresult* result = gather(conn, started);
        const ExecStatusType status = PQresultStatus(result);
        if (before) {
            answers.push_back({Result(), std::move(before)});
            PQclear(result);
        } else if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            answers.push_back({Result(result), std::nullopt});
        } else {
            answers.push_back({Result(), errorOf(result, conn)});
            PQclear(result);
        }
        if (where(i) == Settings::After) {
            if (std::optional<Error> after = settingsFailure(); after && !answers.back().failure) {
                answers.back().failure = std::move(after);
                answers.back().result = Result();
            }
        }
        // The sync's own answer follows each statement's.
        const OwnedResult sync(nextResult(conn, started));
        // Read by nextResult and not by gather: no null follows a sync, so gather would take it
        // for a failure and read on into the next statement's results.
        if (PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC)
            throw Lost{QStringLiteral("服务器的回答与请求不相符")};
    }
    // libpq leaves pipeline mode only when every queued answer has been read, hence after the
    // loop.
    if (!PQexitPipelineMode(conn))
        throw Lost{connectionReason(conn)};
    return answers;
}

} // namespace pg
