#pragma once
// The SQL function shown_text(value), defined on every connection: the text the program reads a
// stored value as, in UTF-8 (NULL stays NULL). Bytes that are no UTF-8 read as U+FFFD per bad
// sequence, as they do in a recordset; so a statement comparing shown_text(column) with a bound
// text reaches exactly the rows that a walk over a recordset shows as that text.
struct sqlite3;

namespace shown_text {
inline constexpr const char* kName = "shown_text";
// Returns the engine's result code.
int define(sqlite3* db);
} // namespace shown_text
