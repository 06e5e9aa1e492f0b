#pragma once
// Several statements as one change: all of them reach the database, or none does.
#include "data/connection.h"

class Transaction {
public:
    // Begins the transaction, taking the write lock at once so that no other writer gets in
    // between its statements; raises ComError when the lock cannot be had.
    explicit Transaction(Connection& connection);
    // Rolls back whatever was not committed: after an error, an early return or an exception.
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Makes the changes lasting; raises ComError when the file cannot take them, and the
    // destructor then rolls them back.
    void Commit();

private:
    Connection& m_connection;
    bool m_committed = false;
};
