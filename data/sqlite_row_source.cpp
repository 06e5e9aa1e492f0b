// The rows of a statement on the embedded engine.
#include "data/encoding.h"
#include "data/quoted_name.h"
#include "data/row_source.h"
#include "data/row_statements.h"
#include "data/sqlite_engine.h"
#include <QRegularExpression>
#include <QStringList>
#include <memory>
#include <sqlite3.h>
#include <utility>
#include <variant>

namespace {

// Finalizes a statement on every path out of a scope.
struct Statement {
    sqlite3_stmt* st = nullptr;
    SqliteEngine& engine;
    Statement(SqliteEngine& e, const QString& sql) : st(e.prepare(sql)), engine(e) {}
    ~Statement() { sqlite3_finalize(st); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    void bind(int index, const QString& value) {
        const QByteArray utf8 = text::toStorage(value);
        sqlite3_bind_text(st, index, utf8.constData(), static_cast<int>(utf8.size()),
                          SQLITE_TRANSIENT);
    }
    void bind(int index, std::string_view utf8) {
        sqlite3_bind_text(st, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, qint64 value) { sqlite3_bind_int64(st, index, value); }
    void bind(int index, const BoundValue& value) {
        std::visit([this, index](const auto& v) { bind(index, v); }, value);
    }
    void bind(const std::vector<BoundValue>& values) {
        for (size_t i = 0; i < values.size(); ++i)
            bind(static_cast<int>(i) + 1, values[i]);
    }
    // Steps once; true when a row is available.
    bool step() {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE) {
            const ComError error(hr::fromSqlite(rc),
                                 QString::fromUtf8(sqlite3_errmsg(engine.handle())));
            throw error;
        }
        return false;
    }
};

using sql::quoted;

[[noreturn]] void tableChanged() {
    throw ComError(hr::NOT_WRITTEN,
                   QStringLiteral("注意：此表的结构已被其他程序修改，请重新启动本程序！"));
}

// Keeps a write of one row only when it changed exactly that one row: the write runs inside a
// savepoint, released when it changed one row and rolled back when it changed none, several or
// failed.
class OneRowWrite {
public:
    explicit OneRowWrite(SqliteEngine& engine)
        : m_engine(engine), m_outermost(sqlite3_get_autocommit(engine.handle()) != 0) {
        run("SAVEPOINT one_row_write");
    }
    OneRowWrite(const OneRowWrite&) = delete;
    OneRowWrite& operator=(const OneRowWrite&) = delete;
    ~OneRowWrite() {
        if (m_kept)
            return;
        // A failing rollback leaves nothing better to do here.
        sqlite3* db = m_engine.handle();
        if (m_outermost) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        } else {
            sqlite3_exec(db, "ROLLBACK TO one_row_write", nullptr, nullptr, nullptr);
            sqlite3_exec(db, "RELEASE one_row_write", nullptr, nullptr, nullptr);
        }
    }
    // Keeps the write when it changed exactly one row; returns the number of rows it changed.
    int keepIfOneRow(int changed) {
        if (changed == 1) {
            run("RELEASE one_row_write");
            m_kept = true;
        }
        return changed;
    }

private:
    void run(const char* sql) {
        const int rc = sqlite3_exec(m_engine.handle(), sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            m_engine.raise(rc);
    }
    SqliteEngine& m_engine;
    bool m_outermost;
    bool m_kept = false;
};

class SqliteRowSource final : public RowSource {
public:
    SqliteRowSource(std::shared_ptr<SqliteEngine> engine, const QString& sql)
        : m_engine(std::move(engine)) {
        const auto match = wholeTablePattern().match(sql);
        if (match.hasMatch()) {
            m_table = match.captured(1);
            m_text = QStringLiteral("SELECT rowid, * FROM ") + quoted(m_table) + match.captured(2);
            m_first = 1;
        } else {
            m_text = sql;
        }
        // Compiled now, so that a statement that cannot run fails at the open, and kept for
        // the read of all rows that follows unless the rows are read in parts.
        m_prepared = std::make_unique<Statement>(*m_engine, m_text);
        const int columns = sqlite3_column_count(m_prepared->st);
        for (int c = m_first; c < columns; ++c)
            m_fields.push_back(QString::fromUtf8(sqlite3_column_name(m_prepared->st, c)));
        m_inParts = !m_table.isEmpty() && !match.captured(3).isEmpty() &&
                    match.captured(5).compare(QLatin1String("DESC"), Qt::CaseInsensitive) != 0 &&
                    isRowid(match.captured(3));
        if (m_inParts)
            m_prepared.reset();
    }

    const std::vector<QString>& fields() const override { return m_fields; }
    const QString& table() const override { return m_table; }
    bool inParts() const override { return m_inParts; }

    void fetchAll(const Sink& sink) override {
        std::unique_ptr<Statement> st = std::move(m_prepared);
        if (!st)
            st = std::make_unique<Statement>(*m_engine, m_text);
        run(*st, sink);
    }

    void fetchRange(qint64 from, qint64 through, qint64 limit, const Sink& sink) override {
        Statement st(*m_engine, selectRows() + QStringLiteral(" WHERE rowid >= ?1 AND rowid <= ?2 "
                                                              "ORDER BY rowid LIMIT ?3"));
        st.bind(1, from);
        st.bind(2, through);
        st.bind(3, limit);
        run(st, sink);
    }

    bool fetchMatching(int column, const Utf8Text& value, int groupColumn,
                       const Utf8Text* groupValue, const Sink& sink) override {
        if (!comparesAsText(column) || (groupValue && !comparesAsText(groupColumn)))
            return false;
        // The engine's "=" finds the texts holding the same bytes, through the index on the
        // columns where there is one. A cell that is a number or a blob reads as text too, so
        // those are fetched as well (numbers sort before every text, blobs after) and the
        // recordset keeps to the rows that read as the value.
        const QString table = quoted(m_table);
        const QString u = quoted(m_fields[static_cast<size_t>(column)]);
        // Each part on its own, so that each is a search of the index, not a scan of a user's rows:
        // the texts equal to the value, the numbers, the blobs.
        const auto test = [](int kind, int parameter) {
            return kind == 0   ? QStringLiteral(" = ?%1").arg(parameter)
                   : kind == 1 ? QStringLiteral(" < ''")
                               : QStringLiteral(" >= x''");
        };
        QStringList parts;
        for (int userKind = 0; userKind < 3; ++userKind) {
            const QString userPart = QStringLiteral("SELECT rowid FROM ") + table +
                                     QStringLiteral(" WHERE ") + u + test(userKind, 1);
            if (!groupValue || userKind != 0) {
                parts << userPart;
                continue;
            }
            const QString p = quoted(m_fields[static_cast<size_t>(groupColumn)]);
            for (int groupKind = 0; groupKind < 3; ++groupKind)
                parts << userPart + QStringLiteral(" AND ") + p + test(groupKind, 2);
        }
        Statement st(*m_engine, selectRows() + QStringLiteral(" WHERE rowid IN (") +
                                    parts.join(QStringLiteral(" UNION ALL ")) +
                                    QStringLiteral(") ORDER BY rowid"));
        st.bind(1, std::string_view(value.bytes()));
        if (groupValue)
            st.bind(2, std::string_view(groupValue->bytes()));
        run(st, sink);
        return true;
    }

    bool fetchRow(qint64 rowid, const Sink& sink) override {
        Statement st(*m_engine, selectRows() + QStringLiteral(" WHERE rowid = ?1"));
        st.bind(1, rowid);
        return run(st, sink) == 1;
    }

    int insert(const std::vector<PendingValue>& values, const Sink& stored) override {
        // RETURNING gives the row exactly as stored.
        const RowStatement insert = statements().insert(values, QStringLiteral("rowid, *"));
        OneRowWrite write(*m_engine);
        qint64 rows = 0;
        {
            Statement st(*m_engine, insert.sql);
            st.bind(insert.values);
            rows = run(st, stored);
        }
        return write.keepIfOneRow(rows == 1 ? sqlite3_changes(m_engine->handle()) : 0);
    }

    int update(qint64 rowid, const std::vector<PendingValue>& values,
               std::span<const FieldBytes> held, const Sink& stored) override {
        const RowStatement update = statements().update(rowid, values, held, QString());
        OneRowWrite write(*m_engine);
        Statement st(*m_engine, update.sql);
        st.bind(update.values);
        st.step();
        const int changed = write.keepIfOneRow(sqlite3_changes(m_engine->handle()));
        if (changed == 1)
            fetchRow(rowid, stored);
        return changed;
    }

    int remove(qint64 rowid, std::span<const FieldBytes> held) override {
        const RowStatement remove = statements().remove(rowid, held);
        OneRowWrite write(*m_engine);
        Statement st(*m_engine, remove.sql);
        st.bind(remove.values);
        st.step();
        return write.keepIfOneRow(sqlite3_changes(m_engine->handle()));
    }

private:
    QString selectRows() const { return QStringLiteral("SELECT rowid, * FROM ") + quoted(m_table); }

    // Hands each row to the sink; returns the number of rows.
    qint64 run(Statement& st, const Sink& sink) {
        const int columns = sqlite3_column_count(st.st);
        // The rowid and the columns read at the open; another shape would not fit the rows held.
        if (m_first && !m_fields.empty() && columns != static_cast<int>(m_fields.size()) + 1)
            tableChanged();
        m_cells.resize(static_cast<size_t>(columns - m_first));
        qint64 rows = 0;
        while (st.step()) {
            for (int c = m_first; c < columns; ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.st, c));
                FieldBytes& cell = m_cells[static_cast<size_t>(c - m_first)];
                // No text at all is NULL, or (rarely) an empty blob, which reads as an empty text.
                if (text)
                    cell =
                        std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(st.st, c)));
                else if (sqlite3_column_type(st.st, c) == SQLITE_NULL)
                    cell.reset();
                else
                    cell = std::string_view();
            }
            sink(m_first ? sqlite3_column_int64(st.st, 0) : 0, m_cells);
            ++rows;
        }
        return rows;
    }

    // Whether the table's order column is the rowid: then the engine names the rowid after it.
    bool isRowid(const QString& column) {
        Statement st(*m_engine, QStringLiteral("SELECT rowid FROM ") + quoted(m_table));
        return QString::fromUtf8(sqlite3_column_name(st.st, 0))
                   .compare(column, Qt::CaseInsensitive) == 0;
    }

    // Whether "=" on the column compares the bytes of texts, or a wider rule that takes in every
    // text holding the same bytes: the file holds UTF-8, the column has text affinity (no number
    // conversion of the value) and a built-in collation.
    bool comparesAsText(int column) {
        if (!m_utf8) {
            Statement st(*m_engine, QStringLiteral("PRAGMA encoding"));
            m_utf8 = st.step() && QString::fromUtf8(reinterpret_cast<const char*>(
                                      sqlite3_column_text(st.st, 0))) == QLatin1String("UTF-8");
        }
        if (!*m_utf8)
            return false;
        const char* type = nullptr;
        const char* collation = nullptr;
        if (sqlite3_table_column_metadata(
                m_engine->handle(), "main", text::toStorage(m_table).constData(),
                text::toStorage(m_fields[static_cast<size_t>(column)]).constData(), &type,
                &collation, nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        const QString declared = QString::fromUtf8(type ? type : "").toUpper();
        const bool textAffinity =
            !declared.contains(QLatin1String("INT")) &&
            (declared.contains(QLatin1String("CHAR")) || declared.contains(QLatin1String("CLOB")) ||
             declared.contains(QLatin1String("TEXT")));
        const QString rule = QString::fromUtf8(collation ? collation : "BINARY").toUpper();
        return textAffinity && (rule == QLatin1String("BINARY") ||
                                rule == QLatin1String("NOCASE") || rule == QLatin1String("RTRIM"));
    }

    // OR ABORT: a conflict clause in the file's schema (IGNORE, REPLACE) never drops a row or
    // replaces another one silently.
    RowStatements statements() const {
        return RowStatements(QLatin1Char('?'), QStringLiteral("OR ABORT"), quoted(m_table),
                             QStringLiteral("rowid"), m_fields);
    }

    std::shared_ptr<SqliteEngine> m_engine;
    QString m_text; // the statement as run: a whole table's also reads the rowid, column 0
    QString m_table;
    int m_first = 0; // the first column that is the statement's own
    std::vector<QString> m_fields;
    bool m_inParts = false;
    std::optional<bool> m_utf8;
    std::vector<FieldBytes> m_cells; // one row's, reused
    std::unique_ptr<Statement> m_prepared;
};

} // namespace

std::unique_ptr<RowSource> openSqliteRowSource(std::shared_ptr<SqliteEngine> engine,
                                               const QString& sql) {
    return std::make_unique<SqliteRowSource>(std::move(engine), sql);
}
