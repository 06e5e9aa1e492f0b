#include "data/pg_session.h"
#include "data/encoding.h"
#include "data/pg_options.h"
#include <QRegularExpression>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <libpq-fe.h>
#include <string>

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

Session::~Session() {
    close();
}

void Session::open(const QString& conninfo) {
    if (m_conn)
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
    std::vector<const char*> keywords, values;
    const std::vector<std::string> given = keywordsGiven(options.get());
    const auto isGiven = [&given](const char* keyword) {
        return std::find(given.begin(), given.end(), keyword) != given.end();
    };
    if (!isGiven("service")) {
        for (const BoundedWait& wait : kBoundedWaits) {
            if (!isGiven(wait.keyword)) {
                keywords.push_back(wait.keyword);
                values.push_back(wait.value);
            }
        }
    }
    keywords.insert(keywords.end(), {"dbname", "client_encoding", nullptr});
    values.insert(values.end(), {utf8.constData(), "UTF8", nullptr});
    PGconn* conn = PQconnectdbParams(keywords.data(), values.data(), 1);
    if (!conn)
        throw Error(QStringLiteral("out of memory"));
    if (PQstatus(conn) != CONNECTION_OK) {
        // The reason, from libpq or the server, names the server and the user but never the
        // password.
        const QString message = trimmed(PQerrorMessage(conn));
        PQfinish(conn);
        throw Error(message);
    }
    // A server's notices would go to standard error; the program shows what matters itself.
    PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
    const QByteArray settings = "SET lock_timeout = " + QByteArray::number(kLockWaitMs);
    PGresult* result = PQexec(conn, settings.constData());
    if (PQresultStatus(result) != PGRES_COMMAND_OK) {
        const Error error = errorOf(result, conn);
        PQclear(result);
        PQfinish(conn);
        throw error;
    }
    PQclear(result);
    m_conn = conn;
}

void Session::close() {
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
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

Result Session::execute(const QString& sql, const std::vector<Value>& values) const {
    PGconn* conn = handle();
    std::vector<QByteArray> texts;
    std::vector<const char*> pointers;
    texts.reserve(values.size());
    pointers.reserve(values.size());
    for (const Value& value : values) {
        if (!value) {
            pointers.push_back(nullptr);
            continue;
        }
        // In text form a value ends at its first NUL, and the server stores none: refuse rather
        // than store a shortened text.
        if (value->contains(QChar(u'\0')))
            throw Error(QStringLiteral("文本含有空字符(U+0000),数据库服务器无法保存。"));
        texts.push_back(text::toStorage(*value));
        pointers.push_back(texts.back().constData());
    }
    PGresult* result =
        PQexecParams(conn, text::toStorage(sql).constData(), static_cast<int>(pointers.size()),
                     nullptr, pointers.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        raise(result);
    return Result(result);
}

Result Session::executeReadOnly(const QString& sql, const std::vector<Value>& values,
                                int timeoutMs) const {
    PGconn* conn = handle();
    // statement_timeout = 0 would mean no limit at all.
    const QByteArray begin = "BEGIN READ ONLY; SET LOCAL statement_timeout = " +
                             QByteArray::number(std::max(1, timeoutMs));
    PGresult* started = PQexec(conn, begin.constData());
    if (PQresultStatus(started) != PGRES_COMMAND_OK) {
        // The BEGIN may have gone through before the SET failed.
        PQclear(PQexec(conn, "ROLLBACK"));
        raise(started);
    }
    PQclear(started);
    Result result;
    try {
        result = execute(sql, values);
    } catch (...) {
        PQclear(PQexec(conn, "ROLLBACK"));
        throw;
    }
    PGresult* ended = PQexec(conn, "COMMIT");
    if (PQresultStatus(ended) != PGRES_COMMAND_OK)
        raise(ended);
    PQclear(ended);
    return result;
}

void Session::executeScript(const char* sql) const {
    PGresult* result = PQexec(handle(), sql);
    if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK)
        raise(result);
    PQclear(result);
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
