#pragma once
// The database connection: one per notebook session, which holds it and hands it to every
// recordset and statement of the session. Every failure raises ComError.
//
// A notebook is a database file (SQLite, embedded) or a database on a PostgreSQL server, named by
// a connection string as libpq reads it. The connection holds the engine that opened it
// (data/engine.h) and leaves every difference between engines to it. The program's statements
// are written once, in the file engine's dialect (parameters ?1, ?2, ...).
#include "data/com_error.h"
#include "data/engine.h"
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class Connection {
public:
    enum State { adStateClosed = 0, adStateOpen = 1 };

    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    using Access = DatabaseEngine::Access;

    // A text libpq takes for a connection string (pg::isConnectionString) opens a session with
    // that server; a failure gives the server's or libpq's reason, never the password. Read-only
    // access makes every transaction of the session read-only. The five tables, where present,
    // must be tables, not views or anything else that would run its own code at each read.
    //
    // Anything else opens an existing database file; a missing file is not created, and a file
    // that is not a database fails here rather than at a later statement. The file is outside
    // input: an empty file, or one whose schema would run code of its own (one of the five tables
    // defined as a view or anything else but a plain table, or any trigger), is refused here too,
    // before anything the file defines is read. A file on a network file system
    // (data/file_system.h) is for this connection alone until it closes: an open while another
    // has it fails with hr::HELD_ELSEWHERE.
    void Open(const QString& notebook, Access access = Access::ReadWrite);
    int State() const { return m_engine ? adStateOpen : adStateClosed; }
    void Close();
    // For the data layer's own use: the dialogs need not know the engine.
    DatabaseEngine& engine() const; // raises when closed
    // The engine as its own type, for tools and tests that reach beneath it (the file's handle,
    // the server's session); on another engine it raises, as when closed.
    template <class E> E& engineAs() const {
        auto* own = dynamic_cast<E*>(&engine());
        if (!own)
            raiseClosed();
        return *own;
    }

    // A notebook on a server lives through a lost connection by making it again (pg::Session).
    // What the reconnections since the last call ask of the program that shows the notebook's
    // rows: nothing; to read them again (the user was told already); or also to tell the user
    // ReconnectedNotice(), because a read was repeated without a word. Nothing for a file.
    using AfterReconnect = DatabaseEngine::AfterReconnect;
    AfterReconnect TakeReconnection();
    // Whether a failure is the server's connection lost or out of reach (never for a file).
    static bool IsConnectionFailure(const ComError& error);
    QString ReconnectedNotice() const;
    // Called while a call waits on the server, every few tens of milliseconds, with the time the
    // call has waited so far; then once with -1 when that call ends. A file's calls never call it.
    using WaitHook = DatabaseEngine::WaitHook;
    void SetWaitHook(WaitHook hook);

    // Runs one statement; the values are bound to its parameters ?1, ?2, ... in order, never
    // spliced into the text. Returns the number of rows changed.
    int Execute(const QString& sql, const QStringList& values = {});

    // Runs one statement that only reads, the values bound to ?1, ?2, ..., and hands each row's
    // cells to `sink` (on a server in one round trip).
    using RowSink = DatabaseEngine::RowSink;
    void Query(const QString& sql, const QStringList& values, const RowSink& sink);
    // As Query, each cell a whole number where the engine holds one (DatabaseEngine::queryCells).
    using CellSink = DatabaseEngine::CellSink;
    void QueryCells(const QString& sql, const QStringList& values, const CellSink& sink);
    // A double as the engine writes it in an answer.
    QByteArray NumberText(double value) const;
    // Runs statements that do not depend on each other, in order, each as Execute would run it
    // alone; on a server they go together, in one round trip. Each failure is the statement's
    // own: the ComError of each statement that failed, in order (nothing for one that ran). A
    // connection lost on the way raises, as Execute does.
    using Statement = DatabaseEngine::Statement;
    // Whether the statements do no harm when run twice (a delete by a condition): on a server,
    // when the connection is lost on the way, they are then sent again on a new connection, once,
    // instead of failing with a message that their outcome is unknown.
    using Repeat = DatabaseEngine::Repeat;
    std::vector<std::optional<ComError>> ExecuteTogether(const std::vector<Statement>& statements,
                                                         Repeat repeat = Repeat::Never);

    // How long a statement waits for another process's lock before failing.
    static constexpr int kBusyWaitMs = DatabaseEngine::kBusyWaitMs;

    // The file's path as opened, and whether that path still names the file opened (not one put
    // in its place since). Empty and false for a database that is no file.
    QString fileName() const;
    bool fileStillAt(const QString& path) const;

private:
    // Shared with the row sources opened on it, which a closed engine turns away.
    std::shared_ptr<DatabaseEngine> m_engine;
    WaitHook m_waitHook;
};

// A smart pointer that raises ComError (invalid pointer) on use while null, as an object whose
// creation failed does at its first use.
template <class T> class ComPtr {
public:
    ComPtr() = default;
    void CreateInstance() { m_p = std::make_shared<T>(); }
    T* operator->() const {
        if (!m_p)
            throw ComError(hr::E_POINTER_, QStringLiteral("Invalid pointer"));
        return m_p.get();
    }
    T& operator*() const { return *operator->(); }
    explicit operator bool() const { return m_p != nullptr; }
    void Release() { m_p.reset(); }
    T* get() const { return m_p.get(); }

private:
    std::shared_ptr<T> m_p;
};

using ConnectionPtr = ComPtr<Connection>;
