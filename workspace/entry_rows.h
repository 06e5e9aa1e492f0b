#pragma once
// The walks over an entry table (Content_list, Score_table) for one person of one user: the rows a
// detail list shows, in the table's order, and the row of one entry found by its key. The detail
// lists' handlers make these walks, and so do the benchmarks that stand in for the program's
// desktops.
#include "data/recordset.h"
#include <QString>
#include <cstdint>
#include <functional>
#include <initializer_list>

// Good_or_bad of the strengths' and the weaknesses' rows in Score_table.
inline constexpr std::int32_t nGoodOrBadStrength = 1;
inline constexpr std::int32_t nGoodOrBadWeakness = 0;

// An entry table as a detail list shows it: the columns that tie a row to its user and its
// person, the key, the two columns listed as columns 1 and 2 and, for a table that holds several
// lists' rows, the column that tells them apart with this list's marker in it (a row without a
// marker is in no list).
struct EntryColumns {
    const char* user;
    const char* person;
    const char* key;
    const char* first;
    const char* second;
    const char* list = nullptr;
    std::int32_t marker = 0;
};

// The rows of the three detail lists: the basic information (a title and a content), the
// strengths and the weaknesses (a content and a score, told apart by Good_or_bad).
extern const EntryColumns kBasicInfoEntries;
extern const EntryColumns kStrengthEntries;
extern const EntryColumns kWeaknessEntries;

// The texts of one entry's row; a NULL reads as empty.
struct EntryRow {
    QString first;
    QString second;
    QString key;
};

// Calls `visit` with each row of `rs` of `userName`'s person `person` (and of the list the columns
// name), in the order of the rows. `rs` holds rows (BOF is false). The columns are looked up
// before the walk, so a missing one is reported even when the person has no rows. Only the
// person's rows are visited; the walk ends past the last row.
void VisitPersonEntries(Recordset& rs, const EntryColumns& columns, const QString& userName,
                        const QString& person, const std::function<void(const EntryRow&)>& visit);

// Moves to the row of `userName`'s person `person` whose key reads as `key`, visiting only that
// person's rows (the last such row, should several hold the key). Without one returns false and
// leaves the recordset past the last row.
bool MoveToKey(Recordset& rs, const EntryColumns& columns, const QString& userName,
               const QString& person, const QString& key);

// An entry table's recordset and the columns its walks go by.
struct EntryTable {
    Recordset* rs; // nullptr, or not open: left out
    const EntryColumns& columns;
};

// Reads ahead the rows of `userName`'s person `person` that the walks above visit in each of
// `tables`, together: on a server in one round trip, so that the walks then find them held. A
// connection lost on the way raises, as a missing column does; a read that fails otherwise is
// left to the walk, which reads again and raises.
void ReadPersonEntriesAhead(std::initializer_list<EntryTable> tables, const QString& userName,
                            const QString& person, Connection& connection);
