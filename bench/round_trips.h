#pragma once
// The round trips a user waits for on a team notebook: each action of the workspace, driven
// through the real dialogs, timed on a link without latency and on one of 50 ms per round trip
// (a delaying proxy on 127.0.0.1 between the program and the private cluster), beside the round
// trips its session counted.
#include <QString>

namespace bench {

// Copies FILE into the private cluster (serverNotebook), opens the program's connection through
// the proxy, runs every action at both latencies, prints the table with PASS or FAIL and returns
// 0 when every action is within its target, 1 when one is not, 2 when the run could not be made.
// Makes its own QApplication: call it from the main thread before any other thread starts.
int runRoundTrips(const QString& file, int argc, char** argv);

} // namespace bench
