#include "data/shown_text.h"
#include "data/encoding.h"
#include <sqlite3.h>

namespace shown_text {

namespace {
void shownText(sqlite3_context* context, int, sqlite3_value** args) {
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const char* stored = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    const int size = sqlite3_value_bytes(args[0]);
    if (!stored && size > 0) {
        sqlite3_result_error_nomem(context);
        return;
    }
    // Read the way a recordset reads a cell: an empty blob is an empty text.
    const QByteArray shown = text::toStorage(text::fromStorage(stored ? stored : "", size));
    sqlite3_result_text(context, shown.constData(), static_cast<int>(shown.size()),
                        SQLITE_TRANSIENT);
}
} // namespace

int define(sqlite3* db) {
    // Direct only: a view or trigger in a notebook file can never call it.
    return sqlite3_create_function_v2(db, kName, 1,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
                                      nullptr, shownText, nullptr, nullptr, nullptr);
}

} // namespace shown_text
