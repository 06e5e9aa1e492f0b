#pragma once
// A TCP proxy on 127.0.0.1 between a client and the private test cluster (pg_cluster.h) that makes
// a network link's faults on demand: a reset, a link gone silent, an answer lost, a link's latency.
//
// It forwards every connection it accepts byte for byte to the cluster's TLS port, so TLS passes
// through untouched and the client checks the server's certificate as it would across a network.
// A thread of its own does the forwarding, waiting in poll() slices of at most kSlice; the
// destructor stops and joins it. It accepts at most kMaxConnections connections in its life (it
// resets those beyond) and stops by itself after kLifetime, closing every connection.
//
// The control methods may be called from any thread and return at once. A byte that arrives at
// the proxy after a call returns is handled as the call says.
#include "helpers/pg_cluster.h"
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tests {

class FaultProxy {
public:
    static constexpr int kMaxConnections = 256;
    static constexpr std::chrono::minutes kLifetime{20};
    static constexpr std::chrono::milliseconds kSlice{50};
    // How long a lost answer is waited for before the client is reset anyway (dropNextAnswer).
    static constexpr std::chrono::seconds kAnswerWait{10};

    // Listens on a free port of 127.0.0.1 and forwards to the cluster's TLS port, which stays
    // the same across the cluster's restarts; the cluster must outlive the proxy. Throws
    // std::runtime_error when it cannot listen.
    explicit FaultProxy(const PgCluster& cluster);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    int port() const { return m_port; }
    // The cluster's TLS connection string (PgCluster::tlsConninfo) through this proxy.
    QString conninfo(const QString& database = QStringLiteral("postgres"),
                     const QString& role = QLatin1String(PgCluster::kSuperuser)) const;

    // Resets every open connection on both sides (the peers see ECONNRESET); connections made
    // afterwards pass.
    void resetAll();
    // From now on nothing passes in either direction, on open connections and on new ones (which
    // are accepted): the bytes are held, not dropped. resume() delivers what was held and goes on
    // forwarding, as a link that comes back.
    void goSilent();
    void resume();
    // The next bytes a client sends reach the server, but the server's answer to them never
    // reaches the client: the first bytes of it that arrive (or kAnswerWait without any) reset that
    // client's connection, and its connection to the server is closed. The client cannot tell
    // whether the server did what it asked.
    void dropNextAnswer();
    // Delivers each piece read that many milliseconds later, in each direction and in order: a
    // link of that latency each way. 0 (the start) forwards at once.
    void setDelay(int milliseconds);

    int connectionsAccepted() const;
    int openConnections() const;

private:
    struct Link;
    void run();
    void acceptConnections();
    void service(Link& link);
    void wake() const;

    const PgCluster& m_cluster;
    const int m_targetPort;
    int m_port = 0;
    int m_listener = -1;
    int m_wake = -1; // an eventfd that ends the thread's poll() when a control method was called

    // Everything below is guarded by m_mutex; the thread holds it except while in poll().
    mutable std::mutex m_mutex;
    std::condition_variable m_resetDone;
    std::vector<std::unique_ptr<Link>> m_links;
    bool m_stop = false;
    bool m_running = true;
    bool m_silent = false;
    bool m_dropArmed = false;
    int m_delayMs = 0;
    std::uint64_t m_resetsAsked = 0;
    std::uint64_t m_resetsDone = 0;
    int m_accepted = 0;

    std::thread m_thread;
};

} // namespace tests
