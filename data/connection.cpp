#include "data/connection.h"
#include "data/catalogue.h"
#include "data/encoding.h"
#include "data/file_system.h"
#include "data/pg_session.h"
#include "data/shown_text.h"
#include <QFileInfo>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {
bool identify(const QString& path, unsigned long long& device, unsigned long long& inode) {
    struct stat info {};
    if (path.isEmpty() || ::stat(text::toStorage(path).constData(), &info) != 0)
        return false;
    device = info.st_dev;
    inode = info.st_ino;
    return true;
}

[[noreturn]] void closed() {
    throw ComError(hr::CLOSED,
                   QStringLiteral("Operation is not allowed when the object is closed."));
}
} // namespace

Connection::Connection() = default;

Connection::~Connection() {
    Close();
}

void Connection::Open(const QString& notebook, Access access) {
    if (State() == adStateOpen)
        throw ComError(hr::CLOSED,
                       QStringLiteral("Operation is not allowed when the object is open."));
    if (pg::isConnectionString(notebook)) {
        auto session = std::make_unique<pg::Session>();
        session->setWaitHook(m_waitHook);
        // Doubles print with 15 significant digits, as the file engine prints its reals, so that
        // a formula's result reads as the same number on both.
        session->open(notebook, access == Access::ReadOnly
                                    ? "SET extra_float_digits = 0; "
                                      "SET default_transaction_read_only = on"
                                    : "SET extra_float_digits = 0");
        const std::vector<catalogue::ServerRelation> tables = catalogue::readServerTables(*session);
        if (const QString refusal = catalogue::notebookRefusal(tables); !refusal.isEmpty()) {
            if (catalogue::holdsNoTable(tables))
                throw ComError(hr::NO_TABLE, refusal);
            throw pg::Error(refusal);
        }
        catalogue::requireMembersGroup(*session, tables);
        m_server = std::move(session);
        return;
    }
    const QString& fileName = notebook;
    // On a network file system, whose locks are not to be relied on between machines, the file is
    // for one desktop alone: the engine keeps each lock it takes until the file is closed (the
    // process's end releases it too), and takes the write lock at once, so that any other desktop
    // or process is turned away here rather than at a later statement.
    const bool alone = file_system::isNetwork(file_system::mountOf(fileName));
    sqlite3_initialize();
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file fails instead of being created.
    int rc = sqlite3_open_v2(
        text::toStorage(fileName).constData(), &db,
        (access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
            SQLITE_OPEN_NOMUTEX,
        nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, kBusyWaitMs);
        // The recordsets keep the rows they show and the system caches the file: the engine's
        // own cache of pages needs to be no larger than what one read of a user's rows touches.
        sqlite3_exec(db, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
        rc = catalogue::distrustFileSchema(db);
    }
    if (rc == SQLITE_OK && alone) {
        rc = sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
        // Another holds the file, after the busy wait: it is open elsewhere.
        if ((rc & 0xFF) == SQLITE_BUSY) {
            sqlite3_close(db);
            throw ComError(hr::HELD_ELSEWHERE,
                           QStringLiteral("The notebook file is on a network file system and is "
                                          "open on another desktop."));
        }
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) {
        // Fails only without memory; a statement using the function then reports it.
        shown_text::define(db);
        // A file that is not a database is only noticed when a page is read: read one now.
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        const QString message =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        throw ComError(hr::fromSqlite(rc), message);
    }
    // Read from the schema's own rows only, before anything the file defines.
    if (const QString refusal = catalogue::notebookRefusal(catalogue::readFileSchema(db));
        !refusal.isEmpty()) {
        sqlite3_close(db);
        throw ComError(hr::fromSqlite(SQLITE_NOTADB), refusal);
    }
    m_db = db;
    if (!identify(this->fileName(), m_device, m_inode))
        m_device = m_inode = 0;
}

QString Connection::fileName() const {
    const char* name = m_db ? sqlite3_db_filename(m_db, "main") : nullptr;
    return name ? QString::fromUtf8(name) : QString();
}

bool Connection::fileStillAt(const QString& path) const {
    unsigned long long device = 0, inode = 0;
    return m_db && (m_device || m_inode) && identify(path, device, inode) && device == m_device &&
           inode == m_inode;
}

void Connection::Close() {
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_server.reset();
    m_serverColumns = {};
}

catalogue::ServerColumns& Connection::serverColumns() {
    session(); // raises when not on a server
    return m_serverColumns;
}

Connection::Engine Connection::engine() const {
    if (m_server)
        return Engine::PostgreSQL;
    if (!m_db)
        closed();
    return Engine::SQLite;
}

Connection::AfterReconnect Connection::TakeReconnection() {
    return m_server ? m_server->takeReconnection() : AfterReconnect::Nothing;
}

QString Connection::ReconnectedNotice() const {
    return m_server ? m_server->reconnectedNotice() : QString();
}

void Connection::SetWaitHook(WaitHook hook) {
    m_waitHook = std::move(hook);
    if (m_server)
        m_server->setWaitHook(m_waitHook);
}

sqlite3* Connection::handle() const {
    if (!m_db)
        closed();
    return m_db;
}

pg::Session& Connection::session() const {
    if (!m_server)
        closed();
    return *m_server;
}

QString Connection::serverStatement(const QString& sql) {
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
            const qsizetype stop = end < 0 ? sql.size() : end + 1;
            out += QStringView(sql).mid(i, stop - i);
            i = stop;
        } else if (c == QLatin1Char('?') && i + 1 < sql.size() && sql[i + 1].isDigit()) {
            out += QLatin1Char('$');
            ++i;
        } else if (isWord(c)) {
            qsizetype end = i;
            while (end < sql.size() && isWord(sql[end]))
                ++end;
            const QStringView word = QStringView(sql).mid(i, end - i);
            qsizetype open = end;
            while (open < sql.size() && sql[open].isSpace())
                ++open;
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

void Connection::raise(int rc) const {
    throw ComError(hr::fromSqlite(rc), m_db ? QString::fromUtf8(sqlite3_errmsg(m_db))
                                            : QString::fromUtf8(sqlite3_errstr(rc)));
}

sqlite3_stmt* Connection::prepare(const QString& sql) const {
    const QByteArray utf8 = text::toStorage(sql);
    const char* tail = nullptr;
    sqlite3_stmt* st = nullptr;
    const int rc =
        sqlite3_prepare_v2(handle(), utf8.constData(), static_cast<int>(utf8.size()), &st, &tail);
    if (rc != SQLITE_OK)
        raise(rc);
    // One statement only: whatever follows it is refused, not silently dropped.
    for (; tail && *tail; ++tail) {
        if (!QChar::isSpace(static_cast<uchar>(*tail)) && *tail != ';') {
            sqlite3_finalize(st);
            throw ComError(hr::fromSqlite(SQLITE_ERROR),
                           QStringLiteral("Characters found after end of SQL statement."));
        }
    }
    return st;
}

bool Connection::IsConnectionFailure(const ComError& error) {
    return isConnectionFailure(error);
}

std::vector<std::optional<ComError>>
Connection::ExecuteTogether(const std::vector<Statement>& statements, Repeat repeat) {
    std::vector<std::optional<ComError>> failures(statements.size());
    if (m_server) {
        std::vector<pg::Statement> sent;
        for (const Statement& statement : statements)
            sent.push_back(
                {serverStatement(statement.sql),
                 std::vector<pg::Value>(statement.values.begin(), statement.values.end())});
        std::vector<pg::Answer> answers = repeat == Repeat::WhenLost
                                              ? m_server->repeatTogether(sent)
                                              : m_server->executeTogether(sent);
        for (size_t i = 0; i < answers.size(); ++i)
            if (answers[i].failure)
                failures[i] = std::move(*answers[i].failure);
        return failures;
    }
    for (size_t i = 0; i < statements.size(); ++i) {
        try {
            Execute(statements[i].sql, statements[i].values);
        } catch (const ComError& e) {
            failures[i] = e;
        }
    }
    return failures;
}

int Connection::Execute(const QString& sql, const QStringList& values) {
    if (m_server) {
        const std::vector<pg::Value> bound(values.begin(), values.end());
        return static_cast<int>(m_server->execute(serverStatement(sql), bound).rowsChanged());
    }
    sqlite3* db = handle();
    sqlite3_stmt* st = prepare(sql);
    int rc = SQLITE_OK;
    for (int i = 0; i < values.size(); ++i) {
        const QByteArray utf8 = text::toStorage(values[i]);
        sqlite3_bind_text(st, i + 1, utf8.constData(), static_cast<int>(utf8.size()),
                          SQLITE_TRANSIENT);
    }
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        const ComError error(hr::fromSqlite(rc), QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_finalize(st);
        throw error;
    }
    sqlite3_finalize(st);
    return sqlite3_changes(db);
}
