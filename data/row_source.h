#pragma once
// Where a recordset's rows come from: one statement on one engine. The recordset asks for the
// rows it is about to visit; the source runs the statements that fetch them and writes rows back.
//
// A source opened on a whole table ("SELECT * FROM <table> [ORDER BY <column>]") knows each row
// by its rowid: the file's rowid, or on a server the table's key, which grows in the order of
// entry as the rowid does. When the table's order is the order of the rowid, its rows can be
// fetched in parts: a stretch of rowids, or those that hold a value. Otherwise only all at once.
#include "data/com_error.h"
#include "data/utf8_text.h"
#include <QRegularExpression>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class Connection;

// A value PutCollect gave a column, waiting for Update.
struct PendingValue {
    int column;
    bool isInt;
    QString text;
    qint32 number;
};

class RowSource {
public:
    // Receives each row fetched, in order; the cells are valid during the call only.
    using Sink = std::function<void(qint64 rowid, std::span<const FieldBytes> cells)>;

    virtual ~RowSource() = default;

    // The statement's columns; the table written back to (empty: read-only); whether the rows
    // can be fetched in parts, in the order of their rowid.
    virtual const std::vector<QString>& fields() const = 0;
    virtual const QString& table() const = 0;
    virtual bool inParts() const = 0;

    // Every row, in the statement's order.
    virtual void fetchAll(const Sink& sink) = 0;
    // In parts: the rows whose rowid is at least `from` and at most `through`, in the order of
    // their rowid, the first `limit` of them (a negative limit: all).
    virtual void fetchRange(qint64 from, qint64 through, qint64 limit, const Sink& sink) = 0;
    // In parts: rows among which are all those whose `column` reads as `value` and, when
    // `groupValue` is given, whose `groupColumn` reads as it (others may come too). Both texts
    // are exact(). False, with nothing fetched, when the engine cannot select them by value.
    virtual bool fetchMatching(int column, const Utf8Text& value, int groupColumn,
                               const Utf8Text* groupValue, const Sink& sink) = 0;
    // A fetch of the three kinds above, described, so that the fetches of several sources can be
    // made together (fetchTogether).
    struct Fetch {
        enum class Kind { All, Range, Matching } kind = Kind::All;
        qint64 from = 0, through = 0, limit = -1; // Range
        int column = -1, groupColumn = -1;        // Matching
        const Utf8Text* value = nullptr;
        const Utf8Text* groupValue = nullptr;
        Sink sink;

        static Fetch all(Sink sink) {
            return {Kind::All, 0, 0, -1, -1, -1, nullptr, nullptr, std::move(sink)};
        }
        static Fetch range(qint64 from, qint64 through, qint64 limit, Sink sink) {
            return {Kind::Range, from, through, limit, -1, -1, nullptr, nullptr, std::move(sink)};
        }
        static Fetch matching(int column, const Utf8Text& value, int groupColumn,
                              const Utf8Text* groupValue, Sink sink) {
            return {Kind::Matching, 0, 0, -1, column, groupColumn, &value, groupValue,
                    std::move(sink)};
        }
    };
    // Makes the fetch as its call above would: false for a Matching fetch the engine cannot make.
    bool fetch(const Fetch& fetch);

    // One row by its rowid; false when the table no longer holds it.
    virtual bool fetchRow(qint64 rowid, const Sink& sink) = 0;

    // Writes, each one statement committed before it returns, and kept only when it changed
    // exactly one row (otherwise undone). A row is updated or deleted only while it still holds
    // the cells given (those the recordset read). Each returns the number of rows the statement
    // changed. An insert, and an update that changed its row, hand the row as stored to the sink
    // (an update hands nothing when another process deleted the row right after it).
    virtual int insert(const std::vector<PendingValue>& values, const Sink& stored) = 0;
    virtual int update(qint64 rowid, const std::vector<PendingValue>& values,
                       std::span<const FieldBytes> held, const Sink& stored) = 0;
    virtual int remove(qint64 rowid, std::span<const FieldBytes> held) = 0;
};

// What became of one of the fetches made together: whether it was made (RowSource::fetch's
// answer), or its failure.
struct FetchOutcome {
    bool made = false;
    std::optional<ComError> failure;
};
// Makes each source's fetch, in order, as RowSource::fetch would, each failing on its own; on a
// server the fetches that send a statement go together, in one round trip. Every source reads
// through `connection`. A connection lost on the way raises, as one fetch would.
std::vector<FetchOutcome>
fetchTogether(Connection& connection,
              std::span<const std::pair<RowSource*, RowSource::Fetch>> fetches);

// The source of `sql` on the connection's engine; raises ComError when the statement cannot run.
std::unique_ptr<RowSource> openRowSource(Connection& connection, const QString& sql);

// "SELECT * FROM <table> [ORDER BY <column> [ASC|DESC]]": captures the table (1), the order
// column (3) and the direction (5).
const QRegularExpression& wholeTablePattern();
