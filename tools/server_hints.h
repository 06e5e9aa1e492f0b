#pragma once
// What the notebook tools add to a server's failure so that it leads to the fix, in the locale's
// language: the reason, then what to check or do.
#include "data/pg_session.h"
#include <QString>

namespace tools {

// The failure's reason as the tools print it after "cannot ...: ".
QString explained(const QString& conninfo, const pg::Error& error);

} // namespace tools
