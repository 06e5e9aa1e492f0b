// tandemry-e2e-pgcluster: holds a private PostgreSQL cluster (pg_cluster.h) for the life of an
// end-to-end scenario. It starts the cluster, creates an empty database, prints the database's
// connection string on one line of stdout, and then waits; when its stdin closes or it gets
// SIGTERM, SIGINT or SIGHUP it stops the cluster, removes its folder and ends with 0.
//
// A scenario keeps a pipe to its stdin open for as long as it needs the server, so the cluster
// goes when the scenario's shell ends, however it ends.
#include "pg_cluster.h"
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Blocks until stdin reaches its end (or fails) or one of the signals `endings` arrives.
void waitForTheEnd(const sigset_t& endings) {
    const int signalFd = ::signalfd(-1, &endings, SFD_CLOEXEC);
    if (signalFd < 0) {
        std::perror("tandemry-e2e-pgcluster: signalfd");
        return;
    }
    pollfd watched[] = {{STDIN_FILENO, POLLIN, 0}, {signalFd, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (watched[1].revents != 0)
            break;
        if (watched[0].revents != 0) {
            char discarded[256];
            const ssize_t got = ::read(STDIN_FILENO, discarded, sizeof discarded);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                break;
        }
    }
    ::close(signalFd);
}

} // namespace

int main(int argc, char**) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: tandemry-e2e-pgcluster <PIPE\n"
                             "Starts a private PostgreSQL cluster, prints the connection string of "
                             "a new empty\ndatabase in it, and stops it when stdin closes.\n");
        return 2;
    }
    // Blocked before the server starts, so a signal during the start is only taken afterwards,
    // and the cluster's folder is still removed. The server itself gets an empty mask.
    sigset_t endings;
    sigemptyset(&endings);
    for (const int s : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&endings, s);
    ::sigprocmask(SIG_BLOCK, &endings, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    tests::PgCluster cluster;
    try {
        cluster.start();
        const QString database = cluster.createDatabase();
        std::printf("%s\n", qPrintable(cluster.conninfo(database)));
        std::fflush(stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tandemry-e2e-pgcluster: %s\n", e.what());
        return 1;
    }
    waitForTheEnd(endings);
    cluster.stop();
    return 0;
}
