/*
 * Ties an engine transaction to a scope; the flag set after a successful commit stops the
 * destructor's rollback.
 */
#include "data/transaction.h"

Transaction::Transaction(Connection& connection) : m_connection(connection) {
    m_connection.engine().begin();
}

Transaction::~Transaction() {
    if (m_committed || m_connection.State() != Connection::adStateOpen)
        return;
    m_connection.engine().rollback();
}

void Transaction::Commit() {
    m_connection.engine().commit();
    m_committed = true;
}
