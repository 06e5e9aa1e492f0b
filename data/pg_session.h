#pragma once
// A session with a PostgreSQL server through libpq: the server-side engine of a notebook.
//
// The session is opened by a connection string exactly as libpq reads it (a postgresql:// or
// postgres:// URI, or key/value pairs such as "service=team"), with libpq's own conventions for
// everything the string leaves out (~/.pgpass, PGSERVICEFILE, the PG* variables). Every statement
// runs on its own and is committed when the call returns; values are always bound as parameters
// in text form, never spliced into the statement. Every failure raises pg::Error, whose text is
// the server's (or libpq's) reason and never holds the password.
#include "data/com_error.h"
#include "data/connection.h"
#include <QString>
#include <QStringView>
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

class Session {
public:
    // How long a statement waits for a lock another session holds before failing: the same wait
    // as on a notebook file.
    static constexpr int kLockWaitMs = Connection::kBusyWaitMs;

    Session() = default;
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Connects. The text exchanged is UTF-8 whatever the string or PGCLIENTENCODING says, and a
    // statement waits at most kLockWaitMs for a lock. A server that cannot be reached or refuses
    // the login raises Error with the reason libpq or the server gave.
    void open(const QString& conninfo);
    bool isOpen() const { return m_conn != nullptr; }
    void close();

    // Runs exactly one statement (the server refuses more); the values are bound to $1, $2, ...
    // in order. Committed when the call returns, unless the session opened a transaction itself.
    Result execute(const QString& sql, const std::vector<Value>& values = {}) const;

    // Runs one statement in a read-only transaction that the server cancels after timeoutMs
    // milliseconds: a statement that would write, or runs longer, fails with the server's error.
    // Not for use inside a transaction the caller began: it ends with a COMMIT of its own.
    Result executeReadOnly(const QString& sql, const std::vector<Value>& values,
                           int timeoutMs) const;

    // Runs statements that take no values, such as a schema, in one round trip; in one
    // transaction unless the text itself says otherwise.
    void executeScript(const char* sql) const;

    // The database's encoding ("UTF8" for a notebook) and name, and where the server is (a host
    // name or a socket folder); never the password.
    QString serverEncoding() const;
    QString databaseName() const;
    QString serverHost() const;

    pg_conn* handle() const; // raises when closed

private:
    [[noreturn]] void raise(pg_result* failed) const;

    pg_conn* m_conn = nullptr;
};

} // namespace pg
