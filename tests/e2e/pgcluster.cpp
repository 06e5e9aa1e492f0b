// tandemry-e2e-pgcluster: holds a private PostgreSQL cluster (helpers/pg_cluster.h) for the life of
// an end-to-end scenario. It starts the cluster, creates an empty database, prints the database's
// connection string on one line of stdout (TLS on 127.0.0.1, checked against the cluster's CA, as
// a user would connect), and then waits; when its stdin closes or it gets SIGTERM, SIGINT or
// SIGHUP it stops the cluster, removes its folder and ends with 0.
//
// On SIGUSR1 it restarts the server as an update would (a fast shutdown, then a start on the same
// port) and prints a line "restarted" once the server accepts connections again. A restart that
// fails ends it with 1, the server's log on stderr.
//
// A scenario keeps a pipe to its stdin open for as long as it needs the server, so the cluster
// goes when the scenario's shell ends, however it ends.
#include "helpers/pg_cluster.h"
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Blocks until stdin reaches its end (or fails) or one of the signals in `handled` other than
// SIGUSR1 arrives; restarts the server at each SIGUSR1. False when a restart failed.
bool waitForTheEnd(const sigset_t& handled, tests::PgCluster& cluster) {
    const int signalFd = ::signalfd(-1, &handled, SFD_CLOEXEC);
    if (signalFd < 0) {
        std::perror("tandemry-e2e-pgcluster: signalfd");
        return true;
    }
    bool restarted = true;
    pollfd watched[] = {{STDIN_FILENO, POLLIN, 0}, {signalFd, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (watched[1].revents != 0) {
            signalfd_siginfo received{};
            if (::read(signalFd, &received, sizeof received) != sizeof received ||
                received.ssi_signo != SIGUSR1)
                break;
            try {
                cluster.restart();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "tandemry-e2e-pgcluster: %s\n", e.what());
                restarted = false;
                break;
            }
            std::printf("restarted\n");
            std::fflush(stdout);
            continue;
        }
        if (watched[0].revents != 0) {
            char discarded[256];
            const ssize_t got = ::read(STDIN_FILENO, discarded, sizeof discarded);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                break;
        }
    }
    ::close(signalFd);
    return restarted;
}

} // namespace

int main(int argc, char**) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: tandemry-e2e-pgcluster <PIPE\n"
                             "Starts a private PostgreSQL cluster, prints the connection string of "
                             "a new empty\ndatabase in it, restarts the server on SIGUSR1 and "
                             "stops it when stdin closes.\n");
        return 2;
    }
    // Blocked before the server starts, so a signal during the start is only taken afterwards,
    // and the cluster's folder is still removed. The server itself gets an empty mask.
    sigset_t handled;
    sigemptyset(&handled);
    for (const int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1})
        sigaddset(&handled, s);
    ::sigprocmask(SIG_BLOCK, &handled, nullptr);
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
    const bool fine = waitForTheEnd(handled, cluster);
    cluster.stop();
    return fine ? 0 : 1;
}
