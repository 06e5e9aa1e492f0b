#pragma once
#include <QString>

namespace bench {
// Prints the targets, measured on the large notebook (LARGE.json), at four times its size
// (X4.json), with forty users of the large notebook's data each (WIDE.json), at sixteen times its
// size (X16.json, the overview's benchmarks and their reference only) and on the large notebook
// copied into a PostgreSQL server (SERVER.json), each with PASS or FAIL; returns 0 when
// every target passes, 1 otherwise. Each may name the outputs of several rounds, separated by
// commas: each benchmark's fastest time over them counts, and its median peak memory.
int printReport(const QString& largeJson, const QString& x4Json, const QString& wideJson,
                const QString& x16Json, const QString& serverJson);
} // namespace bench
