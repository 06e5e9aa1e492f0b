#pragma once
// The server engine: a notebook that is a database on a PostgreSQL server, named by a connection
// string as libpq reads it. The program's statements are written once, in the file engine's
// dialect (parameters ?1, ?2, ...); this engine runs them translated.
#include "data/engine.h"
#include "data/pg_catalogue.h"
#include "data/pg_session.h"
#include <QString>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

class PgRowSource;

class PgEngine final : public DatabaseEngine, public std::enable_shared_from_this<PgEngine> {
public:
    // Opens a session with the server; a failure gives the server's or libpq's reason, never the
    // password. Read-only access makes every transaction of the session read-only. The five
    // tables, where present, must be tables, not views or anything else that would run its own
    // code at each read.
    static std::shared_ptr<PgEngine> open(const QString& conninfo, Access access,
                                          const WaitHook& waitHook);
    ~PgEngine() override;

    // One of the program's statement texts as the server runs it: each parameter ?n becomes $n,
    // and shown_text(column) (data/shown_text.h) becomes the column itself, since the server
    // holds only valid UTF-8, which reads as itself. Quoted texts and names are left as they are.
    static QString serverStatement(const QString& sql);

    // Each statement runs translated (serverStatement); statements run together go in one
    // round trip.
    int execute(const QString& sql, const QStringList& values) override;
    std::vector<std::optional<ComError>> executeTogether(const std::vector<Statement>& statements,
                                                         Repeat repeat) override;
    // Rows are locked as they are written; a row another session holds makes the statement wait,
    // then fail. commit() fails when a statement of the transaction failed, which the server
    // would answer with a silent rollback.
    void query(const QString& sql, const QStringList& values, const RowSink& sink) override;
    QByteArray numberText(double value) const override;
    void begin() override;
    void commit() override;
    void rollback() noexcept override;
    std::unique_ptr<RowSource> openRowSource(const QString& sql) override;
    // The reads of this engine's sources go together, in one round trip.
    std::vector<FetchOutcome>
    fetchTogether(std::span<const std::pair<RowSource*, RowSource::Fetch>> fetches) override;
    AfterReconnect takeReconnection() override;
    QString reconnectedNotice() const override;
    void setWaitHook(WaitHook hook) override;
    void close() override;

    pg::Session& session(); // raises when closed
    // The columns of the tables named, as the server's catalogue has them (pg_catalogue.h).
    const std::map<QString, std::vector<catalogue::ServerColumn>>&
    columnsOf(const QStringList& tables);

    // The sources open on this engine, whose reads fetchTogether sends together: each as the
    // recordsets hold it, and as itself.
    void enlist(const RowSource* held, PgRowSource* source);
    void dismiss(const RowSource* held);

private:
    PgEngine() = default;
    // Raises when the transaction begun has ended with its connection (the session makes a new
    // one for the next call, outside any transaction).
    void requireBegunTransaction();

    struct Enlisted {
        const RowSource* held;
        PgRowSource* source;
    };
    pg::Session m_session;
    catalogue::ServerColumns m_columns;
    std::vector<Enlisted> m_sources;
    bool m_transactionBegun = false;
};

// The rows of a statement on the server (pg_row_source.cpp).
std::unique_ptr<RowSource> openPgRowSource(std::shared_ptr<PgEngine> engine, const QString& sql);
// Makes the fetches of the engine's sources, each failing on its own, with their reads in one
// round trip.
std::vector<FetchOutcome>
fetchTogetherOnServer(PgEngine& engine,
                      std::span<const std::pair<PgRowSource*, const RowSource::Fetch*>> fetches);
