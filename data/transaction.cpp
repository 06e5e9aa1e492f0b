#include "data/transaction.h"
#include "data/pg_session.h"
#include <sqlite3.h>

Transaction::Transaction(Connection& connection) : m_connection(connection) {
    // On the file the write lock is taken at once; on the server each row is locked as it is
    // written, and a row another session holds makes the statement wait, then fail.
    m_connection.Execute(m_connection.engine() == Connection::Engine::SQLite
                             ? QStringLiteral("BEGIN IMMEDIATE")
                             : QStringLiteral("BEGIN"));
}

Transaction::~Transaction() {
    if (m_committed || m_connection.State() != Connection::adStateOpen)
        return;
    if (m_connection.engine() == Connection::Engine::PostgreSQL) {
        m_connection.session().rollbackQuietly();
        return;
    }
    // Some failures (a full disk, no memory) have rolled back already.
    sqlite3* db = m_connection.handle();
    if (!sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
    // The server answers a COMMIT of a transaction in which a statement failed with a rollback,
    // not an error: that is no success.
    if (m_connection.engine() == Connection::Engine::PostgreSQL &&
        m_connection.session().transactionFailed())
        throw pg::Error(QStringLiteral("注意：本次操作中有语句执行失败，全部修改均已撤销！"),
                        QStringLiteral("25P02"));
    m_connection.Execute(QStringLiteral("COMMIT"));
    m_committed = true;
}
