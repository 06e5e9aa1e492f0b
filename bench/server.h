#pragma once
// A notebook on a PostgreSQL server for the benchmarks: the private cluster of the tests, started
// by this process and ended with it, holding a copy of a notebook file.
#include <QString>
#include <QStringList>

namespace bench {

// Runs a tool with this process's terminal and waits for it. Throws std::runtime_error naming the
// tool when it cannot start or fails.
void runTool(const char* program, const QStringList& arguments);

// Starts the private cluster, makes an empty notebook database in it with tandemry-newdb, copies
// FILE into it with tandemry-copy (its progress line on this terminal) and has the server gather
// its statistics, as a server in use has them. Returns the database's connection string, and its
// name in *database when given (to reach it another way, such as through a proxy). Call it before
// any thread starts: the cluster's server is tied to the thread that starts it. Throws
// std::runtime_error when a step fails.
QString serverNotebook(const QString& file, QString* database = nullptr);

} // namespace bench
