// The rows of a statement on a PostgreSQL server.
//
// A whole table's rows are known by the table's key: the hidden key where the table has one (the
// order of entry, as the file's rowid), else its own integer primary key. Every read and write is
// one statement with bound values, committed when it returns unless the caller opened a
// transaction.
#include "data/catalogue.h"
#include "data/encoding.h"
#include "data/pg_engine.h"
#include "data/quoted_name.h"
#include "data/row_source.h"
#include "data/row_statements.h"
#include <QStringList>
#include <charconv>
#include <utility>
#include <variant>

namespace {

// How long any other statement (the formula) may run before the server cancels it.
constexpr int kReadOnlyStatementLimitMs = 4000;

using sql::folded;
using sql::quoted;

qint64 keyOf(std::string_view text) {
    qint64 key = 0;
    std::from_chars(text.data(), text.data() + text.size(), key);
    return key;
}

// The values in the text form the server reads: an integer goes as its text, which the column's
// type reads.
std::vector<pg::Value> texts(const std::vector<BoundValue>& values) {
    std::vector<pg::Value> bound;
    for (const BoundValue& value : values) {
        if (const auto* number = std::get_if<qint64>(&value))
            bound.emplace_back(QString::number(*number));
        else if (const auto* string = std::get_if<QString>(&value))
            bound.emplace_back(*string);
        else {
            const std::string_view bytes = std::get<std::string_view>(value);
            bound.emplace_back(
                text::fromStorage(bytes.data(), static_cast<qsizetype>(bytes.size())));
        }
    }
    return bound;
}

// Keeps a source on its engine's list for as long as it lives, however its construction ends.
class Enlistment {
public:
    Enlistment(PgEngine& engine, const RowSource* held, PgRowSource* source)
        : m_engine(engine), m_held(held) {
        m_engine.enlist(held, source);
    }
    ~Enlistment() { m_engine.dismiss(m_held); }
    Enlistment(const Enlistment&) = delete;
    Enlistment& operator=(const Enlistment&) = delete;

private:
    PgEngine& m_engine;
    const RowSource* m_held;
};

} // namespace

class PgRowSource final : public RowSource {
public:
    PgRowSource(std::shared_ptr<PgEngine> engine, const QString& sql)
        : m_engine(std::move(engine)), m_enlisted(*m_engine, this, this) {
        const auto match = wholeTablePattern().match(sql);
        if (!match.hasMatch()) {
            readWhole(PgEngine::serverStatement(sql));
            return;
        }
        m_table = match.captured(1);
        describe(quoted(folded(m_table)));
        const QString order = folded(match.captured(3));
        const bool descending =
            match.captured(5).compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0;
        // Without an order, or in the key's, the rows come in the order of entry, as the file's.
        m_inParts = !descending && (order.isEmpty() || order == m_key);
        m_order = m_inParts
                      ? quoted(m_key)
                      : quoted(order) +
                            (descending ? QStringLiteral(" DESC, ") : QStringLiteral(" ASC, ")) +
                            quoted(m_key);
    }

    // The session through the engine at each use: a closed connection raises.
    pg::Session& session() const { return m_engine->session(); }

    const std::vector<QString>& fields() const override { return m_fields; }
    const QString& table() const override { return m_table; }
    bool inParts() const override { return m_inParts; }

    void fetchAll(const Sink& sink) override { fetchOnItsOwn(Fetch::all(sink)); }

    void fetchRange(qint64 from, qint64 through, qint64 limit, const Sink& sink) override {
        fetchOnItsOwn(Fetch::range(from, through, limit, sink));
    }

    bool fetchMatching(int column, const Utf8Text& value, int groupColumn,
                       const Utf8Text* groupValue, const Sink& sink) override {
        return fetchOnItsOwn(Fetch::matching(column, value, groupColumn, groupValue, sink));
    }

    // The statement a fetch sends, if any, and whether it can be made: none for the rows of a
    // statement that is no whole table (read at the open) or for a value no row can hold, and
    // not made when "=" cannot select the rows by value.
    std::optional<pg::Statement> statementOf(const Fetch& fetch, bool& made) const {
        made = true;
        switch (fetch.kind) {
        case Fetch::Kind::All:
            if (m_table.isEmpty())
                return std::nullopt;
            return pg::Statement{m_select + QStringLiteral(" ORDER BY ") + m_order, {}};
        case Fetch::Kind::Range: {
            const QString key = quoted(m_key);
            return pg::Statement{m_select + QStringLiteral(" WHERE ") + key +
                                     QStringLiteral(" >= $1::bigint AND ") + key +
                                     QStringLiteral(" <= $2::bigint ORDER BY ") + key +
                                     QStringLiteral(" LIMIT $3::bigint"),
                                 {QString::number(fetch.from), QString::number(fetch.through),
                                  fetch.limit < 0 ? pg::Value() : QString::number(fetch.limit)}};
        }
        case Fetch::Kind::Matching:
            break;
        }
        const Utf8Text& value = *fetch.value;
        const Utf8Text* groupValue = fetch.groupValue;
        // "=" on a text column finds the texts holding the same bytes, through the index on the
        // user and person; on a column of another type it would read the value as a number.
        if (!m_textual[static_cast<size_t>(fetch.column)] ||
            (groupValue && !m_textual[static_cast<size_t>(fetch.groupColumn)])) {
            made = false;
            return std::nullopt;
        }
        // The server holds no text with U+0000: no row reads as it.
        if (value.text().contains(QChar(u'\0')) ||
            (groupValue && groupValue->text().contains(QChar(u'\0'))))
            return std::nullopt;
        QString where = QStringLiteral(" WHERE ") +
                        quoted(m_fields[static_cast<size_t>(fetch.column)]) +
                        QStringLiteral(" = $1");
        std::vector<pg::Value> values{value.text()};
        if (groupValue) {
            where += QStringLiteral(" AND ") +
                     quoted(m_fields[static_cast<size_t>(fetch.groupColumn)]) +
                     QStringLiteral(" = $2");
            values.emplace_back(groupValue->text());
        }
        return pg::Statement{m_select + where + QStringLiteral(" ORDER BY ") + quoted(m_key),
                             std::move(values)};
    }

    // Hands a fetch the rows its statement returned.
    void deliver(const Fetch& fetch, const pg::Result& result) { run(result, fetch.sink); }

    // A fetch made alone.
    bool fetchOnItsOwn(const Fetch& fetch) {
        bool made = true;
        const std::optional<pg::Statement> statement = statementOf(fetch, made);
        if (statement) {
            deliver(fetch, session().read(statement->sql, statement->values));
        } else if (fetch.kind == Fetch::Kind::All) {
            run(m_whole, fetch.sink);
            m_whole = pg::Result();
        }
        return made;
    }

    bool fetchRow(qint64 rowid, const Sink& sink) override {
        return run(session().read(m_select + QStringLiteral(" WHERE ") + quoted(m_key) +
                                      QStringLiteral(" = $1::bigint"),
                                  {QString::number(rowid)}),
                   sink) == 1;
    }

    int insert(const std::vector<PendingValue>& values, const Sink& stored) override {
        // The row exactly as stored, with the key the server gave it.
        return write(statements().insert(values, m_columns), stored);
    }

    int update(qint64 rowid, const std::vector<PendingValue>& values,
               std::span<const FieldBytes> held, const Sink& stored) override {
        // The row as stored comes back with the answer: no second round trip to read it.
        return write(statements().update(rowid, values, held, m_columns), stored);
    }

    int remove(qint64 rowid, std::span<const FieldBytes> held) override {
        return write(statements().remove(rowid, held), {});
    }

private:
    // The table's columns in order, which of them hold text, and its key: the hidden key, or the
    // table's own integer primary key; the hidden owner column is none of them. A table the
    // server does not have fails here with its message.
    void describe(const QString& table) {
        // The catalogue is read once per connection, for the notebook's tables together.
        const QString name = folded(m_table);
        QStringList tables{name};
        for (const catalogue::Table& t : catalogue::kTables)
            if (name != QLatin1String(t.folded))
                tables << QLatin1String(t.folded);
        const auto& described = m_engine->columnsOf(tables);
        const auto found = described.find(name);
        if (found == described.end()) {
            // The server's own message for a table it does not have.
            session().read(QStringLiteral("SELECT $1::regclass"), {table});
            throw pg::Error(QStringLiteral("relation \"%1\" does not exist").arg(name),
                            QStringLiteral("42P01"));
        }
        for (const catalogue::ServerColumn& column : found->second) {
            if (column.primaryKey)
                m_key = column.name;
            if (column.name == QLatin1String(catalogue::kServerRowKey) && column.primaryKey)
                continue;
            // The member a row belongs to is the server's business: the server fills it in on
            // an insert, and a write never names it.
            if (column.name == QLatin1String(catalogue::kServerOwner))
                continue;
            m_fields.push_back(column.name);
            m_textual.push_back(column.textual);
        }
        if (m_key.isEmpty())
            throw pg::Error(
                QStringLiteral("注意：数据表%1没有整数主键，无法读写其中的记录！").arg(m_table));
        QStringList names{quoted(m_key)};
        for (const QString& field : m_fields)
            names << quoted(field);
        m_columns = names.join(QLatin1Char(','));
        m_select = QStringLiteral("SELECT ") + m_columns + QStringLiteral(" FROM ") + table;
    }

    // Any other statement: read whole at the open, read-only and within a time limit.
    void readWhole(const QString& sql) {
        // Inside the caller's transaction (the program opens none around a read), the read-only
        // statement's own BEGIN and COMMIT would end that transaction: it runs as part of it.
        if (!session().inTransaction())
            m_whole = session().executeReadOnly(sql, {}, kReadOnlyStatementLimitMs);
        else
            m_whole = session().read(sql);
        for (int c = 0; c < m_whole.columns(); ++c) {
            m_fields.push_back(m_whole.columnName(c));
            m_textual.push_back(false);
        }
        m_first = 0;
    }

    // Hands each row to the sink; returns the number of rows.
    qint64 run(const pg::Result& result, const Sink& sink) {
        const int columns = result.columns();
        m_cells.resize(m_fields.size());
        for (int row = 0; row < result.rows(); ++row) {
            for (int c = m_first; c < columns; ++c) {
                FieldBytes& cell = m_cells[static_cast<size_t>(c - m_first)];
                if (result.isNull(row, c))
                    cell.reset();
                else
                    cell = result.bytes(row, c);
            }
            sink(m_first ? keyOf(result.bytes(row, 0)) : 0, m_cells);
        }
        return result.rows();
    }

    RowStatements statements() const {
        return RowStatements(QLatin1Char('$'), QString(), quoted(folded(m_table)), quoted(m_key),
                             m_fields);
    }

    // Runs a write; hands the rows it returned to the sink, if any.
    int write(const RowStatement& statement, const Sink& stored) {
        const pg::Result result = session().execute(statement.sql, texts(statement.values));
        if (stored)
            run(result, stored);
        return static_cast<int>(result.rowsChanged());
    }

    std::shared_ptr<PgEngine> m_engine;
    Enlistment m_enlisted;
    QString m_table;   // as the statement names it; empty: read-only
    QString m_key;     // the key column's name
    QString m_columns; // the key, then the fields, quoted
    QString m_select;  // the key and the fields of every row
    QString m_order;   // of a table read whole
    int m_first = 1;   // the first column of a row that is a field
    std::vector<QString> m_fields;
    std::vector<bool> m_textual; // per field: "=" compares texts
    bool m_inParts = false;
    pg::Result m_whole;              // another statement's rows, read at the open
    std::vector<FieldBytes> m_cells; // one row's, reused
};

std::vector<FetchOutcome>
fetchTogetherOnServer(PgEngine& engine,
                      std::span<const std::pair<PgRowSource*, const RowSource::Fetch*>> fetches) {
    std::vector<FetchOutcome> outcomes(fetches.size());
    std::vector<pg::Statement> statements;
    std::vector<size_t> sent; // the fetch of each statement
    pg::Session* session = nullptr;
    for (size_t i = 0; i < fetches.size(); ++i) {
        PgRowSource& source = *fetches[i].first;
        const RowSource::Fetch& fetch = *fetches[i].second;
        try {
            std::optional<pg::Statement> statement = source.statementOf(fetch, outcomes[i].made);
            if (statement) {
                session = &engine.session();
                statements.push_back(std::move(*statement));
                sent.push_back(i);
            } else if (outcomes[i].made) {
                source.fetchOnItsOwn(fetch); // sends nothing
            }
        } catch (const ComError& e) {
            outcomes[i].failure = e;
        }
    }
    if (!session)
        return outcomes;
    std::vector<pg::Answer> answers = session->readTogether(statements);
    for (size_t s = 0; s < sent.size(); ++s) {
        const size_t i = sent[s];
        if (answers[s].failure) {
            outcomes[i].failure = std::move(*answers[s].failure);
            continue;
        }
        try {
            fetches[i].first->deliver(*fetches[i].second, answers[s].result);
        } catch (const ComError& e) {
            outcomes[i].failure = e;
        }
    }
    return outcomes;
}

std::unique_ptr<RowSource> openPgRowSource(std::shared_ptr<PgEngine> engine, const QString& sql) {
    return std::make_unique<PgRowSource>(std::move(engine), sql);
}
