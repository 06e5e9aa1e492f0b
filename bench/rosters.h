#pragma once
// The rosters the import's benchmarks bring in: 10,000 persons with four more columns.
#include "data/connection.h"
#include <QString>

namespace bench {

inline constexpr int kRosterPersons = 10000;

// The roster "roster.EXTENSION" (xlsx or csv) in `folder`, made there by writers other than the
// program the first time it is asked for.
QString rosterFile(const QString& folder, const QString& extension);
// The benchmark user's persons and entries that a roster brought in, taken out again.
void removeRosterPersons(Connection& connection);

} // namespace bench
