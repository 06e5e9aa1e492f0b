#pragma once
// Names in statements, as both engines read them.
#include <QString>

namespace sql {

// A name in double quotes: a quote inside is doubled, so that any column or table name stands for
// itself.
inline QString quoted(const QString& identifier) {
    return QLatin1Char('"') + QString(identifier).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

// A name written without quotes as the engines compare it: its ASCII letters in lower case, and
// only those. The server keeps such a name so.
inline QString folded(const QString& name) {
    QString out = name;
    for (QChar& c : out) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = c.toLower();
    }
    return out;
}

} // namespace sql
