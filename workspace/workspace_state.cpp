/*
 * Holds the workspace's process-wide state, which starts with no person selected and zero counts
 * and totals, and formats row numbers.
 */
#include "workspace/workspace_state.h"

QString g_strProjectName;
std::int32_t g_nRowNumber = 0;
std::int32_t g_nDetailKey = 0;
std::int32_t g_nH1 = 0;
std::int32_t g_nH2 = 0;
std::int32_t g_nH3 = 0;
std::int64_t g_nF1 = 0;
std::int32_t g_nH4 = 0;
std::int64_t g_nF2 = 0;

QString RowNumberText(std::int32_t n) {
    QString text = QString::number(n);
    if (text.size() == 1)
        text.prepend(QLatin1Char('0'));
    return text;
}
