#pragma once
// The walk over a few rows of a recordset, by their positions.
#include "data/recordset.h"
#include <vector>

// Calls `visit` on each row at `positions` (ascending, counted from the first row, where `rs`
// stands) in order, then moves past the last row, where a walk over all rows ends too.
template <typename Visit>
void VisitPositions(Recordset& rs, const std::vector<long>& positions, Visit visit) {
    long at = 0;
    for (const long position : positions) {
        rs.Move(position - at);
        at = position;
        visit();
    }
    rs.Move(rs.RecordCount() - at);
}
