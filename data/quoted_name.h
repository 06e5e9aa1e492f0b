#pragma once
// A name in a statement, in double quotes as both engines read it: a quote inside is doubled, so
// that any column or table name stands for itself.
#include <QString>

namespace sql {

inline QString quoted(const QString& identifier) {
    return QLatin1Char('"') + QString(identifier).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

} // namespace sql
