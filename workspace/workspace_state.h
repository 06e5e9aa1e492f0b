#pragma once
// Process-wide variables of the workspace: the selected person, the running row number of a list
// fill, the remembered entry, and the counts and totals the scoring formula uses.
#include <QString>
#include <cstdint>

extern QString g_strProjectName; // project_name of the selected person; empty when none
extern std::int32_t g_nRowNumber;
// Key of the entry last clicked in 1020, 1029 or 1037, minus one; used through the workspace's
// picked entry (CDetailDlg::PickedEntry), which also knows where it was clicked.
extern std::int32_t g_nDetailKey;
extern std::int32_t g_nH1; // rows of the person list
extern std::int32_t g_nH2; // rows of the basic-information list
extern std::int32_t g_nH3; // rows of the strengths list
extern std::int64_t g_nF1; // total of the strengths' scores, exact
extern std::int32_t g_nH4; // rows of the weaknesses list
extern std::int64_t g_nF2; // total of the weaknesses' scores, exact

inline constexpr std::int32_t g_nGoodOrBadStrength = 1;
inline constexpr std::int32_t g_nGoodOrBadWeakness = 0;

// "01" .. "09", then "10", "11", ...: the row number of column 0.
QString RowNumberText(std::int32_t n);
