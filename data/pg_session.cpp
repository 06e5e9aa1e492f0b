#include "data/pg_session.h"
#include "data/encoding.h"
#include "data/pg_options.h"
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <libpq-fe.h>
#include <memory>
#include <poll.h>
#include <string>
#include <utility>

namespace pg {
namespace {

QString trimmed(const char* message) {
    QString text = QString::fromUtf8(message ? message : "");
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

// libpq's complaint about a string it cannot parse may quote a piece of that string, which can
// be the password (an invalid percent escape in "user:secret@"). Every quoted piece taken from
// the string is left out.
QString withoutQuotedPieces(const QString& message, const QString& conninfo) {
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    QString text = message;
    qsizetype from = 0;
    QRegularExpressionMatch match;
    while ((match = quoted.match(text, from)).hasMatch()) {
        if (!match.captured(1).isEmpty() && conninfo.contains(match.captured(1))) {
            text.replace(match.capturedStart(), match.capturedLength(), QStringLiteral("\"…\""));
            from = match.capturedStart() + 3;
        } else {
            from = match.capturedEnd();
        }
    }
    return text;
}

// The server's reason for a failed result: its message and, when it gave one, the detail.
Error errorOf(const PGresult* result, const PGconn* conn) {
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    QString message;
    if (primary) {
        message = trimmed(primary);
        if (const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL))
            message += QLatin1Char('\n') + trimmed(detail);
    } else {
        // libpq's own failure (the connection was lost, memory ran out): no server fields.
        message = trimmed(result ? PQresultErrorMessage(result) : PQerrorMessage(conn));
        if (message.isEmpty())
            message = trimmed(PQerrorMessage(conn));
    }
    return Error(message, QString::fromLatin1(state ? state : ""));
}

void ignoreNotice(void*, const char*) {}

// A link that goes silent (a VPN or Wi-Fi dropping without a reset) is given up within about 15 s
// instead of the kernel's quarter of an hour: a connection attempt after 10 s, a request the
// server's side leaves unacknowledged after 10 s, a wait for an answer after 5 s of silence and
// three unanswered probes 2 s apart.
struct BoundedWait {
    const char* keyword;
    const char* value;
};
constexpr BoundedWait kBoundedWaits[] = {
    {"connect_timeout", "10"},    {"keepalives", "1"},       {"keepalives_idle", "5"},
    {"keepalives_interval", "2"}, {"keepalives_count", "3"}, {"tcp_user_timeout", "10000"},
};

// The keywords that the notebook's string (`parsed`, null for a plain database name) or the
// environment (a PG* variable) gives a value.
std::vector<std::string> keywordsGiven(const PQconninfoOption* parsed) {
    std::vector<std::string> given;
    for (const PQconninfoOption* o = parsed; o && o->keyword; ++o)
        if (o->val && *o->val)
            given.emplace_back(o->keyword);
    const Options defaults(PQconndefaults());
    for (const PQconninfoOption* o = defaults.get(); o && o->keyword; ++o)
        if (o->envvar && !qEnvironmentVariableIsEmpty(o->envvar))
            given.emplace_back(o->keyword);
    return given;
}

// A result freed with its owner.
struct ClearResult {
    void operator()(PGresult* result) const { PQclear(result); }
};
using OwnedResult = std::unique_ptr<PGresult, ClearResult>;

} // namespace

bool isConnectionString(QStringView text) {
    return text.startsWith(QLatin1String("postgresql://")) ||
           text.startsWith(QLatin1String("postgres://")) || text.contains(QLatin1Char('='));
}

bool carriesPassword(const QString& conninfo) {
    if (!isConnectionString(conninfo))
        return false;
    char* error = nullptr;
    const Options options(PQconninfoParse(text::toStorage(conninfo).constData(), &error));
    PQfreemem(error);
    for (const PQconninfoOption* o = options.get(); o && o->keyword; ++o)
        if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val)
            return true;
    return false;
}

// ---- Result ----

Result::~Result() {
    PQclear(m_result);
}

Result& Result::operator=(Result&& other) noexcept {
    if (this != &other) {
        PQclear(m_result);
        m_result = other.m_result;
        other.m_result = nullptr;
    }
    return *this;
}

int Result::rows() const {
    return m_result ? PQntuples(m_result) : 0;
}

int Result::columns() const {
    return m_result ? PQnfields(m_result) : 0;
}

QString Result::columnName(int column) const {
    return trimmed(PQfname(m_result, column));
}

bool Result::isNull(int row, int column) const {
    return PQgetisnull(m_result, row, column) != 0;
}

std::string_view Result::bytes(int row, int column) const {
    return {PQgetvalue(m_result, row, column),
            static_cast<std::size_t>(PQgetlength(m_result, row, column))};
}

std::optional<QString> Result::text(int row, int column) const {
    if (isNull(row, column))
        return std::nullopt;
    const std::string_view value = bytes(row, column);
    return text::fromStorage(value.data(), static_cast<qsizetype>(value.size()));
}

qint64 Result::rowsChanged() const {
    if (!m_result)
        return 0;
    // The command tag names the statement: "INSERT 0 1", "UPDATE 3", "DELETE 0", "MERGE 2".
    const QByteArray tag(PQcmdStatus(m_result));
    for (const char* command : {"INSERT ", "UPDATE ", "DELETE ", "MERGE "})
        if (tag.startsWith(command))
            return std::atoll(PQcmdTuples(m_result));
    return 0;
}

// ---- Session ----

namespace {

long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How often a wait hands control to the wait hook.
constexpr int kWaitSliceMs = 50;

// The messages of a lost link, each with libpq's own reason (it names the server) at the end.
QString withReason(const QString& message, const QString& reason) {
    return reason.isEmpty() ? message
                            : message + QStringLiteral("\n（") + reason + QStringLiteral("）");
}
QString cannotConnect(const QString& reason) {
    return withReason(QStringLiteral("连接不上数据库服务器，这次操作没有完成。\n"
                                     "请检查网络，或稍后再试。"),
                      reason);
}
QString lostAfterWriteReconnected(const QString& reason) {
    return withReason(QStringLiteral("与数据库服务器的连接中断了，现已重新连接。\n"
                                     "最后一次修改可能已经保存，也可能没有保存：关闭本提示后，"
                                     "屏幕上的数据将按服务器重新读取，请检查最后一次修改。"),
                      reason);
}
QString lostAfterWriteServerAway(const QString& reason) {
    return withReason(QStringLiteral("与数据库服务器的连接中断了，现在也连接不上服务器。\n"
                                     "最后一次修改可能已经保存，也可能没有保存：连接恢复后，"
                                     "请检查最后一次修改。"),
                      reason);
}

QString transactionLost(const QString& reason) {
    return withReason(QStringLiteral("与数据库服务器的连接中断了，这次操作没有完成，"
                                     "其中的修改都没有保存。\n"
                                     "现已重新连接，关闭本提示后，屏幕上的数据将按服务器"
                                     "重新读取。"),
                      reason);
}
QString transactionLostServerAway(const QString& reason) {
    return withReason(QStringLiteral("与数据库服务器的连接中断了，这次操作没有完成，"
                                     "其中的修改都没有保存。\n"
                                     "现在也连接不上服务器，请检查网络，或稍后再试。"),
                      reason);
}

// Whether a statement ends the transaction by committing it.
bool isCommit(const QByteArray& statement) {
    const QByteArray word = statement.trimmed().toUpper();
    return word == "COMMIT" || word == "COMMIT;" || word == "END" || word == "END;";
}

// Whether an idle connection has been ended by the server or the network: what waits on its
// socket is read (a server says why before it closes, and the close comes after that), without
// waiting for anything more.
bool endedWhileIdle(PGconn* conn) {
    for (int reads = 0; reads < 4; ++reads) {
        pollfd watched{PQsocket(conn), POLLIN, 0};
        if (watched.fd < 0)
            return true;
        if (::poll(&watched, 1, 0) <= 0)
            return false;
        if (!PQconsumeInput(conn) || PQstatus(conn) == CONNECTION_BAD)
            return true;
    }
    return PQstatus(conn) == CONNECTION_BAD;
}

// The value a connection uses for a keyword (the string's, a service's, the environment's or
// libpq's default), empty when none.
QByteArray optionOf(PGconn* conn, const char* keyword) {
    const Options used(PQconninfo(conn));
    for (const PQconninfoOption* o = used.get(); o && o->keyword; ++o)
        if (std::strcmp(o->keyword, keyword) == 0 && o->val)
            return o->val;
    return {};
}

// The text libpq gives for a failed call on a connection, trimmed.
QString connectionReason(const PGconn* conn) {
    return trimmed(conn ? PQerrorMessage(conn) : nullptr);
}

} // namespace

bool isConnectionFailure(const ComError& error) {
    return error.sqlState() == QLatin1String(kConnectionLost) ||
           error.sqlState() == QLatin1String(kCannotConnect);
}

struct Session::Lost {
    QString reason;
    bool silent = false; // the server did not answer within the limit: the link is likely down
};

Session::~Session() {
    close();
}

namespace {
// A field of a password file line: a colon or a backslash in it is escaped.
QString passwordFileField(const char* value) {
    QString field = QString::fromUtf8(value ? value : "");
    field.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    field.replace(QLatin1Char(':'), QLatin1String("\\:"));
    return field;
}
} // namespace

void Session::describeRefusal(PGconn* conn, Error& error) {
    if (PQconnectionNeedsPassword(conn)) {
        // A socket's folder stands as "localhost" in a password file.
        const char* host = PQhost(conn);
        error.passwordLineWanted =
            QStringList{host && host[0] == '/' ? QStringLiteral("localhost")
                                               : passwordFileField(host),
                        passwordFileField(PQport(conn)), passwordFileField(PQdb(conn)),
                        passwordFileField(PQuser(conn))}
                .join(QLatin1Char(':'));
    }
    // libpq's reasons name the certificate (in English, or in its Chinese translation).
    const QByteArray sslmode = optionOf(conn, "sslmode");
    if ((sslmode == "verify-full" || sslmode == "verify-ca") &&
        (error.message().contains(QLatin1String("certificate")) ||
         error.message().contains(QStringLiteral("证书"))))
        error.certificateHost = trimmed(PQhost(conn));
}

void Session::open(const QString& conninfo, const QByteArray& settings) {
    if (m_opened)
        throw ComError(hr::CLOSED,
                       QStringLiteral("Operation is not allowed when the object is open."));
    const QByteArray utf8 = text::toStorage(conninfo);
    Options options;
    if (isConnectionString(conninfo)) {
        char* error = nullptr;
        options.reset(PQconninfoParse(utf8.constData(), &error));
        if (!options) {
            const QString message = error ? trimmed(error) : QStringLiteral("out of memory");
            PQfreemem(error);
            throw Error(withoutQuotedPieces(message, conninfo));
        }
    }
    // The string is expanded in the place of dbname: the bounded waits before it give way to the
    // string's own settings, and are left out where the environment sets them (its variables
    // count only for what no keyword sets) or a service is named (whose file may set them).
    // client_encoding comes after the string, so it wins over whatever the string or the
    // environment says.
    const std::vector<std::string> given = keywordsGiven(options.get());
    const auto isGiven = [&given](const char* keyword) {
        return std::find(given.begin(), given.end(), keyword) != given.end();
    };
    m_keywords.clear();
    m_values.clear();
    const bool ownWaits = !isGiven("service");
    if (ownWaits) {
        for (const BoundedWait& wait : kBoundedWaits) {
            if (!isGiven(wait.keyword)) {
                m_keywords.emplace_back(wait.keyword);
                m_values.emplace_back(wait.value);
            }
        }
    }
    m_keywords.insert(m_keywords.end(), {"dbname", "client_encoding"});
    m_values.insert(m_values.end(), {utf8, "UTF8"});
    m_settings = "SET lock_timeout = " + QByteArray::number(kLockWaitMs);
    if (!settings.isEmpty())
        m_settings += "; " + settings;
    connect();
    m_opened = true;
    m_after = AfterReconnect::Nothing;
    // The answer limit follows a tcp_user_timeout the user gave (in the string, a service or the
    // environment); the one this session adds is the kernel's share of the same bound.
    m_answerLimitMs = kAnswerLimitMs;
    if (!ownWaits || isGiven("tcp_user_timeout")) {
        if (const QByteArray given = optionOf(m_conn, "tcp_user_timeout"); !given.isEmpty())
            m_answerLimitMs = std::max(0, given.toInt());
    }
}

void Session::connect() const {
    drop();
    // What the old connection read of the catalogue may have changed since.
    m_columns.clear();
    m_described.clear();
    std::vector<const char*> keywords, values;
    for (size_t i = 0; i < m_keywords.size(); ++i) {
        keywords.push_back(m_keywords[i].constData());
        values.push_back(m_values[i].constData());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectStartParams(keywords.data(), values.data(), 1);
    if (!conn)
        throw Error(QStringLiteral("out of memory"), QString::fromLatin1(kCannotConnect));
    // libpq's connect_timeout bounds the whole attempt, as a blocking connect would.
    const int seconds = optionOf(conn, "connect_timeout").toInt();
    const int limitMs = seconds > 0 ? std::max(2, seconds) * 1000 : 0;
    const long long started = nowMs();
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    QString failure;
    m_hookCalled = false;
    while (PQstatus(conn) != CONNECTION_BAD && polling != PGRES_POLLING_OK &&
           polling != PGRES_POLLING_FAILED) {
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
        describeRefusal(conn, error);
        PQfinish(conn);
        throw error;
    }
    // A server's notices would go to standard error; the program shows what matters itself.
    PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
    m_conn = conn;
    try {
        exchange([this](PGconn* c) { return PQsendQuery(c, m_settings.constData()); });
    } catch (const Lost& lost) {
        drop();
        throw Error(lost.reason, QString::fromLatin1(kCannotConnect));
    } catch (...) {
        drop();
        throw;
    }
}

void Session::drop() const {
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
}

void Session::close() {
    drop();
    m_opened = false;
    m_keywords.clear();
    m_values.clear();
}

PGconn* Session::handle() const {
    if (!m_conn)
        throw ComError(hr::CLOSED,
                       QStringLiteral("Operation is not allowed when the object is closed."));
    return m_conn;
}

void Session::raise(PGresult* failed) const {
    const Error error = errorOf(failed, m_conn);
    PQclear(failed);
    throw error;
}

bool Session::waitFor(int socket, short events, int limitMs, long long startedMs) const {
    if (socket < 0)
        return true; // libpq reports the broken connection itself
    const long long begun = nowMs();
    for (;;) {
        pollfd watched{socket, events, 0};
        const int ready = ::poll(&watched, 1, kWaitSliceMs);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true; // ready, or a failure libpq will report
        if (limitMs > 0 && nowMs() - begun >= limitMs)
            return false;
        if (m_waitHook) {
            m_hookCalled = true;
            m_waitHook(static_cast<int>(nowMs() - startedMs));
        }
    }
}

Session::WaitEnd::~WaitEnd() {
    if (session.m_hookCalled && session.m_waitHook)
        session.m_waitHook(-1);
    session.m_hookCalled = false;
}

void Session::flushAll(PGconn* conn, long long startedMs) const {
    int flushed;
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

PGresult* Session::nextResult(PGconn* conn, long long startedMs) const {
    while (PQisBusy(conn) && PQstatus(conn) != CONNECTION_BAD) {
        if (!waitFor(PQsocket(conn), POLLIN, m_answerLimitMs, startedMs))
            throw Lost{QStringLiteral("服务器 %1 秒内没有回答").arg(m_answerLimitMs / 1000.0),
                       true};
        if (!PQconsumeInput(conn))
            break; // the result that follows holds the reason
    }
    OwnedResult result(PQgetResult(conn));
    if (PQstatus(conn) == CONNECTION_BAD) {
        const ExecStatusType status = PQresultStatus(result.get());
        QString reason = result && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK
                             ? trimmed(PQresultErrorMessage(result.get()))
                             : QString();
        if (reason.isEmpty())
            reason = connectionReason(conn);
        throw Lost{reason};
    }
    return result.release();
}

PGresult* Session::gather(PGconn* conn, long long startedMs) const {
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

Result Session::exchange(const Sender& send) const {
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
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        raise(result);
    return Result(result);
}

std::vector<Answer> Session::exchangeTogether(const std::vector<Sender>& senders) const {
    PGconn* conn = handle();
    const long long started = nowMs();
    m_hookCalled = false;
    const WaitEnd end{*this};
    // A sync after each statement: each is its own transaction, as if sent alone, and one that
    // fails skips none of the others.
    if (!PQenterPipelineMode(conn))
        throw Error(connectionReason(conn));
    for (const Sender& send : senders) {
        if (!send(conn) || !PQpipelineSync(conn)) {
            if (PQstatus(conn) == CONNECTION_BAD)
                throw Lost{connectionReason(conn)};
            const Error failure(connectionReason(conn));
            drop(); // a half-sent pipeline leaves the connection in no state to go on
            throw failure;
        }
    }
    ++m_roundTrips;
    flushAll(conn, started);
    std::vector<Answer> answers;
    for (size_t i = 0; i < senders.size(); ++i) {
        PGresult* result = gather(conn, started);
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            answers.push_back({Result(result), std::nullopt});
        } else {
            answers.push_back({Result(), errorOf(result, conn)});
            PQclear(result);
        }
        // The sync's own answer follows each statement's.
        const OwnedResult sync(nextResult(conn, started));
        if (PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC)
            throw Lost{QStringLiteral("服务器的回答与请求不相符")};
    }
    if (!PQexitPipelineMode(conn))
        throw Lost{connectionReason(conn)};
    return answers;
}

void Session::noteReconnection(AfterReconnect after, const QString& reason) const {
    if (after > m_after) {
        m_after = after;
        m_lostReason = reason;
    }
}

void Session::makeLive() const {
    if (!m_opened)
        handle(); // raises: closed
    if (m_conn) {
        const bool inTransactionBefore = PQtransactionStatus(m_conn) != PQTRANS_IDLE;
        if (endedWhileIdle(m_conn)) {
            // Ended while idle (the server's idle_session_timeout, a restart, a firewall that cut
            // it, noticed by the keepalives): nothing was in flight, so it is made again; the rows
            // on screen are read again, as the server may have changed meanwhile. A transaction
            // the caller began ended with it, stored nothing, and cannot go on.
            const QString reason = connectionReason(m_conn);
            drop();
            if (inTransactionBefore)
                failLost(true, reason, true, kCannotConnect);
            try {
                connect();
            } catch (const ComError& e) {
                throw Error(cannotConnect(e.description()), QString::fromLatin1(kCannotConnect));
            }
            noteReconnection(AfterReconnect::Reread, reason);
        }
    } else {
        // Lost before, and the user was told: the rows on screen are read again once it is back.
        try {
            connect();
        } catch (const ComError& e) {
            throw Error(cannotConnect(e.description()), QString::fromLatin1(kCannotConnect));
        }
        noteReconnection(AfterReconnect::Reread, QString());
    }
}

Result Session::guarded(Kind kind, const std::function<Result()>& body) const {
    makeLive();
    const bool idleBefore = PQtransactionStatus(m_conn) == PQTRANS_IDLE;
    try {
        return body();
    } catch (const Lost& lost) {
        drop();
        const bool partOfTransaction = !idleBefore && kind != Kind::Commit;
        if ((kind == Kind::Read || kind == Kind::Repeatable) && idleBefore) {
            // A link that went silent is likely down still: rather than wait again for a
            // connection now, the next call tries.
            if (lost.silent)
                throw Error(cannotConnect(lost.reason), QString::fromLatin1(kConnectionLost));
            try {
                connect();
            } catch (const ComError&) {
                throw Error(cannotConnect(lost.reason), QString::fromLatin1(kConnectionLost));
            }
            // A read repeated without a word is told with the rows read again; a repeated write
            // only asks for them, as a connection made again before a statement does.
            noteReconnection(kind == Kind::Read ? AfterReconnect::TellAndReread
                                                : AfterReconnect::Reread,
                             lost.reason);
            try {
                return body();
            } catch (const Lost& again) {
                drop();
                throw Error(cannotConnect(again.reason), QString::fromLatin1(kConnectionLost));
            }
        }
        failLost(partOfTransaction, lost.reason, !lost.silent, kConnectionLost);
    }
}

void Session::failLost(bool nothingStored, const QString& reason, bool reconnect,
                       const char* sqlStateWhenAway) const {
    bool back = false;
    if (reconnect) {
        try {
            connect();
            back = true;
        } catch (const ComError&) {
        }
    }
    if (!back)
        throw Error(nothingStored ? transactionLostServerAway(reason)
                                  : lostAfterWriteServerAway(reason),
                    QString::fromLatin1(sqlStateWhenAway));
    noteReconnection(AfterReconnect::Reread, reason);
    throw Error(nothingStored ? transactionLost(reason) : lostAfterWriteReconnected(reason),
                QString::fromLatin1(kConnectionLost));
}

const std::map<QString, std::vector<TableColumn>>&
Session::columnsOf(const QStringList& tables) const {
    // What was kept is only good for a connection that still stands.
    makeLive();
    QStringList elements;
    for (const QString& table : tables) {
        if (m_described.contains(table))
            continue;
        // An element of an array literal, quoted: the names are the program's own, but a quote or
        // a comma in one must not split it.
        QString element = table;
        element.replace(QLatin1String("\\"), QLatin1String("\\\\"))
            .replace(QLatin1String("\""), QLatin1String("\\\""));
        elements << QLatin1Char('"') + element + QLatin1Char('"');
    }
    if (elements.isEmpty())
        return m_columns;
    const Result columns =
        read(QStringLiteral(
                 "SELECT c.relname::text, a.attname::text, "
                 "a.atttypid IN ('text'::regtype, 'varchar'::regtype), "
                 "coalesce(a.attnum = i.indkey[0] AND "
                 "a.atttypid IN ('int2'::regtype, 'int4'::regtype, 'int8'::regtype), false) "
                 "FROM pg_catalog.pg_class c "
                 "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid "
                 "LEFT JOIN pg_catalog.pg_index i ON "
                 "i.indrelid = c.oid AND i.indisprimary AND i.indnkeyatts = 1 "
                 "WHERE c.relname = ANY ($1::text[]) AND pg_catalog.pg_table_is_visible(c.oid) "
                 "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY c.relname, a.attnum"),
             {QLatin1Char('{') + elements.join(QLatin1Char(',')) + QLatin1Char('}')});
    // A reconnection during the read cleared what was kept; what was read is this connection's.
    for (const QString& table : tables)
        m_described.insert(table);
    for (int row = 0; row < columns.rows(); ++row) {
        m_columns[columns.text(row, 0).value_or(QString())].push_back(
            {columns.text(row, 1).value_or(QString()), columns.bytes(row, 2) == "t",
             columns.bytes(row, 3) == "t"});
    }
    return m_columns;
}

Session::AfterReconnect Session::takeReconnection() const {
    return std::exchange(m_after, AfterReconnect::Nothing);
}

QString Session::reconnectedNotice() const {
    return withReason(QStringLiteral("与数据库服务器的连接中断了，现已重新连接，"
                                     "屏幕上的数据已按服务器重新读取。"),
                      m_lostReason);
}

namespace {
// The values in the text form libpq sends; a value with U+0000 cannot be sent.
struct BoundValues {
    std::vector<QByteArray> texts;
    std::vector<const char*> pointers;
    explicit BoundValues(const std::vector<Value>& values) {
        texts.reserve(values.size());
        pointers.reserve(values.size());
        for (const Value& value : values) {
            if (!value) {
                pointers.push_back(nullptr);
                continue;
            }
            // In text form a value ends at its first NUL, and the server stores none: refuse
            // rather than store a shortened text.
            if (value->contains(QChar(u'\0')))
                throw Error(QStringLiteral("文本含有空字符(U+0000),数据库服务器无法保存。"));
            texts.push_back(text::toStorage(*value));
            pointers.push_back(texts.back().constData());
        }
    }
    // Sends `statement` with these values; valid while both live.
    std::function<int(PGconn*)> sender(const QByteArray& statement) const {
        return [this, &statement](PGconn* conn) {
            return PQsendQueryParams(conn, statement.constData(), static_cast<int>(pointers.size()),
                                     nullptr, pointers.data(), nullptr, nullptr, 0);
        };
    }
};
} // namespace

Result Session::execute(const QString& sql, const std::vector<Value>& values) const {
    const QByteArray statement = text::toStorage(sql);
    return run(isCommit(statement) ? Kind::Commit : Kind::Write, statement, values);
}

Result Session::read(const QString& sql, const std::vector<Value>& values) const {
    return run(Kind::Read, text::toStorage(sql), values);
}

Result Session::run(Kind kind, const QByteArray& statement,
                    const std::vector<Value>& values) const {
    const BoundValues bound(values);
    return guarded(kind, [&] { return exchange(bound.sender(statement)); });
}

std::vector<Answer> Session::runTogether(Kind kind,
                                         const std::vector<Statement>& statements) const {
    std::vector<Answer> answers(statements.size());
    // A statement whose values cannot be sent fails on its own; the others go.
    std::vector<QByteArray> texts;
    std::vector<BoundValues> bound;
    std::vector<size_t> sent;
    texts.reserve(statements.size());
    bound.reserve(statements.size());
    for (size_t i = 0; i < statements.size(); ++i) {
        try {
            bound.emplace_back(statements[i].values);
        } catch (const Error& e) {
            answers[i].failure = e;
            continue;
        }
        texts.push_back(text::toStorage(statements[i].sql));
        sent.push_back(i);
    }
    if (sent.empty())
        return answers;
    std::vector<Sender> senders;
    for (size_t s = 0; s < sent.size(); ++s)
        senders.push_back(bound[s].sender(texts[s]));
    std::vector<Answer> received;
    guarded(kind, [&] {
        received = exchangeTogether(senders);
        return Result();
    });
    for (size_t s = 0; s < sent.size(); ++s)
        answers[sent[s]] = std::move(received[s]);
    return answers;
}

std::vector<Answer> Session::executeTogether(const std::vector<Statement>& statements) const {
    return runTogether(Kind::Write, statements);
}

std::vector<Answer> Session::readTogether(const std::vector<Statement>& statements) const {
    return runTogether(Kind::Read, statements);
}

std::vector<Answer> Session::repeatTogether(const std::vector<Statement>& statements) const {
    return runTogether(Kind::Repeatable, statements);
}

Result Session::executeReadOnly(const QString& sql, const std::vector<Value>& values,
                                int timeoutMs) const {
    // statement_timeout = 0 would mean no limit at all.
    const QString limit =
        QStringLiteral("SET LOCAL statement_timeout = %1").arg(std::max(1, timeoutMs));
    // One round trip for the transaction, its limit, the statement and the end: a COMMIT after a
    // failure ends the transaction rolled back, so nothing is left open whatever fails.
    std::vector<Answer> answers = readTogether({{QStringLiteral("BEGIN READ ONLY"), {}},
                                                {limit, {}},
                                                {sql, values},
                                                {QStringLiteral("COMMIT"), {}}});
    for (Answer& answer : answers) {
        if (answer.failure) {
            rollbackQuietly();
            throw *answer.failure;
        }
    }
    return std::move(answers[2].result);
}

void Session::executeScript(const char* sql) const {
    guarded(Kind::Write,
            [&] { return exchange([sql](PGconn* conn) { return PQsendQuery(conn, sql); }); });
}

bool Session::inTransaction() const {
    return m_conn && PQtransactionStatus(m_conn) != PQTRANS_IDLE &&
           PQtransactionStatus(m_conn) != PQTRANS_UNKNOWN;
}

bool Session::transactionFailed() const {
    return m_conn && PQtransactionStatus(m_conn) == PQTRANS_INERROR;
}

void Session::rollbackQuietly() const noexcept {
    if (!inTransaction())
        return;
    try {
        exchange([](PGconn* conn) { return PQsendQuery(conn, "ROLLBACK"); });
    } catch (const Lost&) {
        drop(); // the server ends the transaction with the connection
    } catch (...) {
    }
}

QString Session::serverEncoding() const {
    return trimmed(PQparameterStatus(handle(), "server_encoding"));
}

QString Session::databaseName() const {
    return trimmed(PQdb(handle()));
}

QString Session::serverHost() const {
    return trimmed(PQhost(handle()));
}

} // namespace pg
