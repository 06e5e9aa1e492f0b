#include "data/sqlite_engine.h"
#include "data/catalogue.h"
#include "data/encoding.h"
#include "data/file_system.h"
#include "data/shown_text.h"
#include <sqlite3.h>
#include <sys/stat.h>
#include <utility>

namespace {
bool identify(const QString& path, unsigned long long& device, unsigned long long& inode) {
    struct stat info {};
    if (path.isEmpty() || ::stat(text::toStorage(path).constData(), &info) != 0)
        return false;
    device = info.st_dev;
    inode = info.st_ino;
    return true;
}

bool takesFile(const QString&) {
    return true;
}

std::shared_ptr<DatabaseEngine> openFile(const QString& notebook, DatabaseEngine::Access access,
                                         const DatabaseEngine::WaitHook&) {
    return SqliteEngine::open(notebook, access);
}
} // namespace

// Any notebook that no other engine takes is a file.
extern const EngineKind sqlite_engine_kind;
const EngineKind sqlite_engine_kind{takesFile, openFile, true};

SqliteEngine::SqliteEngine(sqlite3* db) : m_db(db) {}

SqliteEngine::~SqliteEngine() {
    close();
}

std::shared_ptr<SqliteEngine> SqliteEngine::open(const QString& fileName, Access access) {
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
    std::shared_ptr<SqliteEngine> engine(new SqliteEngine(db));
    if (!identify(engine->fileName(), engine->m_device, engine->m_inode))
        engine->m_device = engine->m_inode = 0;
    return engine;
}

void SqliteEngine::close() {
    // Statements a row source still holds keep the file open until they are finalized.
    sqlite3_close_v2(std::exchange(m_db, nullptr));
}

sqlite3* SqliteEngine::handle() const {
    if (!m_db)
        raiseClosed();
    return m_db;
}

QString SqliteEngine::fileName() const {
    const char* name = m_db ? sqlite3_db_filename(m_db, "main") : nullptr;
    return name ? QString::fromUtf8(name) : QString();
}

bool SqliteEngine::fileStillAt(const QString& path) const {
    unsigned long long device = 0, inode = 0;
    return m_db && (m_device || m_inode) && identify(path, device, inode) && device == m_device &&
           inode == m_inode;
}

void SqliteEngine::raise(int rc) const {
    throw ComError(hr::fromSqlite(rc), m_db ? QString::fromUtf8(sqlite3_errmsg(m_db))
                                            : QString::fromUtf8(sqlite3_errstr(rc)));
}

sqlite3_stmt* SqliteEngine::prepare(const QString& sql) const {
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

void SqliteEngine::bind(sqlite3_stmt* st, const QStringList& values) {
    for (int i = 0; i < values.size(); ++i) {
        const QByteArray utf8 = text::toStorage(values[i]);
        sqlite3_bind_text(st, i + 1, utf8.constData(), static_cast<int>(utf8.size()),
                          SQLITE_TRANSIENT);
    }
}

void SqliteEngine::requireBegunTransaction() const {
    if (m_transactionBegun && m_db && sqlite3_get_autocommit(m_db))
        throw ComError(hr::fromSqlite(SQLITE_ABORT),
                       QStringLiteral("这次操作没有完成，其中的修改都没有保存。"));
}

int SqliteEngine::execute(const QString& sql, const QStringList& values) {
    requireBegunTransaction();
    sqlite3* db = handle();
    sqlite3_stmt* st = prepare(sql);
    int rc = SQLITE_OK;
    bind(st, values);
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

void SqliteEngine::stepRows(const QString& sql, const QStringList& values,
                            const std::function<void(sqlite3_stmt*)>& row) {
    requireBegunTransaction();
    sqlite3* db = handle();
    sqlite3_stmt* st = prepare(sql);
    bind(st, values);
    int rc = SQLITE_OK;
    try {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            row(st);
    } catch (...) {
        sqlite3_finalize(st);
        throw;
    }
    if (rc != SQLITE_DONE) {
        const ComError error(hr::fromSqlite(rc), QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_finalize(st);
        throw error;
    }
    sqlite3_finalize(st);
}

void SqliteEngine::query(const QString& sql, const QStringList& values, const RowSink& sink) {
    std::vector<FieldBytes> cells;
    stepRows(sql, values, [&](sqlite3_stmt* st) {
        cells.resize(static_cast<size_t>(sqlite3_column_count(st)));
        for (size_t c = 0; c < cells.size(); ++c) {
            const int column = static_cast<int>(c);
            // The text first, then its size: the size of the text form, not of the value.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
            const int size = sqlite3_column_bytes(st, column);
            if (sqlite3_column_type(st, column) == SQLITE_NULL)
                cells[c] = std::nullopt;
            else
                cells[c] = std::string_view(text ? text : "", static_cast<size_t>(size));
        }
        sink(cells);
    });
}

void SqliteEngine::queryCells(const QString& sql, const QStringList& values, const CellSink& sink) {
    std::vector<Cell> cells;
    stepRows(sql, values, [&](sqlite3_stmt* st) {
        cells.resize(static_cast<size_t>(sqlite3_column_count(st)));
        for (size_t c = 0; c < cells.size(); ++c) {
            const int column = static_cast<int>(c);
            Cell& cell = cells[c];
            // The type first: asking for the text converts the value.
            switch (sqlite3_column_type(st, column)) {
            case SQLITE_INTEGER:
                cell.text = std::nullopt;
                cell.whole = sqlite3_column_int64(st, column);
                break;
            case SQLITE_NULL:
                cell.text = std::nullopt;
                cell.whole = std::nullopt;
                break;
            default: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
                const int size = sqlite3_column_bytes(st, column);
                cell.text = std::string_view(text ? text : "", static_cast<size_t>(size));
                cell.whole = std::nullopt;
            }
            }
        }
        sink(cells);
    });
}

std::vector<std::optional<ComError>>
SqliteEngine::executeTogether(const std::vector<Statement>& statements, Repeat) {
    std::vector<std::optional<ComError>> failures(statements.size());
    for (size_t i = 0; i < statements.size(); ++i) {
        try {
            execute(statements[i].sql, statements[i].values);
        } catch (const ComError& e) {
            failures[i] = e;
        }
    }
    return failures;
}

QByteArray SqliteEngine::numberText(double value) const {
    // The engine's own printing, which rounds a value halfway between two texts away from zero.
    char text[64];
    sqlite3_snprintf(sizeof text, text, "%!.15g", value);
    return QByteArray(text);
}

void SqliteEngine::begin() {
    execute(QStringLiteral("BEGIN IMMEDIATE"), {});
    m_transactionBegun = true;
}

void SqliteEngine::commit() {
    execute(QStringLiteral("COMMIT"), {});
    m_transactionBegun = false;
}

void SqliteEngine::rollback() noexcept {
    m_transactionBegun = false;
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::unique_ptr<RowSource> SqliteEngine::openRowSource(const QString& sql) {
    return openSqliteRowSource(shared_from_this(), sql);
}

std::vector<FetchOutcome>
SqliteEngine::fetchTogether(std::span<const std::pair<RowSource*, RowSource::Fetch>> fetches) {
    // A file has no round trips to save.
    return fetchEachAlone(fetches);
}
