#pragma once
// The seam between a connection and the database engine behind it. A connection holds one
// engine and asks it everything; nothing else in the data layer knows which engine it is.
//
// Each engine is one set of files: <name>_engine.cpp defines `<name>_engine_kind`, an EngineKind
// that says which notebooks are the engine's and opens them, and the build lists every such file
// (data/CMakeLists.txt), so that a new engine needs no edit elsewhere.
#include "data/com_error.h"
#include "data/row_source.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class DatabaseEngine {
public:
    enum class Access { ReadWrite, ReadOnly };
    // How long a statement waits for another process's lock before failing.
    static constexpr int kBusyWaitMs = 4000;
    // What the reconnections since the last call ask of the program that shows the notebook's
    // rows: nothing; to read them again (the user was told already); or also to tell the user
    // reconnectedNotice(), because a read was repeated without a word.
    enum class AfterReconnect { Nothing, Reread, TellAndReread };
    // Called while a call waits on a server, every few tens of milliseconds, with the time the
    // call has waited so far; then once with -1 when that call ends.
    using WaitHook = std::function<void(int elapsedMs)>;
    // A statement of several run together, with the values bound to its parameters.
    struct Statement {
        QString sql;
        QStringList values;
    };
    // Whether statements run together do no harm when run twice (a delete by a condition).
    enum class Repeat { Never, WhenLost };

    virtual ~DatabaseEngine() = default;

    // Runs one statement in the program's dialect (parameters ?1, ?2, ...), the values bound to
    // its parameters; returns the number of rows changed.
    virtual int execute(const QString& sql, const QStringList& values) = 0;
    // Runs statements that do not depend on each other, each as execute() would: the failure of
    // each statement that failed, in order. A connection lost on the way raises.
    virtual std::vector<std::optional<ComError>>
    executeTogether(const std::vector<Statement>& statements, Repeat repeat) = 0;

    // Receives each row a query reads, in order; the cells are valid during the call only.
    using RowSink = std::function<void(std::span<const FieldBytes> cells)>;
    // Runs one statement that only reads, the values bound to its parameters, and hands each row
    // to `sink`: for answers that no table's recordset holds, such as counts and totals. On a
    // server, one round trip.
    virtual void query(const QString& sql, const QStringList& values, const RowSink& sink) = 0;
    // A cell of a query's answer: a whole number where the engine holds the value as one, handed
    // without its text being written (`text` is then empty); otherwise its text, as query()
    // hands it, or nothing for NULL.
    struct Cell {
        FieldBytes text;
        std::optional<qint64> whole;
    };
    using CellSink = std::function<void(std::span<const Cell> cells)>;
    // As query(), each cell a whole number where the engine holds one. By default every cell is
    // query()'s text.
    virtual void queryCells(const QString& sql, const QStringList& values, const CellSink& sink);

    // A double as the engine writes it in an answer (15 significant digits, as the program's
    // session asks of each engine): how a computed value reads, rounded where it lies halfway.
    virtual QByteArray numberText(double value) const = 0;

    // A transaction: begin() takes what keeps other writers out of its statements (or raises),
    // commit() makes them lasting or raises, rollback() undoes whatever was not committed and
    // never raises. Once begun, a statement (or the commit) raises instead of running when the
    // transaction has ended without the program: the file's engine rolls it back by itself at a
    // full disk, a server's ends with a lost connection. Run on, it would be stored on its own.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;

    // The rows of a statement; raises when the statement cannot run.
    virtual std::unique_ptr<RowSource> openRowSource(const QString& sql) = 0;
    // Makes each source's fetch, in order, as RowSource::fetch would, each failing on its own.
    virtual std::vector<FetchOutcome>
    fetchTogether(std::span<const std::pair<RowSource*, RowSource::Fetch>> fetches) = 0;

    // What the reconnections since the last call ask of the program (reset by the call), and
    // the notice for TellAndReread. Nothing for an engine that never reconnects.
    virtual AfterReconnect takeReconnection() { return AfterReconnect::Nothing; }
    virtual QString reconnectedNotice() const { return {}; }
    virtual void setWaitHook(WaitHook) {}

    // The file's path as opened, and whether that path still names the file opened (not one put
    // in its place since). Empty and false for a database that is no file.
    virtual QString fileName() const { return {}; }
    virtual bool fileStillAt(const QString&) const { return false; }

    // Ends the engine's hold on the notebook; every later call raises (closed).
    virtual void close() = 0;
};

// An engine as the connection finds it: whether a notebook's name is the engine's, and how to
// open one. The engine whose `takesAny` is set is asked last.
struct EngineKind {
    bool (*takes)(const QString& notebook);
    std::shared_ptr<DatabaseEngine> (*open)(const QString& notebook, DatabaseEngine::Access access,
                                            const DatabaseEngine::WaitHook& waitHook);
    bool takesAny;
};

// Opens the notebook with the engine that takes it.
std::shared_ptr<DatabaseEngine> openEngine(const QString& notebook, DatabaseEngine::Access access,
                                           const DatabaseEngine::WaitHook& waitHook);

// Makes each fetch alone, in order: for an engine with no round trips to save.
std::vector<FetchOutcome>
fetchEachAlone(std::span<const std::pair<RowSource*, RowSource::Fetch>> fetches);

// The ComError of an operation on a closed connection.
[[noreturn]] void raiseClosed();
