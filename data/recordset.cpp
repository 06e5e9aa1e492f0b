#include "data/recordset.h"
#include "data/encoding.h"
#include <algorithm>

namespace {

[[noreturn]] void noSuchItem() {
    throw ComError(hr::ITEM_NOT_FOUND,
                   QStringLiteral("Item cannot be found in the collection corresponding to the "
                                  "requested name or ordinal."));
}

// What a write that did not change exactly its own row tells the user.
[[noreturn]] void rowChangedByAnother() {
    throw ComError(hr::ROW_CHANGED,
                   QStringLiteral("注意：此记录已被其他用户修改，现已重新读取，请重新操作！"));
}
[[noreturn]] void rowDeletedByAnother() {
    throw ComError(hr::ROW_CHANGED, QStringLiteral("注意：此记录已被其他用户删除！"));
}
[[noreturn]] void rowNotWritten() {
    throw ComError(hr::NOT_WRITTEN,
                   QStringLiteral("注意：数据库没有按要求保存此记录，本次操作没有生效！"));
}

// What one fetch gave: the rows not held yet, and how many rows came, up to which rowid.
struct Fetched {
    std::vector<HeldRow> rows;
    qint64 count = 0;
    qint64 last = 0;
};

RowSource::Sink collect(HeldRows& held, Fetched& fetched) {
    return [&held, &fetched](qint64 rowid, std::span<const FieldBytes> cells) {
        ++fetched.count;
        fetched.last = rowid;
        if (!held.holds(rowid))
            fetched.rows.push_back(held.store(rowid, cells));
    };
}

// A value's key among the values whose rows have been read.
std::string valueKey(int column, const Utf8Text& value) {
    return std::to_string(column) + ':' + std::to_string(value.bytes().size()) + ':' +
           value.bytes();
}

} // namespace

// ---- Opening and reading ------------------------------------------------------------------

void Recordset::Open(const QString& sql, Connection& connection) {
    requireClosed();
    m_source = openRowSource(connection, sql);
    m_connection = &connection;
    m_sql = sql;
    readFirstRows();
}

std::vector<std::optional<ComError>> Recordset::OpenTogether(const std::vector<Opening>& openings,
                                                             Connection& connection) {
    std::vector<std::optional<ComError>> failures(openings.size());
    struct Pending {
        size_t index;
        std::unique_ptr<RowSource> source;
        std::unique_ptr<FirstRows> first;
    };
    std::vector<Pending> pending;
    std::vector<std::pair<RowSource*, RowSource::Fetch>> fetches;
    for (size_t i = 0; i < openings.size(); ++i) {
        Recordset& rs = *openings[i].recordset;
        try {
            rs.requireClosed();
            Pending p{i, openRowSource(connection, openings[i].sql), nullptr};
            p.first = std::make_unique<FirstRows>(*p.source);
            fetches.emplace_back(p.source.get(), rs.firstFetch(*p.first));
            pending.push_back(std::move(p));
        } catch (const ComError& e) {
            failures[i] = e;
        }
    }
    const std::vector<FetchOutcome> outcomes = fetchTogether(connection, fetches);
    for (size_t f = 0; f < pending.size(); ++f) {
        Pending& p = pending[f];
        if (outcomes[f].failure) {
            failures[p.index] = outcomes[f].failure;
            continue;
        }
        Recordset& rs = *openings[p.index].recordset;
        rs.m_source = std::move(p.source);
        rs.m_connection = &connection;
        rs.m_sql = openings[p.index].sql;
        rs.takeFirstRows(*p.first);
    }
    return failures;
}

void Recordset::Requery() {
    requireOpen();
    // A source of its own: the statement's rows, and for a table its columns, as they are now.
    // Until both are read, the rows held before stay.
    std::unique_ptr<RowSource> source = openRowSource(*m_connection, m_sql);
    std::swap(source, m_source);
    try {
        readFirstRows();
    } catch (...) {
        std::swap(source, m_source);
        throw;
    }
}

// The first rows as they are read, before the recordset takes them.
struct Recordset::FirstRows {
    explicit FirstRows(const RowSource& source)
        : fields(source.fields()), rows(fields.size()), inParts(source.inParts()) {}
    std::vector<QString> fields;
    HeldRows rows;
    bool inParts;
    Fetched head;
};

RowSource::Fetch Recordset::firstFetch(FirstRows& first) const {
    if (first.inParts)
        return RowSource::Fetch::range(HeldRows::kNoRow, HeldRows::kAllRows, m_readBlock,
                                       collect(first.rows, first.head));
    return RowSource::Fetch::all(
        [&rows = first.rows](qint64 rowid, std::span<const FieldBytes> cells) {
            rows.append(rows.store(rowid, cells));
        });
}

void Recordset::readFirstRows() {
    FirstRows first(*m_source);
    m_source->fetch(firstFetch(first));
    takeFirstRows(first);
}

void Recordset::takeFirstRows(FirstRows& first) {
    if (first.inParts) {
        first.rows.merge(std::move(first.head.rows));
        first.rows.setCompleteThrough(first.head.count < m_readBlock ? HeldRows::kAllRows
                                                                     : first.head.last);
    }
    m_fields = std::move(first.fields);
    m_rows = std::move(first.rows);
    m_valuesRead.clear();
    ++m_version;
    m_pos = 0;
    m_gap = false;
    m_adding = false;
    m_pending.clear();
    m_open = true;
}

void Recordset::hold(std::vector<HeldRow> fetched) {
    if (fetched.empty())
        return;
    // The current place is kept by the row it is at (or, after a delete, the row it was at).
    const bool atEnd = !m_gap && m_pos >= static_cast<long>(m_rows.size());
    const qint64 current = m_gap || atEnd ? 0 : m_rows[static_cast<size_t>(m_pos)].rowid;
    m_rows.merge(std::move(fetched));
    ++m_version;
    if (m_gap)
        m_pos = static_cast<long>(m_rows.firstAfter(m_gapRowid));
    else if (atEnd)
        m_pos = static_cast<long>(m_rows.size());
    else
        m_pos = static_cast<long>(m_rows.firstAfter(current)) - 1;
}

void Recordset::readBlock() {
    const qint64 through = m_rows.completeThrough();
    Fetched block;
    m_source->fetchRange(through + 1, HeldRows::kAllRows, m_readBlock, collect(m_rows, block));
    hold(std::move(block.rows));
    m_rows.setCompleteThrough(block.count < m_readBlock ? HeldRows::kAllRows : block.last);
}

void Recordset::readThrough(qint64 rowid) {
    Fetched rows;
    m_source->fetchRange(m_rows.completeThrough() + 1, rowid, -1, collect(m_rows, rows));
    hold(std::move(rows.rows));
    m_rows.setCompleteThrough(rowid);
}

void Recordset::readAll() {
    if (m_rows.complete())
        return;
    readThrough(HeldRows::kAllRows);
}

void Recordset::reachRowAfter(qint64 rowid) {
    if (m_rows.completeThrough() < rowid)
        readThrough(rowid);
    for (;;) {
        const size_t next = m_rows.firstAfter(rowid);
        // The next row held is the table's next row when every row is held up to it.
        if (m_rows.complete() ||
            (next < m_rows.size() && m_rows[next].rowid <= m_rows.completeThrough())) {
            m_pos = static_cast<long>(next);
            return;
        }
        readBlock();
    }
}

// A read of a value's rows (and a group's) planned, before it is made.
struct Recordset::RowsRead {
    std::string key; // among m_valuesRead
    const Utf8Text* group = nullptr;
    Fetched fetched;
};

std::optional<Recordset::RowsRead> Recordset::planRowsOf(int column, const Utf8Text& value,
                                                         int groupColumn,
                                                         const Utf8Text* groupValue) const {
    if (m_rows.complete() || !value.valid() || !value.exact())
        return std::nullopt; // all held, no row reads as the value, or all rows are read
    RowsRead read{valueKey(column, value), nullptr, {}};
    if (m_valuesRead.contains(read.key))
        return std::nullopt;
    if (groupValue) {
        if (!groupValue->valid())
            return std::nullopt;
        // A group value with U+FFFD: all of the value's rows, grouped as they are held.
        if (groupValue->exact()) {
            read.group = groupValue;
            read.key += '/' + valueKey(groupColumn, *groupValue);
            if (m_valuesRead.contains(read.key))
                return std::nullopt;
        }
    }
    return read;
}

RowSource::Fetch Recordset::rowsFetch(RowsRead& read, int column, const Utf8Text& value,
                                      int groupColumn) {
    return RowSource::Fetch::matching(column, value, read.group ? groupColumn : -1, read.group,
                                      collect(m_rows, read.fetched));
}

void Recordset::takeRows(RowsRead& read) {
    hold(std::move(read.fetched.rows));
    m_valuesRead.insert(std::move(read.key));
}

void Recordset::readRowsOf(int column, const Utf8Text& value, int groupColumn,
                           const Utf8Text* groupValue) {
    if (m_rows.complete() || !value.valid())
        return; // all held, or no row reads as the value
    // Bytes that are no UTF-8 read as U+FFFD, which no engine compares by bytes: all rows.
    if (!value.exact())
        return readAll();
    std::optional<RowsRead> read = planRowsOf(column, value, groupColumn, groupValue);
    if (!read)
        return;
    if (!m_source->fetch(rowsFetch(*read, column, value, groupColumn)))
        return readAll();
    takeRows(*read);
}

void Recordset::ReadRowsTogether(const std::vector<RowsOf>& reads, Connection& connection) {
    std::vector<std::optional<RowsRead>> planned;
    planned.reserve(reads.size());
    std::vector<std::pair<RowSource*, RowSource::Fetch>> fetches;
    std::vector<size_t> fetched; // the read of each fetch
    for (size_t i = 0; i < reads.size(); ++i) {
        const RowsOf& r = reads[i];
        Recordset& rs = *r.recordset;
        rs.requireOpen();
        planned.push_back(rs.planRowsOf(r.column, r.value, r.groupColumn, &r.groupValue));
        if (!planned.back())
            continue;
        fetches.emplace_back(rs.m_source.get(),
                             rs.rowsFetch(*planned.back(), r.column, r.value, r.groupColumn));
        fetched.push_back(i);
    }
    if (fetches.empty())
        return;
    const std::vector<FetchOutcome> outcomes = fetchTogether(connection, fetches);
    for (size_t f = 0; f < fetches.size(); ++f) {
        // What was not read is read by the walk that asks for it, which reports its failure.
        if (outcomes[f].made && !outcomes[f].failure)
            reads[fetched[f]].recordset->takeRows(*planned[fetched[f]]);
    }
}

bool Recordset::rereadCurrentRow() {
    std::optional<HeldRow> row;
    m_source->fetchRow(currentRow().rowid, storer(row));
    return holdCurrentRowAs(row);
}

RowSource::Sink Recordset::storer(std::optional<HeldRow>& row) {
    return [this, &row](qint64 id, std::span<const FieldBytes> cells) {
        row = m_rows.store(id, cells);
    };
}

bool Recordset::holdCurrentRowAs(const std::optional<HeldRow>& row) {
    const qint64 rowid = currentRow().rowid;
    if (row) {
        m_rows.replace(static_cast<size_t>(m_pos), *row);
    } else {
        m_rows.erase(static_cast<size_t>(m_pos));
        m_gap = true;
        m_gapRowid = rowid;
    }
    ++m_version;
    return row.has_value();
}

bool Recordset::sameCells(const HeldRow& a, const HeldRow& b) const {
    for (size_t c = 0; c < m_fields.size(); ++c) {
        if (m_rows.cell(a, c) != m_rows.cell(b, c))
            return false;
    }
    return true;
}

void Recordset::writeMissedItsRow(const HeldRow& held, int changed) {
    if (changed > 1)
        rowNotWritten(); // rolled back: it would have changed other rows as well
    // Nothing changed: the row no longer holds what this recordset read. The row as the file now
    // holds it takes the place of the one read, so that the next write works on it and the user
    // hears of the change once.
    if (!rereadCurrentRow())
        rowDeletedByAnother();
    if (sameCells(held, currentRow()))
        rowNotWritten(); // the row is as read, yet the file did not take the write
    rowChangedByAnother();
}

// ---- Checks -------------------------------------------------------------------------------

void Recordset::requireClosed() const {
    if (m_open)
        throw ComError(hr::CLOSED,
                       QStringLiteral("Operation is not allowed when the object is open."));
}

void Recordset::notOpen() {
    throw ComError(hr::CLOSED,
                   QStringLiteral("Operation is not allowed when the object is closed."));
}

void Recordset::noCurrentRow() {
    throw ComError(hr::BOF_OR_EOF,
                   QStringLiteral("Either BOF or EOF is True, or the current record has been "
                                  "deleted. Requested operation requires a current record."));
}

void Recordset::noSuchColumn() {
    noSuchItem();
}

void Recordset::requireUpdatable() const {
    requireOpen();
    if (m_source->table().isEmpty())
        throw ComError(hr::NOT_UPDATABLE,
                       QStringLiteral("Current Recordset does not support updating."));
}

// ---- Moving -------------------------------------------------------------------------------

bool Recordset::BOF() {
    requireOpen();
    // Rows deleted through the recordset may have been all it held of a larger table.
    while (m_rows.empty() && !m_rows.complete())
        readBlock();
    return m_rows.empty();
}

void Recordset::MoveFirst() {
    requireOpen();
    m_pending.clear();
    m_adding = false;
    m_gap = false;
    while (!m_rows.complete() && (m_rows.empty() || m_rows[0].rowid > m_rows.completeThrough()))
        readBlock();
    m_pos = 0;
}

void Recordset::MoveNext() {
    requireOpen();
    m_pending.clear();
    m_adding = false;
    // After a delete the row that followed already sits at the current index.
    if (m_gap) {
        m_gap = false;
        if (!m_rows.complete())
            reachRowAfter(m_gapRowid);
        return;
    }
    if (IsEOF())
        noCurrentRow();
    if (m_rows.complete())
        ++m_pos;
    else
        reachRowAfter(m_rows[static_cast<size_t>(m_pos)].rowid);
}

void Recordset::Move(long n) {
    requireOpen();
    m_pending.clear();
    m_adding = false;
    long target = m_pos + n - (m_gap && n > 0 ? 1 : 0);
    if (target < 0 || target > static_cast<long>(m_rows.size()))
        noCurrentRow();
    m_pos = target;
    m_gap = false;
}

// ---- Reading the current row --------------------------------------------------------------

int Recordset::columnIndex(const QString& field) const {
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].compare(field, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    noSuchItem();
}

FieldValue Recordset::GetCollect(const QString& field) const {
    requireOpen();
    return GetCollect(columnIndex(field));
}

int Recordset::FieldIndex(const QString& field) const {
    requireOpen();
    return columnIndex(field);
}

FieldValue Recordset::GetCollect(int column) const {
    const FieldBytes bytes = GetBytes(column);
    if (!bytes)
        return std::nullopt;
    return text::fromStorage(bytes->data(), static_cast<qsizetype>(bytes->size()));
}

QString Recordset::GetCollectText(const QString& field, const QString& fallback) const {
    return GetCollect(field).value_or(fallback);
}

std::vector<FieldBytes> Recordset::cellsOf(const HeldRow& row) const {
    std::vector<FieldBytes> cells;
    cells.reserve(m_fields.size());
    for (size_t c = 0; c < m_fields.size(); ++c)
        cells.push_back(m_rows.cell(row, c));
    return cells;
}

// ---- The rows of a value ------------------------------------------------------------------

std::vector<long> Recordset::PositionsOf(int column, const Utf8Text& value) {
    requireOpen();
    requireColumn(column);
    readRowsOf(column, value, -1, nullptr);
    return positionsOf(column, value);
}

const std::vector<long>& Recordset::positionsOf(int column, const Utf8Text& value) {
    requireOpen();
    requireColumn(column);
    Positions& p = m_positions;
    if (p.column != column || p.version != m_version || p.value->text() != value.text()) {
        p.rows.clear();
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (value.matches(m_rows.cell(m_rows[i], static_cast<size_t>(column))))
                p.rows.push_back(static_cast<long>(i));
        }
        p.column = column;
        p.value = value;
        p.version = m_version;
    }
    return p.rows;
}

std::vector<long> Recordset::PositionsOf(int column, const Utf8Text& value, int groupColumn,
                                         const Utf8Text& groupValue) {
    requireOpen();
    requireColumn(column);
    requireColumn(groupColumn);
    readRowsOf(column, value, groupColumn, &groupValue);
    const std::vector<long>& positions = positionsOf(column, value);
    Groups& g = m_groups;
    if (g.column != column || g.groupColumn != groupColumn || g.version != m_version ||
        g.value->text() != value.text()) {
        g.rows.clear();
        for (const long position : positions) {
            if (const FieldBytes group = m_rows.cell(m_rows[static_cast<size_t>(position)],
                                                     static_cast<size_t>(groupColumn)))
                g.rows[readAs(*group)].push_back(position);
        }
        g.column = column;
        g.groupColumn = groupColumn;
        g.value = value;
        g.version = m_version;
    }
    // A text with a lone surrogate is read from no cell.
    if (!groupValue.valid())
        return {};
    const auto it = g.rows.find(groupValue.bytes());
    return it == g.rows.end() ? std::vector<long>() : it->second;
}

void Recordset::keepPositionsForAppendedRow() {
    const long position = static_cast<long>(m_rows.size()) - 1;
    const HeldRow& row = m_rows.back();
    Positions& p = m_positions;
    if (p.version == m_version) {
        if (p.value->matches(m_rows.cell(row, static_cast<size_t>(p.column))))
            p.rows.push_back(position);
        p.version = m_version + 1;
    }
    Groups& g = m_groups;
    if (g.version == m_version) {
        if (g.value->matches(m_rows.cell(row, static_cast<size_t>(g.column)))) {
            if (const FieldBytes group = m_rows.cell(row, static_cast<size_t>(g.groupColumn)))
                g.rows[readAs(*group)].push_back(position);
        }
        g.version = m_version + 1;
    }
}

// ---- Writing ------------------------------------------------------------------------------

void Recordset::AddNew() {
    requireUpdatable();
    m_pending.clear();
    m_adding = true;
}

void Recordset::PutCollect(const QString& field, const QString& value) {
    requireUpdatable();
    const int column = columnIndex(field);
    if (!m_adding)
        currentRow();
    m_pending.push_back({column, false, value, 0});
}

void Recordset::PutCollect(const QString& field, qint32 value) {
    requireUpdatable();
    const int column = columnIndex(field);
    if (!m_adding)
        currentRow();
    m_pending.push_back({column, true, QString(), value});
}

void Recordset::Update() {
    requireUpdatable();
    // Whatever happens, the pending change is used up: a failed write is not retried later.
    std::vector<PendingValue> pending;
    pending.swap(m_pending);
    const bool adding = m_adding;
    m_adding = false;
    if (adding)
        insertRow(pending);
    else if (!pending.empty())
        updateRow(pending);
}

void Recordset::insertRow(const std::vector<PendingValue>& pending) {
    std::optional<HeldRow> added;
    const int changed = m_source->insert(pending, storer(added));
    if (!added || changed != 1)
        rowNotWritten();
    const HeldRow row = *added;
    // The new row goes in the table's order among the rows held; a table held whole keeps it
    // last, as the rows its walks visit after the others.
    if (m_rows.empty() || row.rowid > m_rows.back().rowid || m_rows.complete()) {
        m_rows.append(row);
        keepPositionsForAppendedRow();
        ++m_version;
        m_pos = static_cast<long>(m_rows.size()) - 1;
    } else {
        m_rows.merge({row});
        ++m_version;
        m_pos = static_cast<long>(m_rows.firstAfter(row.rowid)) - 1;
    }
    m_gap = false;
}

void Recordset::updateRow(const std::vector<PendingValue>& pending) {
    const HeldRow row = currentRow();
    std::optional<HeldRow> stored;
    const int changed = m_source->update(row.rowid, pending, cellsOf(row), storer(stored));
    if (changed != 1)
        writeMissedItsRow(row, changed);
    if (!holdCurrentRowAs(stored))
        rowDeletedByAnother(); // written, and deleted by another program right after
}

void Recordset::Delete() {
    requireUpdatable();
    m_pending.clear();
    m_adding = false;
    const HeldRow row = currentRow();
    const int changed = m_source->remove(row.rowid, cellsOf(row));
    if (changed != 1)
        writeMissedItsRow(row, changed);
    m_rows.erase(static_cast<size_t>(m_pos));
    ++m_version;
    m_gap = true;
    m_gapRowid = row.rowid;
}
