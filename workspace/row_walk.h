#pragma once
// The walks over a few rows of a recordset, by their positions.
#include "data/recordset.h"
#include <vector>

// Moves to the first row at `positions` (in the order given, counted from the first row, where
// `rs` stands) for which `matches` holds; without one, moves past the last row and gives false.
template <typename Match>
bool MoveToFirstMatch(Recordset& rs, const std::vector<long>& positions, Match matches) {
    long at = 0;
    for (const long position : positions) {
        rs.Move(position - at);
        at = position;
        if (matches())
            return true;
    }
    rs.Move(rs.RecordCount() - at);
    return false;
}

// Calls `visit` on each row at `positions` (ascending, counted from the first row, where `rs`
// stands) in order, then moves past the last row, where a walk over all rows ends too.
template <typename Visit>
void VisitPositions(Recordset& rs, const std::vector<long>& positions, Visit visit) {
    MoveToFirstMatch(rs, positions, [&visit] {
        visit();
        return false;
    });
}
