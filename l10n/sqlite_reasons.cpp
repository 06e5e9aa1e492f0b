/*
 * Turns an engine's failure text into the terminal's language through a fixed table and translate;
 * QT_TRANSLATE_NOOP leaves the strings as they are and only marks them for lupdate under "SQLite",
 * the context the lookup must also use.
 */
#include "l10n/terminal.h"
#include <cstring>

namespace l10n {

namespace {

// SQLite's fixed texts for the failures a notebook file meets, as sqlite3_errstr words them.
const char* const kSqliteReasons[] = {
    QT_TRANSLATE_NOOP("SQLite", "unable to open database file"),
    QT_TRANSLATE_NOOP("SQLite", "file is not a database"),
    QT_TRANSLATE_NOOP("SQLite", "database is locked"),
    QT_TRANSLATE_NOOP("SQLite", "database table is locked"),
    QT_TRANSLATE_NOOP("SQLite", "attempt to write a readonly database"),
    QT_TRANSLATE_NOOP("SQLite", "database disk image is malformed"),
    QT_TRANSLATE_NOOP("SQLite", "database or disk is full"),
    QT_TRANSLATE_NOOP("SQLite", "disk I/O error"),
    QT_TRANSLATE_NOOP("SQLite", "access permission denied"),
    QT_TRANSLATE_NOOP("SQLite", "out of memory"),
};

} // namespace

QString sqliteReason(const char* reason) {
    // The whole text must match, case included: "database is locked (5)" is no entry and comes
    // back unchanged.
    for (const char* known : kSqliteReasons)
        if (std::strcmp(reason, known) == 0)
            return translate("SQLite", known);
    return QString::fromUtf8(reason);
}

} // namespace l10n
