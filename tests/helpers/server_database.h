#pragma once
// The half of a TempDatabase (helpers/support.h) that lives on the server: a new database of the
// test program's private PostgreSQL cluster (helpers/pg_cluster.h) holding the five tables.
//
// Only a program declared with the engine postgresql (tests/CMakeLists.txt) links the cluster: it
// links server_database.cpp, which makes the database there. Any other program links
// file_only.cpp instead, whose newServerDatabase refuses at once.
#include <QString>
#include <memory>

namespace support {

class ServerDatabase {
public:
    virtual ~ServerDatabase() = default;
    // The database's connection string, as Connection::Open takes it.
    virtual QString conninfo() const = 0;
    // As TempDatabase::exec and TempDatabase::query say.
    virtual void exec(const QString& sql) const = 0;
    virtual QString query(const QString& sql) const = 0;
};

// A new database on the cluster, which starts at its first use. Throws std::runtime_error when
// there is none to be had.
std::unique_ptr<ServerDatabase> newServerDatabase();

} // namespace support
