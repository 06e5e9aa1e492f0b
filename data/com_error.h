#pragma once
// The one error type of every database operation. The text shown to the user is message().
#include <QString>
#include <cstdint>

class ComError {
public:
    ComError(std::uint32_t resultCode, QString description, QString sqlState = {})
        : m_code(resultCode), m_description(std::move(description)),
          m_sqlState(std::move(sqlState)) {}

    std::uint32_t resultCode() const { return m_code; }
    const QString& description() const { return m_description; }
    // The five-character SQLSTATE a server sent with its failure (e.g. "22012" for a division by
    // zero, "55P03" for a lock wait that ran out); empty for the file engine and for a failure
    // that happened before a server answered.
    const QString& sqlState() const { return m_sqlState; }

    // The description without its trailing line break; without one, "IDispatch error #n" for the
    // dispatch codes 0x80040200..0x8004FFFF, else "Unknown error 0xXXXXXXXX".
    QString message() const;

private:
    std::uint32_t m_code;
    QString m_description;
    QString m_sqlState;
};

// The SQLSTATEs of the failures that concern the link to a server: the connection was lost
// during a call, and the server could not be reached.
namespace sqlstate {
inline constexpr const char* kConnectionLost = "08006";
inline constexpr const char* kCannotConnect = "08001";
} // namespace sqlstate
// Whether a failure is the server's connection lost or out of reach (never for a file).
bool isConnectionFailure(const ComError& error);

// Result codes used by the data layer.
namespace hr {
constexpr std::uint32_t E_POINTER_ = 0x80004003;     // a connection or recordset never created
constexpr std::uint32_t BOF_OR_EOF = 0x800A0BCD;     // no current row
constexpr std::uint32_t ITEM_NOT_FOUND = 0x800A0CC1; // unknown field name
constexpr std::uint32_t NOT_UPDATABLE = 0x800A0CB3;  // the recordset cannot change rows
constexpr std::uint32_t ROW_CHANGED = 0x80040E38;    // optimistic check failed
constexpr std::uint32_t NOT_WRITTEN = 0x80040E21;    // a write did not change just its own row
constexpr std::uint32_t CLOSED = 0x800A0E78;         // operation on a closed object
constexpr std::uint32_t NO_TABLE = 0x80040E37;       // a database without the notebook's tables
constexpr std::uint32_t HELD_ELSEWHERE = 0x80040E39; // a file on a network share, open elsewhere
// SQLite failures: 0x80040E00 | (primary result code), with the engine's message.
constexpr std::uint32_t fromSqlite(int rc) {
    return 0x80040E00u | (static_cast<unsigned>(rc) & 0xFFu);
}
} // namespace hr
