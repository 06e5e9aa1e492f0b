#pragma once
// A recordset over the rows of one statement, opened once and kept for a dialog's life.
//
// A recordset opened on a whole table behaves as if it held every row, in the table's order, but
// it reads the rows as its walks reach them: Open reads the first rows (a block), MoveNext reads
// on where the rows held end, and PositionsOf reads the rows of the value it is asked for. Rows
// once read are kept as read. A table that fits in the first block is read whole at the open, as
// is every statement whose order is not that of the rowid. No read holds the engine beyond its
// call, so an open recordset holds no lock on the file.
//
// Positions count the rows held: the places PositionsOf gives, Move between them and
// RecordCount agree, and a walk by MoveNext from the first row meets every row of the table, so
// that afterwards every place is the row's place in the table.
//
// Rows added through the recordset are held and visited by later walks; rows deleted through it
// are gone from them. Every write goes to the file before the call returns, and changes exactly
// the row meant, or nothing and raises ComError. An update or delete of a row that another
// process changed or removed since it was read fails with ComError saying so, and the recordset
// then holds that row as the file now does (or no longer holds it), so that the next write works
// on the fresh row.
#include "data/com_error.h"
#include "data/connection.h"
#include "data/held_rows.h"
#include "data/row_source.h"
#include "data/utf8_text.h"
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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
    bool IsOpen() const { return m_open; }
    // Opens several recordsets, each on its statement as Open would; on a server their first
    // reads go together, in one round trip. Each failure is the recordset's own: the ComError of
    // each that did not open, in order. A connection lost on the way raises.
    struct Opening {
        Recordset* recordset;
        QString sql;
    };
    static std::vector<std::optional<ComError>> OpenTogether(const std::vector<Opening>& openings,
                                                             Connection& connection);
    // Reads ahead, for several recordsets on `connection` at once, the rows that their
    // PositionsOf(column, value, groupColumn, groupValue) would read; on a server in one round
    // trip. A read that fails is left to that PositionsOf, which makes it again and raises; a
    // connection lost on the way raises here.
    struct RowsOf {
        Recordset* recordset;
        int column;
        Utf8Text value;
        int groupColumn;
        Utf8Text groupValue;
    };
    static void ReadRowsTogether(const std::vector<RowsOf>& reads, Connection& connection);
    // Reads the rows again as the database now holds them, as a new Open of the same statement
    // would; the rows held before are let go and the position is at the first row.
    void Requery();
    // The number of rows read at a time where a walk goes past the rows held (and at the open);
    // set before Open.
    void SetReadBlock(int rows) { m_readBlock = rows > 0 ? rows : 1; }
    static constexpr int kReadBlock = 1024;

    // BOF: the recordset holds no row. EOF: no current row after the last one.
    bool BOF();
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
    // costs that group's rows, however large the table; only that group's rows are read.
    std::vector<long> PositionsOf(int column, const Utf8Text& value, int groupColumn,
                                  const Utf8Text& groupValue);
    FieldBytes GetBytes(int column) const {
        const HeldRow& row = currentRow();
        requireColumn(column);
        return m_rows.cell(row, static_cast<size_t>(column));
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

    // Number of rows held (for tests and the walks that end after the last one).
    int RecordCount() const { return static_cast<int>(m_rows.size()); }
    const std::vector<QString>& fieldNames() const { return m_fields; }

private:
    // The checks inline, the raising out of line: walks make these calls for every row.
    void requireOpen() const {
        if (!m_open)
            notOpen();
    }
    const HeldRow& currentRow() const {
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
    int columnIndex(const QString& field) const;
    std::vector<FieldBytes> cellsOf(const HeldRow& row) const;

    // Reading rows: fetched rows not held yet are put in their places, the current row kept.
    void hold(std::vector<HeldRow> fetched);
    RowSource::Sink collector(std::vector<HeldRow>& fetched);
    // Reads on from the rows every row is held through: one block, or through `rowid`.
    void readBlock();
    void readThrough(qint64 rowid);
    void readAll();
    // Makes the current row the table's first row after `rowid`, reading up to it.
    void reachRowAfter(qint64 rowid);
    // Makes sure every row reading as `value` (and `groupValue`) is held.
    void readRowsOf(int column, const Utf8Text& value, int groupColumn, const Utf8Text* groupValue);
    // Writes that change exactly their own row, and the recovery when one did not (another
    // program changed or removed the row since it was read): the current row is read again from
    // the file, or leaves the recordset when the file no longer holds it (false); the position
    // then lies in the gap, as after a Delete.
    bool rereadCurrentRow();
    // The current row held as `row` (a row the engine handed back), or let go when there is none.
    bool holdCurrentRowAs(const std::optional<HeldRow>& row);
    // A sink that stores the one row it receives in `row`.
    RowSource::Sink storer(std::optional<HeldRow>& row);
    bool sameCells(const HeldRow& a, const HeldRow& b) const;
    [[noreturn]] void writeMissedItsRow(const HeldRow& held, int changed);

    // The kept positions of a value's rows (see PositionsOf).
    const std::vector<long>& positionsOf(int column, const Utf8Text& value);
    // Keeps the positions and groups of the rows valid across the row just appended.
    void keepPositionsForAppendedRow();
    void insertRow(const std::vector<PendingValue>& pending);
    void updateRow(const std::vector<PendingValue>& pending);

    // Forgets the rows held and reads the first ones from m_source, as an Open does: the fetch
    // of the first rows, then the rows taken as the recordset's.
    struct FirstRows;
    void readFirstRows();
    RowSource::Fetch firstFetch(FirstRows& first) const;
    void takeFirstRows(FirstRows& first);
    // A read of a value's rows (readRowsOf), in three steps: planned (nothing when no read is
    // needed), fetched, and the rows held.
    struct RowsRead;
    std::optional<RowsRead> planRowsOf(int column, const Utf8Text& value, int groupColumn,
                                       const Utf8Text* groupValue) const;
    RowSource::Fetch rowsFetch(RowsRead& read, int column, const Utf8Text& value, int groupColumn);
    void takeRows(RowsRead& read);

    std::unique_ptr<RowSource> m_source;
    Connection* m_connection = nullptr;
    QString m_sql;
    bool m_open = false;
    int m_readBlock = kReadBlock;
    std::vector<QString> m_fields;
    HeldRows m_rows;
    unsigned m_version = 0; // counts the changes of m_rows
    // The values (and groups) whose rows have all been read; see readRowsOf.
    std::unordered_set<std::string> m_valuesRead;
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
    bool m_gap = false;    // the current row was deleted
    qint64 m_gapRowid = 0; // and had this rowid
    bool m_adding = false;
    std::vector<PendingValue> m_pending;
};

using RecordsetPtr = ComPtr<Recordset>;
