/*
 * Wraps a libpq result in an owner that frees it once, and turns its cells, names and errors into
 * Qt types. Failures are read before the result is freed, because libpq's strings live inside it;
 * QString copies them.
 */
#include "data/pg_result.h"
#include "data/encoding.h"
#include <QByteArray>
#include <cstdlib>
#include <libpq-fe.h>

namespace pg {

QString trimmed(const char* message) {
    QString text = QString::fromUtf8(message ? message : "");
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

// Prefers the server's own fields, which lack the "ERROR:" prefix of the full message. The
// SQLSTATE stays empty when there is none.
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

Result::~Result() {
    PQclear(m_result);
}

// Frees the held result before taking the other's; the self check keeps a self-move from freeing
// what it is about to keep.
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
    // Asked first, since bytes() is empty for NULL and for an empty text alike.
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
    // "UPDATE 3" gives 3 and "INSERT 0 1" gives 1, the last number. The check on the command
    // matters because PQcmdTuples also counts for "SELECT 5", which must give 0 here.
    for (const char* command : {"INSERT ", "UPDATE ", "DELETE ", "MERGE "})
        if (tag.startsWith(command))
            return std::atoll(PQcmdTuples(m_result));
    return 0;
}

} // namespace pg
