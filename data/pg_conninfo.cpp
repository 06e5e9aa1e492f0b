#include "data/pg_conninfo.h"
#include "data/encoding.h"
#include "data/pg_options.h"
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <libpq-fe.h>
#include <string>

namespace pg {
namespace {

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

// A field of a password file line: a colon or a backslash in it is escaped.
QString passwordFileField(const char* value) {
    QString field = QString::fromUtf8(value ? value : "");
    field.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    field.replace(QLatin1Char(':'), QLatin1String("\\:"));
    return field;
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

ConnectionParameters connectionParameters(const QString& conninfo) {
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
    ConnectionParameters parameters;
    const bool ownWaits = !isGiven("service");
    if (ownWaits) {
        for (const BoundedWait& wait : kBoundedWaits) {
            if (!isGiven(wait.keyword)) {
                parameters.keywords.emplace_back(wait.keyword);
                parameters.values.emplace_back(wait.value);
            }
        }
    }
    parameters.keywords.insert(parameters.keywords.end(), {"dbname", "client_encoding"});
    parameters.values.insert(parameters.values.end(), {utf8, "UTF8"});
    parameters.answerLimitGiven = !ownWaits || isGiven("tcp_user_timeout");
    return parameters;
}

QByteArray optionOf(PGconn* conn, const char* keyword) {
    const Options used(PQconninfo(conn));
    for (const PQconninfoOption* o = used.get(); o && o->keyword; ++o)
        if (std::strcmp(o->keyword, keyword) == 0 && o->val)
            return o->val;
    return {};
}

void describeRefusal(PGconn* conn, Error& error) {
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

bool refusedAsFull(const QString& reason) {
    static const char16_t* const kFull[] = {
        u"sorry, too many clients already",
        u"对不起, 已经有太多的客户",
        u"remaining connection slots are reserved",
        u"已保留的连接位置",
        u"too many connections for",
        u"的连接太多了",
        u"no more connections allowed (max_client_conn)",
        u"query_wait_timeout",
    };
    for (const char16_t* text : kFull)
        if (reason.contains(QStringView(text)))
            return true;
    return false;
}

} // namespace pg
