#include "data/transaction.h"
#include <sqlite3.h>

Transaction::Transaction(Connection& connection) : m_connection(connection) {
    m_connection.Execute(QStringLiteral("BEGIN IMMEDIATE"));
}

Transaction::~Transaction() {
    if (m_committed || m_connection.State() != Connection::adStateOpen)
        return;
    // Some failures (a full disk, no memory) have rolled back already.
    sqlite3* db = m_connection.handle();
    if (!sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
    m_connection.Execute(QStringLiteral("COMMIT"));
    m_committed = true;
}
