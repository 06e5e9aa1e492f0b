#pragma once
// A recordset over the rows of one statement, opened once and kept for a dialog's life.
//
// Open reads the rows into memory and releases the engine at once, so an open recordset holds no
// lock on the file. Rows added through the recordset are appended and visited by later scans;
// rows deleted through it are gone from them. Every write goes to the file before the call
// returns, and an update or delete of a row that another process changed or removed since it was
// read fails with ComError instead of succeeding silently.
#include "data/com_error.h"
#include "data/connection.h"
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// A column value read as text, or NULL.
using FieldValue = std::optional<QString>;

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

    // BOF: the recordset holds no row. EOF: no current row after the last one.
    bool BOF() const;
    bool IsEOF() const;
    void MoveFirst();
    void MoveNext();
    // Moves n rows from the current one.
    void Move(long n);

    // The current row's value of a column (name compared without regard to case).
    FieldValue GetCollect(const QString& field) const;
    // Text of a column, or `fallback` when NULL.
    QString GetCollectText(const QString& field, const QString& fallback = {}) const;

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
    struct Row {
        qint64 rowid = 0;
        std::vector<FieldValue> values;
    };

    void requireOpen() const;
    void requireUpdatable() const;
    const Row& currentRow() const;
    int columnIndex(const QString& field) const;
    Row readRow(qint64 rowid) const;
    void insertRow(const std::vector<PendingValue>& pending);
    void updateRow(const std::vector<PendingValue>& pending);
    QString unchangedCondition(const Row& row, int firstIndex, QStringList& texts) const;

    Connection* m_connection = nullptr;
    bool m_open = false;
    QString m_table; // empty: read-only
    std::vector<QString> m_fields;
    std::vector<Row> m_rows;
    long m_pos = 0;
    bool m_gap = false; // the current row was deleted
    bool m_adding = false;
    std::vector<PendingValue> m_pending;
};

using RecordsetPtr = ComPtr<Recordset>;
