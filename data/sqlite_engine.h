#pragma once
// The embedded engine: a notebook that is an SQLite 3 database file.
#include "data/engine.h"
#include <QString>
#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

class SqliteEngine final : public DatabaseEngine,
                           public std::enable_shared_from_this<SqliteEngine> {
public:
    // Opens an existing database file; a missing file is not created, and a file that is not a
    // database fails here rather than at a later statement. The file is outside input: an empty
    // file, or one whose schema would run code of its own (one of the five tables defined as a
    // view or anything else but a plain table, or any trigger), is refused here too, before
    // anything the file defines is read. A file on a network file system
    // (data/file_system.h) is for this engine alone until it closes: an open while another has
    // it fails with hr::HELD_ELSEWHERE.
    static std::shared_ptr<SqliteEngine> open(const QString& fileName, Access access);
    ~SqliteEngine() override;

    int execute(const QString& sql, const QStringList& values) override;
    // One after the other: a file has no round trips to save, and loses no connection.
    std::vector<std::optional<ComError>> executeTogether(const std::vector<Statement>& statements,
                                                         Repeat repeat) override;
    std::vector<FetchOutcome>
    fetchTogether(std::span<const std::pair<RowSource*, RowSource::Fetch>> fetches) override;
    // begin() takes the file's write lock at once; rollback() leaves alone a transaction that a
    // failure (a full disk, no memory) has rolled back already.
    void query(const QString& sql, const QStringList& values, const RowSink& sink) override;
    void queryCells(const QString& sql, const QStringList& values, const CellSink& sink) override;
    QByteArray numberText(double value) const override;
    void begin() override;
    void commit() override;
    void rollback() noexcept override;
    std::unique_ptr<RowSource> openRowSource(const QString& sql) override;
    QString fileName() const override;
    bool fileStillAt(const QString& path) const override;
    void close() override;

    sqlite3* handle() const; // raises when closed
    // Compiles exactly one statement; text after it is refused.
    sqlite3_stmt* prepare(const QString& sql) const;
    [[noreturn]] void raise(int rc) const;

private:
    explicit SqliteEngine(sqlite3* db);
    // Binds the values to the statement's parameters ?1, ?2, ... as texts.
    static void bind(sqlite3_stmt* st, const QStringList& values);
    // Runs a statement that reads, handing the statement at each row to `row`.
    void stepRows(const QString& sql, const QStringList& values,
                  const std::function<void(sqlite3_stmt*)>& row);
    // Raises when the transaction begun has ended by itself.
    void requireBegunTransaction() const;

    sqlite3* m_db = nullptr;
    bool m_transactionBegun = false;
    // The opened file's identity (device, inode).
    unsigned long long m_device = 0, m_inode = 0;
};

// The rows of a statement on the file (sqlite_row_source.cpp).
std::unique_ptr<RowSource> openSqliteRowSource(std::shared_ptr<SqliteEngine> engine,
                                               const QString& sql);
