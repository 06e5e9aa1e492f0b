#pragma once
// A recordset over the rows of one statement, opened once and kept for a dialog's life.
//
// Open reads the rows into memory and releases the engine at once, so an open recordset holds no
// lock on the file. Rows added through the recordset are appended and visited by later scans;
// rows deleted through it are gone from them. Every write goes to the file before the call
// returns, and changes exactly the row meant, or nothing and raises ComError. An update or delete
// of a row that another process changed or removed since it was read fails with ComError saying
// so, and the recordset then holds that row as the file now does (or no longer holds it), so that
// the next write works on the fresh row.
#include "data/com_error.h"
#include "data/connection.h"
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A column value read as text, or NULL.
using FieldValue = std::optional<QString>;
// A column value as the UTF-8 bytes the recordset holds, or NULL.
using FieldBytes = std::optional<std::string_view>;

// A text prepared for comparing with held cells mostly without decoding them.
class Utf8Text {
public:
    explicit Utf8Text(const QString& text);
    // True when the cell is not NULL and reads as this text. Other bytes read as another text,
    // unless they are no UTF-8: each bad sequence reads as U+FFFD, which only a text holding
    // U+FFFD can equal.
    bool matches(const FieldBytes& cell) const {
        return cell && ((m_valid && *cell == m_bytes) || (m_replacement && decodedMatches(*cell)));
    }

private:
    bool decodedMatches(std::string_view cell) const;
    friend class Recordset;

    QString m_text;
    std::string m_bytes;
    bool m_valid;       // false: a lone surrogate, whose UTF-8 form would read as another text
    bool m_replacement; // the text holds U+FFFD, which bytes that are no UTF-8 read as
};

class RecordsetReadAhead;

class Recordset {
public:
    Recordset() = default;
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    // Opens on a statement text. "SELECT * FROM <table> [ORDER BY <column> ASC|DESC]" gives an
    // updatable recordset; any other SELECT a read-only one.
    void Open(const QString& sql, Connection& connection);
    void Open(const QString& sql, const ConnectionPtr& connection) {
        Open(sql, *connection.operator->());
    }
    // The same, taking the rows `reads` has read ahead for this statement when it holds them.
    void Open(const QString& sql, const ConnectionPtr& connection, RecordsetReadAhead& reads);
    bool IsOpen() const { return m_open; }

    // BOF: the recordset holds no row. EOF: no current row after the last one.
    bool BOF() const;
    bool IsEOF() const {
        requireOpen();
        return m_pos >= static_cast<long>(m_rows.size());
    }
    void MoveFirst();
    void MoveNext();
    // Moves n rows from the current one.
    void Move(long n);

    // The current row's value of a column (name compared without regard to case).
    FieldValue GetCollect(const QString& field) const;
    // Text of a column, or `fallback` when NULL.
    QString GetCollectText(const QString& field, const QString& fallback = {}) const;

    // For walks over many rows: a column's index looked up once (ComError when there is none),
    // then the current row's value by that index, as text or as the bytes held (valid until the
    // recordset changes).
    int FieldIndex(const QString& field) const;
    FieldValue GetCollect(int column) const;
    // The positions from the first row, in order, of the rows whose column reads as `value`: a
    // walk that wants only those rows may visit just these. They are worked out once and kept
    // while the recordset changes only by rows added through it; the list returned is a copy,
    // so a walk over it may add rows.
    std::vector<long> PositionsOf(int column, const Utf8Text& value);
    // The same, narrowed to the rows whose `groupColumn` reads as `groupValue`. The rows of
    // `value` are grouped by `groupColumn` once and kept as above, so a walk over one group then
    // costs that group's rows, however large the table.
    std::vector<long> PositionsOf(int column, const Utf8Text& value, int groupColumn,
                                  const Utf8Text& groupValue);
    FieldBytes GetBytes(int column) const {
        const Row& row = currentRow();
        requireColumn(column);
        return cell(row, column);
    }

    // AddNew starts a new row; PutCollect sets columns of the new row, or of the current row when
    // no AddNew is pending; Update stores the pending change in the file.
    void AddNew();
    void PutCollect(const QString& field, const QString& value);
    void PutCollect(const QString& field, qint32 value);
    void Update();
    // Deletes the current row from the file at once. Afterwards the position lies between the
    // neighbours: MoveNext reaches the row that followed, Move(n) the n-th row after the gap.
    void Delete();

    // Number of rows held (for tests and the fills that size their lists).
    int RecordCount() const { return static_cast<int>(m_rows.size()); }
    const std::vector<QString>& fieldNames() const { return m_fields; }

    struct PendingValue {
        int column;
        bool isInt;
        QString text;
        qint32 number;
    };

private:
    friend class RecordsetReadAhead;
    // A row is one block of the arena: for each column the end of its text (relative to the
    // first text, the top bit set for NULL), then the texts, UTF-8, one after the other.
    struct Row {
        qint64 rowid = 0;
        const char* data = nullptr;
    };
    // Rows live in large blocks that never move, so a table costs little more than its texts.
    class Arena {
    public:
        char* allocate(size_t size);

    private:
        std::vector<std::unique_ptr<char[]>> m_blocks;
        char* m_next = nullptr;
        size_t m_left = 0;
    };
    FieldBytes cell(const Row& row, int column) const {
        const auto c = static_cast<size_t>(column);
        std::uint32_t mark, begin = 0;
        std::memcpy(&mark, row.data + c * sizeof mark, sizeof mark);
        if (mark & kNullBit)
            return std::nullopt;
        if (c > 0) {
            std::memcpy(&begin, row.data + (c - 1) * sizeof begin, sizeof begin);
            begin &= ~kNullBit;
        }
        const char* text = row.data + m_fields.size() * sizeof(std::uint32_t);
        return std::string_view(text + begin, mark - begin);
    }
    static constexpr std::uint32_t kNullBit = 0x80000000u;
    // Copies the statement's columns [first, count) of the current result row into the arena.
    static Row storeRow(Arena& arena, sqlite3_stmt* st, int first, int count);
    // A statement as it is run: a whole-table one also reads each row's rowid (column 0), by
    // which it writes the row back.
    struct Query {
        QString text;
        QString table; // empty: read-only
        int first = 0; // the first column that is the statement's own
    };
    static Query queryFor(const QString& sql);
    // What an open reads: the columns' names and the rows.
    struct Contents {
        QString table;
        std::vector<QString> fields;
        std::vector<Row> rows;
        Arena arena;
    };
    static Contents read(Connection& connection, const Query& query);
    void adopt(Contents contents, Connection& connection);

    // The checks inline, the raising out of line: walks make these calls for every row.
    void requireOpen() const {
        if (!m_open)
            notOpen();
    }
    const Row& currentRow() const {
        requireOpen();
        if (m_gap || m_pos < 0 || m_pos >= static_cast<long>(m_rows.size()))
            noCurrentRow();
        return m_rows[static_cast<size_t>(m_pos)];
    }
    [[noreturn]] static void notOpen();
    [[noreturn]] static void noCurrentRow();
    [[noreturn]] static void noSuchColumn();
    void requireUpdatable() const;
    void requireClosed() const; // before an Open
    void requireColumn(int column) const {
        if (column < 0 || static_cast<size_t>(column) >= m_fields.size())
            noSuchColumn();
    }
    // The kept positions of a value's rows (see PositionsOf).
    const std::vector<long>& positionsOf(int column, const Utf8Text& value);
    // Keeps the positions and groups of the rows valid across the row just appended.
    void keepPositionsForAppendedRow();
    int columnIndex(const QString& field) const;
    // Writes that change exactly their own row, and the recovery when one did not (another
    // program changed or removed the row since it was read): the current row is read again from
    // the file, or leaves the recordset when the file no longer holds it (false); the position
    // then lies in the gap, as after a Delete.
    bool rereadCurrentRow();
    bool sameCells(const Row& a, const Row& b) const;
    [[noreturn]] void writeMissedItsRow(const Row& held, int changed);
    void requireHeldColumns(sqlite3_stmt* st) const;
    void insertRow(const std::vector<PendingValue>& pending);
    void updateRow(const std::vector<PendingValue>& pending);
    QString unchangedCondition(const Row& row, int firstIndex,
                               std::vector<std::string_view>& texts) const;

    Connection* m_connection = nullptr;
    bool m_open = false;
    QString m_table; // empty: read-only
    std::vector<QString> m_fields;
    std::vector<Row> m_rows;
    Arena m_arena;
    unsigned m_version = 0; // counts the changes of m_rows
    // The rows of one column's value; valid while `version` is m_version.
    struct Positions {
        int column = -1;
        std::optional<Utf8Text> value;
        unsigned version = 0;
        std::vector<long> rows;
    } m_positions;
    // Those rows by the text their group column reads as (as UTF-8); valid as above.
    struct Groups {
        int column = -1, groupColumn = -1;
        std::optional<Utf8Text> value;
        unsigned version = 0;
        std::unordered_map<std::string, std::vector<long>> rows;
    } m_groups;
    long m_pos = 0;
    bool m_gap = false; // the current row was deleted
    bool m_adding = false;
    std::vector<PendingValue> m_pending;
};

using RecordsetPtr = ComPtr<Recordset>;

// Reads the rows of statements ahead, each on a connection of its own to the same file and side
// by side, while the caller goes on; an Open given this object then takes the rows read for its
// statement instead of reading them. A dialog that opens several large tables so waits for the
// largest rather than for each in turn. The rows are those a read at the start would give. An
// Open reads for itself when the read ahead failed, when the connection has changed rows or
// tables since it began or holds a transaction open (whose changes only it sees), or when the
// file was replaced, so that what it reports and finds is what its own read would have. Reads
// not taken are waited for and dropped at the end.
class RecordsetReadAhead {
public:
    RecordsetReadAhead(const ConnectionPtr& connection, const QStringList& statements);
    RecordsetReadAhead(const RecordsetReadAhead&) = delete;
    RecordsetReadAhead& operator=(const RecordsetReadAhead&) = delete;
    ~RecordsetReadAhead();

private:
    friend class Recordset;
    // The rows read for `sql` on `connection`, if they may stand for a read now; each only once.
    std::optional<Recordset::Contents> take(const QString& sql, Connection& connection);

    struct Read {
        QString sql;
        std::future<Recordset::Contents> rows;
    };
    Connection* m_connection = nullptr;
    QString m_file;
    // The connection's changes and the schema's version when the reads began.
    int m_changes = 0, m_schema = 0;
    std::vector<Read> m_reads;
};
