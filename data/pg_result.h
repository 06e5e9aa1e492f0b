#pragma once
// What a PostgreSQL server answers: a statement's rows, or its failure.
#include "data/com_error.h"
#include <QString>
#include <cstdint>
#include <optional>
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

// The SQLSTATEs of the failures that concern the link: the connection was lost during a call,
// and the server could not be reached.
inline constexpr const char* kConnectionLost = sqlstate::kConnectionLost;
inline constexpr const char* kCannotConnect = sqlstate::kCannotConnect;
using ::isConnectionFailure;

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

// A text libpq gives, without its trailing line breaks.
QString trimmed(const char* message);
// The server's reason for a failed result (its message and, when it gave one, the detail), or
// libpq's when the server sent none.
Error errorOf(const pg_result* result, const pg_conn* conn);

} // namespace pg
