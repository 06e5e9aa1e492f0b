/*
 * Prepares a benchmark's database by running two command-line tools one after the other, then one
 * maintenance statement over its own session. Each step builds on the last: the copy needs the
 * tables the first tool made, and statistics are worth gathering only once the rows are there.
 */
#include "server.h"
#include "data/pg_session.h"
#include "helpers/pg_cluster.h"
#include <QStringList>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace bench {
void runTool(const char* program, const QStringList& arguments) {
    std::vector<std::string> texts{program};
    for (const QString& argument : arguments)
        texts.push_back(argument.toStdString());
    // Pointers are taken only after the last push_back: a growing vector moves its strings, and a
    // short string keeps its characters inside itself, so an earlier pointer could dangle.
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the program must be given as a path; it returns its
    // error rather than setting errno.
    if (posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error(std::string("cannot start ") + program);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(std::string(program) + " failed");
}

QString serverNotebook(const QString& file, QString* database) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    tests::PgCluster& cluster = tests::pgCluster();
    const QString name = cluster.createDatabase();
    const QString conninfo = cluster.conninfo(name);
    runTool(TANDEMRY_NEWDB, {conninfo});
    runTool(TANDEMRY_COPY, {file, conninfo});
    // Fresh rows have no statistics yet: without them the planner guesses, and the autovacuum
    // would gather them in the middle of a benchmark.
    try {
        pg::Session session;
        session.open(conninfo);
        session.execute(QStringLiteral("VACUUM ANALYZE"));
    } catch (const pg::Error& e) {
        throw std::runtime_error("VACUUM ANALYZE failed: " + e.message().toStdString());
    }
    std::fprintf(stderr, "The notebook is on the private server after %.0f s.\n",
                 std::chrono::duration<double>(Clock::now() - start).count());
    if (database)
        *database = name;
    return conninfo;
}

} // namespace bench
