#pragma once
// The walks over Detailed_list's rows: the persons of a user in the recordset's order, and the row
// of one of them found by its number. The person list's handlers make these walks, and so do the
// benchmarks that stand in for the program's desktops.
#include "data/recordset.h"
#include <QString>
#include <functional>

// The texts of one Detailed_list row. A NULL reads as empty and never takes another row's value.
struct PersonRow {
    QString number;   // project_name
    QString name;     // project_content
    QString initials; // project_pinyin
    QString key;      // serial_number
};

// Calls `visit` with each of `userName`'s persons in the order of the recordset, those whose
// number, name, initials and initials in lower case, joined, contain `query` (empty for all of
// them). A row without a user or a number belongs to nobody. Only the user's rows are visited, in
// order; the walk ends past the last row, as a walk over all rows does. The columns are looked
// up at the first row, so a missing one is reported even when none of the rows is the user's.
void VisitOwnedPersons(Recordset& rs, const QString& userName, const QString& query,
                       const std::function<void(const PersonRow&)>& visit);

// Walks to the first row of `userName` with the given number; false when there is none. Only the
// user's rows are visited: no other row is the user's person.
bool FindPerson(Recordset& rs, const QString& userName, const QString& number);
