/*
 * Runs the program's statements on one PostgreSQL session. A statement passes through
 * serverStatement, its values are bound as parameters, and the session's answer goes back as a row
 * count, cells or a list of failures. The engine keeps its own flag for a transaction it has begun
 * and compares it with the session's state before running anything, because the session may have
 * reconnected in between. Row sources enlist themselves here so that fetchTogether can send their
 * reads in one round trip. An engine must be made through open, since row sources share its
 * ownership.
 */
#include "data/pg_engine.h"
#include "data/catalogue.h"
#include "data/shown_text.h"
#include <algorithm>
#include <cstdio>

namespace {
std::shared_ptr<DatabaseEngine> openServer(const QString& notebook, DatabaseEngine::Access access,
                                           const DatabaseEngine::WaitHook& waitHook) {
    return PgEngine::open(notebook, access, waitHook);
}
} // namespace

// A connection string, as libpq tells one from a plain name, names a notebook on a server.
extern const EngineKind pg_engine_kind;
const EngineKind pg_engine_kind{
    [](const QString& notebook) { return pg::isConnectionString(notebook); }, openServer, false};

std::shared_ptr<PgEngine> PgEngine::open(const QString& conninfo, Access access,
                                         const WaitHook& waitHook) {
    // The constructor is private, so make_shared cannot be used. The engine is owned before the
    // session opens, so an exception further down destroys it and closes the session.
    std::shared_ptr<PgEngine> engine(new PgEngine);
    pg::Session& session = engine->m_session;
    // Set before the session opens, so that the hook is already in place while the connection is
    // made.
    session.setWaitHook(waitHook);
    // Doubles print with 15 significant digits, as the file engine prints its reals, so that
    // a formula's result reads as the same number on both.
    // Read-only access makes every transaction read-only, its own statement's or a BEGIN's.
    std::vector<pg::Session::Setting> settings{{"extra_float_digits", "0"}};
    if (access == Access::ReadOnly)
        settings.push_back({"transaction_read_only", "on"});
    session.open(conninfo, settings);
    const std::vector<catalogue::ServerRelation> tables = catalogue::readServerTables(session);
    if (const QString refusal = catalogue::notebookRefusal(tables); !refusal.isEmpty()) {
        // A database with none of the tables gets the error code NO_TABLE, which lets a caller
        // tell it from one whose tables are refused for another reason.
        if (catalogue::holdsNoTable(tables))
            throw ComError(hr::NO_TABLE, refusal);
        throw pg::Error(refusal);
    }
    catalogue::requireMembersGroup(session, tables);
    return engine;
}

PgEngine::~PgEngine() {
    close();
}

void PgEngine::close() {
    m_session.close();
}

pg::Session& PgEngine::session() {
    // Calls that need a live engine come through here, so using one after close() raises an error
    // instead of reaching a closed session.
    if (!m_session.isOpen())
        raiseClosed();
    return m_session;
}

const std::map<QString, std::vector<catalogue::ServerColumn>>&
PgEngine::columnsOf(const QStringList& tables) {
    return m_columns.of(session(), tables);
}

void PgEngine::requireBegunTransaction() {
    // The flag says a transaction was begun and the session says whether it still exists. Without
    // this check, the statements after a lost connection would run on the new one outside any
    // transaction and be saved one by one.
    if (m_transactionBegun && !session().inTransaction())
        throw pg::Error(QStringLiteral("与数据库服务器的连接中断了，这次操作没有完成，"
                                       "其中的修改都没有保存。"),
                        QString::fromLatin1(pg::kConnectionLost));
}

int PgEngine::execute(const QString& sql, const QStringList& values) {
    requireBegunTransaction();
    const std::vector<pg::Value> bound(values.begin(), values.end());
    return static_cast<int>(session().execute(serverStatement(sql), bound).rowsChanged());
}

void PgEngine::query(const QString& sql, const QStringList& values, const RowSink& sink) {
    requireBegunTransaction();
    const std::vector<pg::Value> bound(values.begin(), values.end());
    const pg::Result result = session().read(serverStatement(sql), bound);
    // One vector is refilled for every row, so a sink must copy what it wants to keep after it
    // returns.
    std::vector<FieldBytes> cells(static_cast<size_t>(result.columns()));
    for (int row = 0; row < result.rows(); ++row) {
        for (int c = 0; c < result.columns(); ++c) {
            // A NULL is passed as an empty optional, which keeps it distinct from an empty text.
            if (result.isNull(row, c))
                cells[static_cast<size_t>(c)] = std::nullopt;
            else
                cells[static_cast<size_t>(c)] = result.bytes(row, c);
        }
        sink(cells);
    }
}

std::vector<std::optional<ComError>>
PgEngine::executeTogether(const std::vector<Statement>& statements, Repeat repeat) {
    requireBegunTransaction();
    std::vector<pg::Statement> sent;
    for (const Statement& statement : statements)
        sent.push_back({serverStatement(statement.sql),
                        std::vector<pg::Value>(statement.values.begin(), statement.values.end())});
    // Repeat::WhenLost selects the session call that may send the statements again, so it suits
    // only statements that can run twice without harm.
    std::vector<pg::Answer> answers = repeat == Repeat::WhenLost ? session().repeatTogether(sent)
                                                                 : session().executeTogether(sent);
    // Place i belongs to statement i and stays empty when its answer carries no failure. A failed
    // statement is reported here, not thrown.
    std::vector<std::optional<ComError>> failures(statements.size());
    for (size_t i = 0; i < answers.size(); ++i)
        if (answers[i].failure)
            failures[i] = std::move(*answers[i].failure);
    return failures;
}

QByteArray PgEngine::numberText(double value) const {
    // With extra_float_digits = 0 the server prints a double with the C library's "%.15g",
    // which rounds a value halfway between two texts to the even one.
    char text[64];
    // Trailing zeros are dropped: 0.1 + 0.2 gives "0.3", not "0.30000000000000004". Sign, 15
    // digits, point and exponent fit well within the buffer.
    std::snprintf(text, sizeof text, "%.15g", value);
    return QByteArray(text);
}

void PgEngine::begin() {
    execute(QStringLiteral("BEGIN"), {});
    // Set only once BEGIN has succeeded, so a failed BEGIN does not make later statements look for
    // a transaction.
    m_transactionBegun = true;
}

void PgEngine::commit() {
    // The server answers a COMMIT of a transaction in which a statement failed with a rollback,
    // not an error: that is no success.
    if (session().transactionFailed())
        throw pg::Error(QStringLiteral("注意：本次操作中有语句执行失败，全部修改均已撤销！"),
                        QStringLiteral("25P02"));
    // execute() first checks that the transaction still exists, so a connection lost since begin()
    // is reported here. The flag is cleared only on success; after a failure it stays set until
    // rollback() is called.
    execute(QStringLiteral("COMMIT"), {});
    m_transactionBegun = false;
}

void PgEngine::rollback() noexcept {
    // Uses m_session directly because session() raises when closed, and an exception leaving a
    // noexcept function would end the program.
    m_transactionBegun = false;
    m_session.rollbackQuietly();
}

std::unique_ptr<RowSource> PgEngine::openRowSource(const QString& sql) {
    // shared_from_this works only while a shared_ptr owns the engine, which open() ensures.
    return openPgRowSource(shared_from_this(), sql);
}

void PgEngine::enlist(const RowSource* held, PgRowSource* source) {
    // Both pointers are plain and own nothing, so a source must be dismissed before it is
    // destroyed.
    m_sources.push_back({held, source});
}

void PgEngine::dismiss(const RowSource* held) {
    std::erase_if(m_sources, [held](const Enlisted& enlisted) { return enlisted.held == held; });
}

std::vector<FetchOutcome>
PgEngine::fetchTogether(std::span<const std::pair<RowSource*, RowSource::Fetch>> fetches) {
    // Outcomes keep the order of the fetches. With sources A, X, B where X is not enlisted here,
    // outcome 1 is filled in the loop, own holds A and B, and at holds 0 and 2, which puts the
    // joint results back in their places.
    std::vector<FetchOutcome> outcomes(fetches.size());
    std::vector<std::pair<PgRowSource*, const RowSource::Fetch*>> own;
    std::vector<size_t> at; // the place of each of own
    for (size_t i = 0; i < fetches.size(); ++i) {
        const auto found =
            std::find_if(m_sources.begin(), m_sources.end(), [&](const Enlisted& enlisted) {
                return enlisted.held == fetches[i].first;
            });
        if (found != m_sources.end()) {
            own.emplace_back(found->source, &fetches[i].second);
            at.push_back(i);
        } else {
            // Another connection's source: its fetch goes alone.
            outcomes[i] = std::move(fetchEachAlone(fetches.subspan(i, 1)).front());
        }
    }
    std::vector<FetchOutcome> made = fetchTogetherOnServer(*this, own);
    for (size_t k = 0; k < at.size(); ++k)
        outcomes[at[k]] = std::move(made[k]);
    return outcomes;
}

DatabaseEngine::AfterReconnect PgEngine::takeReconnection() {
    return m_session.takeReconnection();
}

QString PgEngine::reconnectedNotice() const {
    return m_session.reconnectedNotice();
}

void PgEngine::setWaitHook(WaitHook hook) {
    m_session.setWaitHook(std::move(hook));
}

QString PgEngine::serverStatement(const QString& sql) {
    static const QString kShownText = QString::fromLatin1(shown_text::kName);
    QString out;
    out.reserve(sql.size());
    const auto isWord = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    qsizetype i = 0;
    while (i < sql.size()) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A quoted text or name, copied whole; a doubled quote inside reads as two quotes.
            const qsizetype end = sql.indexOf(c, i + 1);
            // A quote that is never closed takes the rest of the statement with it, unchanged.
            const qsizetype stop = end < 0 ? sql.size() : end + 1;
            out += QStringView(sql).mid(i, stop - i);
            i = stop;
        } else if (c == QLatin1Char('?') && i + 1 < sql.size() && sql[i + 1].isDigit()) {
            // Only the question mark is replaced; the digits are copied as a word on the next
            // pass, so ?12 becomes $12. A question mark without a digit after it stays.
            out += QLatin1Char('$');
            ++i;
        } else if (isWord(c)) {
            // The word is taken whole, so a longer name that merely contains the function's name
            // is not mistaken for it.
            qsizetype end = i;
            while (end < sql.size() && isWord(sql[end]))
                ++end;
            const QStringView word = QStringView(sql).mid(i, end - i);
            qsizetype open = end;
            while (open < sql.size() && sql[open].isSpace())
                ++open;
            // This is the first closing parenthesis, which matches the opening one only if no
            // other opens in between; hence the test below. shown_text(t.name) becomes (t.name),
            // while shown_text(f(x)) is left as written.
            const qsizetype close =
                open < sql.size() && sql[open] == QLatin1Char('(') ? sql.indexOf(u')', open) : -1;
            if (word.compare(kShownText, Qt::CaseInsensitive) == 0 && close > open &&
                !QStringView(sql).mid(open + 1, close - open - 1).contains(u'(')) {
                // shown_text(column): the column, in parentheses as the call had it.
                out += QStringView(sql).mid(open, close + 1 - open);
                i = close + 1;
            } else {
                out += word;
                i = end;
            }
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}
