#include "data/recordset.h"
#include "data/encoding.h"
#include <QRegularExpression>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sqlite3.h>
#include <system_error>

namespace {

// Finalizes a statement on every path out of a scope.
struct Statement {
    sqlite3_stmt* st = nullptr;
    Connection& connection;
    Statement(Connection& c, const QString& sql) : st(c.prepare(sql)), connection(c) {}
    ~Statement() { sqlite3_finalize(st); }
    void bind(int index, const QString& value) {
        const QByteArray utf8 = text::toStorage(value);
        sqlite3_bind_text(st, index, utf8.constData(), static_cast<int>(utf8.size()),
                          SQLITE_TRANSIENT);
    }
    void bind(int index, std::string_view utf8) {
        sqlite3_bind_text(st, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, qint64 value) { sqlite3_bind_int64(st, index, value); }
    // Steps once; true when a row is available.
    bool step() {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE) {
            const ComError error(hr::fromSqlite(rc),
                                 QString::fromUtf8(sqlite3_errmsg(connection.handle())));
            throw error;
        }
        return false;
    }
};

constexpr size_t kArenaBlock = size_t{1} << 20;

const QRegularExpression& wholeTablePattern() {
    static const QRegularExpression pattern(
        QStringLiteral(
            R"(^\s*SELECT\s+\*\s+FROM\s+(\w+)(\s+ORDER\s+BY\s+\w+(\s+(ASC|DESC))?)?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

QString quoted(const QString& identifier) {
    return QLatin1Char('"') + QString(identifier).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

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
[[noreturn]] void tableChanged() {
    throw ComError(hr::NOT_WRITTEN,
                   QStringLiteral("注意：此表的结构已被其他程序修改，请重新启动本程序！"));
}

// Keeps a write of one row only when it changed exactly that one row: the write runs inside a
// savepoint, released when it changed one row and rolled back when it changed none, several or
// failed.
class OneRowWrite {
public:
    explicit OneRowWrite(Connection& connection)
        : m_connection(connection), m_outermost(sqlite3_get_autocommit(connection.handle()) != 0) {
        run("SAVEPOINT one_row_write");
    }
    OneRowWrite(const OneRowWrite&) = delete;
    OneRowWrite& operator=(const OneRowWrite&) = delete;
    ~OneRowWrite() {
        if (m_kept)
            return;
        // A failing rollback leaves nothing better to do here.
        sqlite3* db = m_connection.handle();
        if (m_outermost) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        } else {
            sqlite3_exec(db, "ROLLBACK TO one_row_write", nullptr, nullptr, nullptr);
            sqlite3_exec(db, "RELEASE one_row_write", nullptr, nullptr, nullptr);
        }
    }
    // Keeps the write when it changed exactly one row; returns the number of rows it changed.
    int keepIfOneRow() {
        const int changed = sqlite3_changes(m_connection.handle());
        if (changed == 1) {
            run("RELEASE one_row_write");
            m_kept = true;
        }
        return changed;
    }

private:
    void run(const char* sql) {
        const int rc = sqlite3_exec(m_connection.handle(), sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            m_connection.raise(rc);
    }
    Connection& m_connection;
    bool m_outermost;
    bool m_kept = false;
};

} // namespace

Utf8Text::Utf8Text(const QString& text) : m_text(text) {
    const QByteArray utf8 = text.toUtf8();
    m_bytes.assign(utf8.constData(), static_cast<size_t>(utf8.size()));
    // A lone surrogate becomes U+FFFD on the way, and so would equal a cell it does not equal.
    m_valid = text::fromStorage(utf8.constData(), utf8.size()) == text;
    m_replacement = text.contains(QChar::ReplacementCharacter);
}

bool Utf8Text::decodedMatches(std::string_view cell) const {
    return text::fromStorage(cell.data(), static_cast<qsizetype>(cell.size())) == m_text;
}

char* Recordset::Arena::allocate(size_t size) {
    if (size > m_left) {
        // A row larger than a block gets a block of its own; the current block stays in use.
        if (size > kArenaBlock / 4) {
            m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
            return m_blocks.back().get();
        }
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(kArenaBlock));
        m_next = m_blocks.back().get();
        m_left = kArenaBlock;
    }
    char* p = m_next;
    m_next += size;
    m_left -= size;
    return p;
}

Recordset::Row Recordset::storeRow(Arena& arena, sqlite3_stmt* st, int first, int count) {
    const size_t columns = static_cast<size_t>(count - first);
    struct Cell {
        const char* text;
        size_t size;
        bool null;
    };
    // Rows are narrow; the buffer is kept between calls.
    thread_local std::vector<Cell> cells;
    cells.resize(columns);
    size_t total = columns * sizeof(std::uint32_t);
    for (size_t c = 0; c < columns; ++c) {
        const int column = first + static_cast<int>(c);
        Cell& cell = cells[c];
        cell.text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
        // No text at all is NULL, or (rarely) an empty blob, which reads as an empty text.
        cell.null = !cell.text && sqlite3_column_type(st, column) == SQLITE_NULL;
        cell.size = cell.text ? static_cast<size_t>(sqlite3_column_bytes(st, column)) : 0;
        total += cell.size;
    }
    char* data = arena.allocate(total);
    char* text = data + columns * sizeof(std::uint32_t);
    std::uint32_t end = 0;
    for (size_t c = 0; c < columns; ++c) {
        const Cell& cell = cells[c];
        if (cell.size)
            std::memcpy(text + end, cell.text, cell.size);
        end += static_cast<std::uint32_t>(cell.size);
        const std::uint32_t mark = end | (cell.null ? kNullBit : 0);
        std::memcpy(data + c * sizeof(std::uint32_t), &mark, sizeof mark);
    }
    Row row;
    row.rowid = first ? sqlite3_column_int64(st, 0) : 0;
    row.data = data;
    return row;
}

Recordset::Query Recordset::queryFor(const QString& sql) {
    const auto match = wholeTablePattern().match(sql);
    if (!match.hasMatch())
        return {sql, QString(), 0};
    return {QStringLiteral("SELECT rowid, * FROM ") + quoted(match.captured(1)) + match.captured(2),
            match.captured(1), 1};
}

Recordset::Contents Recordset::read(Connection& connection, const Query& query) {
    Statement st(connection, query.text);
    Contents contents;
    contents.table = query.table;
    const int columns = sqlite3_column_count(st.st);
    for (int c = query.first; c < columns; ++c)
        contents.fields.push_back(QString::fromUtf8(sqlite3_column_name(st.st, c)));
    while (st.step())
        contents.rows.push_back(storeRow(contents.arena, st.st, query.first, columns));
    return contents;
}

void Recordset::Open(const QString& sql, Connection& connection) {
    requireClosed();
    adopt(read(connection, queryFor(sql)), connection);
}

void Recordset::Open(const QString& sql, const ConnectionPtr& connection,
                     RecordsetReadAhead& reads) {
    Connection& c = *connection.operator->();
    requireClosed();
    if (std::optional<Contents> contents = reads.take(sql, c))
        adopt(std::move(*contents), c);
    else
        Open(sql, c);
}

void Recordset::adopt(Contents contents, Connection& connection) {
    m_connection = &connection;
    m_table = std::move(contents.table);
    m_fields = std::move(contents.fields);
    m_rows = std::move(contents.rows);
    m_arena = std::move(contents.arena);
    ++m_version;
    m_pos = 0;
    m_gap = false;
    m_adding = false;
    m_pending.clear();
    m_open = true;
}

namespace {
// The version of the file's tables as the connection sees them; it changes with every change of
// a table's definition, by any connection.
int schemaVersion(const Connection& connection) {
    sqlite3_stmt* st = connection.prepare(QStringLiteral("PRAGMA schema_version"));
    const int version = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    return version;
}

// Whether the connection's own reads may be stood in for by other connections' reads now: it
// holds no transaction open, whose changes only it would see.
bool seesWhatOthersSee(const Connection& connection) {
    return sqlite3_get_autocommit(connection.handle()) != 0;
}
} // namespace

RecordsetReadAhead::RecordsetReadAhead(const ConnectionPtr& connection,
                                       const QStringList& statements) {
    // Whatever keeps a read from starting (no connection, no file, no thread) leaves it to the
    // Open, which then reports what is wrong as its own read does.
    try {
        Connection& c = *connection.operator->();
        m_file = c.fileName();
        if (m_file.isEmpty())
            return; // a database that is no file
        if (!seesWhatOthersSee(c))
            return;
        m_changes = sqlite3_total_changes(c.handle());
        m_schema = schemaVersion(c);
        m_connection = &c;
        for (const QString& sql : statements) {
            auto read = [file = m_file, query = Recordset::queryFor(sql)] {
                Connection own;
                own.Open(file, Connection::Access::ReadOnly);
                return Recordset::read(own, query);
            };
            m_reads.push_back({sql, std::async(std::launch::async, std::move(read))});
        }
    } catch (const ComError&) {
    } catch (const std::system_error&) {
    }
}

RecordsetReadAhead::~RecordsetReadAhead() {
    for (Read& r : m_reads) {
        if (r.rows.valid())
            r.rows.wait();
    }
}

std::optional<Recordset::Contents> RecordsetReadAhead::take(const QString& sql,
                                                            Connection& connection) {
    const auto it = std::find_if(m_reads.begin(), m_reads.end(),
                                 [&](const Read& r) { return r.sql == sql && r.rows.valid(); });
    if (it == m_reads.end() || !m_connection || &connection != m_connection)
        return std::nullopt;
    std::future<Recordset::Contents> rows = std::move(it->rows);
    try {
        Recordset::Contents contents = rows.get();
        // Read from another file than the connection's, or before a change made since.
        if (!connection.fileStillAt(m_file) || !seesWhatOthersSee(connection) ||
            sqlite3_total_changes(connection.handle()) != m_changes ||
            schemaVersion(connection) != m_schema)
            return std::nullopt;
        return contents;
    } catch (...) {
        return std::nullopt; // the connection's own read reports what is wrong
    }
}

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
    if (m_table.isEmpty())
        throw ComError(hr::NOT_UPDATABLE,
                       QStringLiteral("Current Recordset does not support updating."));
}

bool Recordset::BOF() const {
    requireOpen();
    return m_rows.empty();
}

void Recordset::MoveFirst() {
    requireOpen();
    m_pending.clear();
    m_adding = false;
    m_pos = 0;
    m_gap = false;
}

void Recordset::MoveNext() {
    requireOpen();
    m_pending.clear();
    m_adding = false;
    // After a delete the row that followed already sits at the current index.
    if (m_gap) {
        m_gap = false;
        return;
    }
    if (IsEOF())
        noCurrentRow();
    ++m_pos;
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

std::vector<long> Recordset::PositionsOf(int column, const Utf8Text& value) {
    return positionsOf(column, value);
}

const std::vector<long>& Recordset::positionsOf(int column, const Utf8Text& value) {
    requireOpen();
    requireColumn(column);
    Positions& p = m_positions;
    if (p.column != column || p.version != m_version || p.value->m_text != value.m_text) {
        p.rows.clear();
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (value.matches(cell(m_rows[i], column)))
                p.rows.push_back(static_cast<long>(i));
        }
        p.column = column;
        p.value = value;
        p.version = m_version;
    }
    return p.rows;
}

namespace {
// The UTF-8 of the text that held bytes read as: the bytes themselves unless they are no UTF-8,
// whose bad sequences read as U+FFFD. Two cells read as the same text exactly when these match.
std::string readAs(std::string_view bytes) {
    for (const char ch : bytes) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            const QByteArray utf8 =
                text::fromStorage(bytes.data(), static_cast<qsizetype>(bytes.size())).toUtf8();
            return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
        }
    }
    return std::string(bytes);
}
} // namespace

std::vector<long> Recordset::PositionsOf(int column, const Utf8Text& value, int groupColumn,
                                         const Utf8Text& groupValue) {
    const std::vector<long>& positions = positionsOf(column, value);
    requireColumn(groupColumn);
    Groups& g = m_groups;
    if (g.column != column || g.groupColumn != groupColumn || g.version != m_version ||
        g.value->m_text != value.m_text) {
        g.rows.clear();
        for (const long position : positions) {
            if (const FieldBytes group = cell(m_rows[static_cast<size_t>(position)], groupColumn))
                g.rows[readAs(*group)].push_back(position);
        }
        g.column = column;
        g.groupColumn = groupColumn;
        g.value = value;
        g.version = m_version;
    }
    // A text with a lone surrogate is read from no cell.
    if (!groupValue.m_valid)
        return {};
    const auto it = g.rows.find(groupValue.m_bytes);
    return it == g.rows.end() ? std::vector<long>() : it->second;
}

void Recordset::keepPositionsForAppendedRow() {
    const long position = static_cast<long>(m_rows.size()) - 1;
    const Row& row = m_rows.back();
    Positions& p = m_positions;
    if (p.version == m_version) {
        if (p.value->matches(cell(row, p.column)))
            p.rows.push_back(position);
        p.version = m_version + 1;
    }
    Groups& g = m_groups;
    if (g.version == m_version) {
        if (g.value->matches(cell(row, g.column))) {
            if (const FieldBytes group = cell(row, g.groupColumn))
                g.rows[readAs(*group)].push_back(position);
        }
        g.version = m_version + 1;
    }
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

void Recordset::requireHeldColumns(sqlite3_stmt* st) const {
    // The rowid and the columns this recordset read at its open; another shape would not fit the
    // rows held.
    if (sqlite3_column_count(st) != static_cast<int>(m_fields.size()) + 1)
        tableChanged();
}

bool Recordset::rereadCurrentRow() {
    const qint64 rowid = currentRow().rowid;
    Statement st(*m_connection, QStringLiteral("SELECT rowid, * FROM ") + quoted(m_table) +
                                    QStringLiteral(" WHERE rowid = ?1"));
    st.bind(1, rowid);
    const bool found = st.step();
    if (found) {
        requireHeldColumns(st.st);
        m_rows[static_cast<size_t>(m_pos)] =
            storeRow(m_arena, st.st, 1, sqlite3_column_count(st.st));
    } else {
        m_rows.erase(m_rows.begin() + m_pos);
        m_gap = true;
    }
    ++m_version;
    return found;
}

bool Recordset::sameCells(const Row& a, const Row& b) const {
    for (size_t c = 0; c < m_fields.size(); ++c) {
        if (cell(a, static_cast<int>(c)) != cell(b, static_cast<int>(c)))
            return false;
    }
    return true;
}

void Recordset::writeMissedItsRow(const Row& held, int changed) {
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

namespace {
void bindPending(Statement& st, int index, const Recordset::PendingValue& v) {
    if (v.isInt)
        st.bind(index, static_cast<qint64>(v.number));
    else
        st.bind(index, v.text);
}
} // namespace

void Recordset::insertRow(const std::vector<PendingValue>& pending) {
    // OR ABORT: a conflict clause in the file's schema (IGNORE, REPLACE) never drops the row or
    // replaces another one silently; RETURNING gives the row exactly as stored.
    QString sql = QStringLiteral("INSERT OR ABORT INTO ") + quoted(m_table);
    if (pending.empty()) {
        sql += QStringLiteral(" DEFAULT VALUES");
    } else {
        QStringList columns, marks;
        for (size_t i = 0; i < pending.size(); ++i) {
            columns << quoted(m_fields[static_cast<size_t>(pending[i].column)]);
            marks << QStringLiteral("?%1").arg(i + 1);
        }
        sql += QStringLiteral(" (") + columns.join(QLatin1Char(',')) +
               QStringLiteral(") VALUES (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    sql += QStringLiteral(" RETURNING rowid, *");
    std::optional<Row> added;
    {
        OneRowWrite write(*m_connection);
        {
            Statement st(*m_connection, sql);
            for (size_t i = 0; i < pending.size(); ++i)
                bindPending(st, static_cast<int>(i) + 1, pending[i]);
            if (st.step()) {
                requireHeldColumns(st.st);
                added = storeRow(m_arena, st.st, 1, sqlite3_column_count(st.st));
                while (st.step()) {
                }
            }
        }
        if (!added || write.keepIfOneRow() != 1)
            rowNotWritten();
    }
    m_rows.push_back(*added);
    keepPositionsForAppendedRow();
    ++m_version;
    m_pos = static_cast<long>(m_rows.size()) - 1;
    m_gap = false;
}

// The row is written back only while it still holds what this recordset read; otherwise another
// program changed or removed it, and the write fails.
QString Recordset::unchangedCondition(const Row& row, int firstIndex,
                                      std::vector<std::string_view>& texts) const {
    QString where = QStringLiteral(" WHERE rowid = ?%1").arg(firstIndex);
    for (size_t c = 0; c < m_fields.size(); ++c) {
        const QString column = quoted(m_fields[c]);
        const FieldBytes value = cell(row, static_cast<int>(c));
        if (!value) {
            where += QStringLiteral(" AND ") + column + QStringLiteral(" IS NULL");
        } else {
            texts.push_back(*value);
            where += QStringLiteral(" AND CAST(") + column +
                     QStringLiteral(" AS TEXT) = ?%1").arg(firstIndex + qsizetype(texts.size()));
        }
    }
    return where;
}

void Recordset::updateRow(const std::vector<PendingValue>& pending) {
    const Row row = currentRow();
    QStringList sets;
    for (size_t i = 0; i < pending.size(); ++i)
        sets << quoted(m_fields[static_cast<size_t>(pending[i].column)]) +
                    QStringLiteral(" = ?%1").arg(i + 1);
    std::vector<std::string_view> texts;
    const int rowidIndex = static_cast<int>(pending.size()) + 1;
    // OR ABORT: a conflict clause in the file's schema never replaces another row silently.
    const QString sql = QStringLiteral("UPDATE OR ABORT ") + quoted(m_table) +
                        QStringLiteral(" SET ") + sets.join(QLatin1Char(',')) +
                        unchangedCondition(row, rowidIndex, texts);
    int changed = 0;
    {
        OneRowWrite write(*m_connection);
        {
            Statement st(*m_connection, sql);
            for (size_t i = 0; i < pending.size(); ++i)
                bindPending(st, static_cast<int>(i) + 1, pending[i]);
            st.bind(rowidIndex, row.rowid);
            for (size_t i = 0; i < texts.size(); ++i)
                st.bind(rowidIndex + 1 + static_cast<int>(i), texts[i]);
            st.step();
        }
        changed = write.keepIfOneRow();
    }
    if (changed != 1)
        writeMissedItsRow(row, changed);
    if (!rereadCurrentRow())
        rowDeletedByAnother(); // written, and deleted by another program right after
}

void Recordset::Delete() {
    requireUpdatable();
    m_pending.clear();
    m_adding = false;
    const Row row = currentRow();
    std::vector<std::string_view> texts;
    const QString sql =
        QStringLiteral("DELETE FROM ") + quoted(m_table) + unchangedCondition(row, 1, texts);
    int changed = 0;
    {
        OneRowWrite write(*m_connection);
        {
            Statement st(*m_connection, sql);
            st.bind(1, row.rowid);
            for (size_t i = 0; i < texts.size(); ++i)
                st.bind(2 + static_cast<int>(i), texts[i]);
            st.step();
        }
        changed = write.keepIfOneRow();
    }
    if (changed != 1)
        writeMissedItsRow(row, changed);
    m_rows.erase(m_rows.begin() + m_pos);
    ++m_version;
    m_gap = true;
}
