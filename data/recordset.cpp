#include "data/recordset.h"
#include "data/encoding.h"
#include <QRegularExpression>
#include <sqlite3.h>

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
    FieldValue value(int column) const {
        if (sqlite3_column_type(st, column) == SQLITE_NULL)
            return std::nullopt;
        const auto* utf8 = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
        return QString::fromUtf8(utf8, sqlite3_column_bytes(st, column));
    }
};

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

[[noreturn]] void noCurrentRow() {
    throw ComError(hr::BOF_OR_EOF,
                   QStringLiteral("Either BOF or EOF is True, or the current record has been "
                                  "deleted. Requested operation requires a current record."));
}

[[noreturn]] void rowChanged() {
    throw ComError(hr::ROW_CHANGED,
                   QStringLiteral("Row cannot be located for updating. Some values may have been "
                                  "changed since it was last read."));
}

} // namespace

void Recordset::Open(const QString& sql, Connection& connection) {
    if (m_open)
        throw ComError(hr::CLOSED,
                       QStringLiteral("Operation is not allowed when the object is open."));
    const auto match = wholeTablePattern().match(sql);
    // A whole-table recordset also reads each row's rowid, by which it writes the row back.
    const QString query = match.hasMatch() ? QStringLiteral("SELECT rowid, * FROM ") +
                                                 quoted(match.captured(1)) + match.captured(2)
                                           : sql;
    const int first = match.hasMatch() ? 1 : 0;
    Statement st(connection, query);
    std::vector<QString> fields;
    const int columns = sqlite3_column_count(st.st);
    for (int c = first; c < columns; ++c)
        fields.push_back(QString::fromUtf8(sqlite3_column_name(st.st, c)));
    std::vector<Row> rows;
    while (st.step()) {
        Row row;
        row.rowid = first ? sqlite3_column_int64(st.st, 0) : 0;
        row.values.reserve(fields.size());
        for (int c = first; c < columns; ++c)
            row.values.push_back(st.value(c));
        rows.push_back(std::move(row));
    }
    m_connection = &connection;
    m_table = match.hasMatch() ? match.captured(1) : QString();
    m_fields = std::move(fields);
    m_rows = std::move(rows);
    m_pos = 0;
    m_gap = false;
    m_adding = false;
    m_pending.clear();
    m_open = true;
}

void Recordset::requireOpen() const {
    if (!m_open)
        throw ComError(hr::CLOSED,
                       QStringLiteral("Operation is not allowed when the object is closed."));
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

bool Recordset::IsEOF() const {
    requireOpen();
    return m_pos >= static_cast<long>(m_rows.size());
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

const Recordset::Row& Recordset::currentRow() const {
    requireOpen();
    if (m_gap || m_pos < 0 || m_pos >= static_cast<long>(m_rows.size()))
        noCurrentRow();
    return m_rows[static_cast<size_t>(m_pos)];
}

int Recordset::columnIndex(const QString& field) const {
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].compare(field, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    throw ComError(hr::ITEM_NOT_FOUND,
                   QStringLiteral("Item cannot be found in the collection corresponding to the "
                                  "requested name or ordinal."));
}

FieldValue Recordset::GetCollect(const QString& field) const {
    requireOpen();
    const int column = columnIndex(field);
    return currentRow().values[static_cast<size_t>(column)];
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

Recordset::Row Recordset::readRow(qint64 rowid) const {
    Statement st(*m_connection, QStringLiteral("SELECT rowid, * FROM ") + quoted(m_table) +
                                    QStringLiteral(" WHERE rowid = ?1"));
    st.bind(1, rowid);
    Row row;
    if (!st.step())
        rowChanged();
    row.rowid = rowid;
    const int columns = sqlite3_column_count(st.st);
    for (int c = 1; c < columns; ++c)
        row.values.push_back(st.value(c));
    return row;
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
    QString sql = QStringLiteral("INSERT INTO ") + quoted(m_table);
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
    qint64 rowid = 0;
    {
        Statement st(*m_connection, sql);
        for (size_t i = 0; i < pending.size(); ++i)
            bindPending(st, static_cast<int>(i) + 1, pending[i]);
        st.step();
        rowid = sqlite3_last_insert_rowid(m_connection->handle());
    }
    m_rows.push_back(readRow(rowid));
    m_pos = static_cast<long>(m_rows.size()) - 1;
    m_gap = false;
}

// The row is written back only while it still holds what this recordset read; otherwise another
// program changed or removed it, and the write fails.
QString Recordset::unchangedCondition(const Row& row, int firstIndex, QStringList& texts) const {
    QString where = QStringLiteral(" WHERE rowid = ?%1").arg(firstIndex);
    for (size_t c = 0; c < m_fields.size(); ++c) {
        const QString column = quoted(m_fields[c]);
        if (!row.values[c]) {
            where += QStringLiteral(" AND ") + column + QStringLiteral(" IS NULL");
        } else {
            texts << *row.values[c];
            where += QStringLiteral(" AND CAST(") + column +
                     QStringLiteral(" AS TEXT) = ?%1").arg(firstIndex + texts.size());
        }
    }
    return where;
}

void Recordset::updateRow(const std::vector<PendingValue>& pending) {
    const Row& row = currentRow();
    QStringList sets;
    for (size_t i = 0; i < pending.size(); ++i)
        sets << quoted(m_fields[static_cast<size_t>(pending[i].column)]) +
                    QStringLiteral(" = ?%1").arg(i + 1);
    QStringList texts;
    const int rowidIndex = static_cast<int>(pending.size()) + 1;
    const QString sql = QStringLiteral("UPDATE ") + quoted(m_table) + QStringLiteral(" SET ") +
                        sets.join(QLatin1Char(',')) + unchangedCondition(row, rowidIndex, texts);
    Statement st(*m_connection, sql);
    for (size_t i = 0; i < pending.size(); ++i)
        bindPending(st, static_cast<int>(i) + 1, pending[i]);
    st.bind(rowidIndex, row.rowid);
    for (int i = 0; i < texts.size(); ++i)
        st.bind(rowidIndex + 1 + i, texts[i]);
    st.step();
    if (sqlite3_changes(m_connection->handle()) != 1)
        rowChanged();
    m_rows[static_cast<size_t>(m_pos)] = readRow(row.rowid);
}

void Recordset::Delete() {
    requireUpdatable();
    m_pending.clear();
    m_adding = false;
    const Row& row = currentRow();
    QStringList texts;
    const QString sql =
        QStringLiteral("DELETE FROM ") + quoted(m_table) + unchangedCondition(row, 1, texts);
    {
        Statement st(*m_connection, sql);
        st.bind(1, row.rowid);
        for (int i = 0; i < texts.size(); ++i)
            st.bind(2 + i, texts[i]);
        st.step();
        if (sqlite3_changes(m_connection->handle()) != 1)
            rowChanged();
    }
    m_rows.erase(m_rows.begin() + m_pos);
    m_gap = true;
}
