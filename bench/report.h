#pragma once
#include <QString>

namespace bench {
// Prints the targets, measured on the large notebook (LARGE.json) and at four times its size
// (X4.json), each with PASS or FAIL; returns 0 when every target passes, 1 otherwise.
int printReport(const QString& largeJson, const QString& x4Json);
} // namespace bench
