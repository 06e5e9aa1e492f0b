#pragma once
// The password file libpq reads for a connection, and whether libpq will read it at all.
#include <QString>
#include <optional>

namespace pg {

// The password file for a connection string: passfile=, else PGPASSFILE, else ~/.pgpass.
QString passwordFile(const QString& conninfo);

// libpq passes over a password file that the group or others may use, warning only on standard
// error: then its permission bits (as 0644 is written), else nothing.
std::optional<unsigned> passedOverPasswordFileMode(const QString& file);

} // namespace pg
