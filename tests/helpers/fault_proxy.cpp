#include "helpers/fault_proxy.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tests {
namespace {

using Clock = std::chrono::steady_clock;

// A generous bound on the thread's rounds beside its lifetime: a round waits at most kSlice, or
// less while bytes flow.
constexpr long kMaxRounds = 50'000'000;
// What one read takes, and how much a direction holds before the proxy stops reading its source
// (the sender then waits, as on a slow link).
constexpr std::size_t kReadSize = 16 * 1024;
constexpr std::size_t kQueueLimit = 1024 * 1024;
constexpr int kLongestDelayMs = 60'000;

// Closes a socket so that its peer sees ECONNRESET rather than an orderly end.
void resetSocket(int& fd) {
    if (fd < 0)
        return;
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
    fd = -1;
}

void closeSocket(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// No Nagle delay: a proxied round trip should cost what the link's delay says, and libpq turns it
// off on its own socket too.
void noDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// What one direction of a connection carries: the pieces read from its source and not yet
// written to its destination, each with the time it is due.
struct Piece {
    Clock::time_point due;
    std::string bytes;
    std::size_t written = 0;
    bool end = false;     // the source ended: shut the destination's writing side down
    bool request = false; // the bytes whose answer is to be lost (dropNextAnswer)
};

struct Direction {
    std::deque<Piece> pieces;
    std::size_t held = 0;
    bool ended = false;   // the source's end was read
    bool blocked = false; // the destination took no more: wait until it can
    bool flushed() const { return pieces.empty(); }
};

enum class Outcome { Quiet, Moved, Failed };

// Reads what the source has into the direction, due `delayMs` from now.
Outcome readInto(int source, Direction& direction, int delayMs) {
    if (direction.ended || direction.held >= kQueueLimit)
        return Outcome::Quiet;
    char buffer[kReadSize];
    const ssize_t got = ::recv(source, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0)
        return wouldBlock(errno) ? Outcome::Quiet : Outcome::Failed;
    Piece piece;
    piece.due = Clock::now() + std::chrono::milliseconds(delayMs);
    if (got == 0) {
        direction.ended = true;
        piece.end = true;
    } else {
        piece.bytes.assign(buffer, static_cast<std::size_t>(got));
        direction.held += piece.bytes.size();
    }
    direction.pieces.push_back(std::move(piece));
    return Outcome::Moved;
}

// Writes the pieces that are due to the destination, in order. `requestWritten` is set when the
// last byte of a piece marked as a request went out.
Outcome writeFrom(int destination, Direction& direction, bool& requestWritten) {
    direction.blocked = false;
    const Clock::time_point now = Clock::now();
    Outcome outcome = Outcome::Quiet;
    while (!direction.pieces.empty() && direction.pieces.front().due <= now) {
        Piece& piece = direction.pieces.front();
        if (piece.end) {
            ::shutdown(destination, SHUT_WR);
        } else {
            const ssize_t sent =
                ::send(destination, piece.bytes.data() + piece.written,
                       piece.bytes.size() - piece.written, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent < 0) {
                if (!wouldBlock(errno))
                    return Outcome::Failed;
                direction.blocked = true;
                return outcome;
            }
            piece.written += static_cast<std::size_t>(sent);
            direction.held -= static_cast<std::size_t>(sent);
            outcome = Outcome::Moved;
            if (piece.written < piece.bytes.size())
                continue;
            if (piece.request)
                requestWritten = true;
        }
        direction.pieces.pop_front();
    }
    return outcome;
}

} // namespace

struct FaultProxy::Link {
    int client = -1;
    int server = -1;
    bool connecting = true;
    Direction up;   // client to server
    Direction down; // server to client
    // After the request whose answer is to be lost went out: every byte from the server now ends
    // the connection, as does the deadline.
    bool answering = false;
    Clock::time_point answerDeadline;
    bool done = false;

    // The client is reset and the server's side closed.
    void abort() {
        resetSocket(client);
        resetSocket(server);
        done = true;
    }
    void loseAnswer() {
        resetSocket(client);
        closeSocket(server);
        done = true;
    }
};

FaultProxy::FaultProxy(const PgCluster& cluster)
    : m_cluster(cluster), m_targetPort(cluster.port()) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (m_listener < 0 || m_wake < 0 ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 64) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const std::string reason = std::strerror(errno);
        closeSocket(m_listener);
        closeSocket(m_wake);
        throw std::runtime_error("the fault proxy cannot listen on 127.0.0.1: " + reason);
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

FaultProxy::~FaultProxy() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    wake();
    m_thread.join();
    closeSocket(m_wake);
}

QString FaultProxy::conninfo(const QString& database, const QString& role) const {
    return m_cluster.tlsConninfo(database, role, m_port);
}

void FaultProxy::wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
}

void FaultProxy::resetAll() {
    std::unique_lock lock(m_mutex);
    const std::uint64_t asked = ++m_resetsAsked;
    wake();
    // The thread resets at the start of its next round, which the wake begins at once; a byte
    // the client sends after this returns meets a reset connection.
    m_resetDone.wait_for(lock, std::chrono::seconds(2),
                         [&] { return m_resetsDone >= asked || !m_running; });
}

void FaultProxy::goSilent() {
    const std::lock_guard lock(m_mutex);
    m_silent = true;
}

void FaultProxy::resume() {
    {
        const std::lock_guard lock(m_mutex);
        m_silent = false;
    }
    wake();
}

void FaultProxy::dropNextAnswer() {
    const std::lock_guard lock(m_mutex);
    m_dropArmed = true;
}

void FaultProxy::setDelay(int milliseconds) {
    const std::lock_guard lock(m_mutex);
    m_delayMs = std::clamp(milliseconds, 0, kLongestDelayMs);
}

int FaultProxy::connectionsAccepted() const {
    const std::lock_guard lock(m_mutex);
    return m_accepted;
}

int FaultProxy::openConnections() const {
    const std::lock_guard lock(m_mutex);
    return static_cast<int>(m_links.size());
}

void FaultProxy::run() {
    const Clock::time_point end = Clock::now() + kLifetime;
    std::vector<pollfd> watched;
    Clock::duration wait = Clock::duration::zero();
    std::unique_lock lock(m_mutex);
    for (long round = 0; round < kMaxRounds; ++round) {
        lock.unlock();
        const int timeout =
            static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
        ::poll(watched.data(), watched.size(), timeout);
        lock.lock();
        const Clock::time_point now = Clock::now();
        if (m_stop || now >= end)
            break;
        std::uint64_t woken = 0;
        [[maybe_unused]] const ssize_t read = ::read(m_wake, &woken, sizeof woken);

        // Before any byte moves: a reset asked for applies to every connection accepted so far.
        if (m_resetsDone < m_resetsAsked) {
            for (const std::unique_ptr<Link>& link : m_links)
                link->abort();
            m_resetsDone = m_resetsAsked;
            m_resetDone.notify_all();
        }
        acceptConnections();
        if (!m_silent)
            for (const std::unique_ptr<Link>& link : m_links)
                if (!link->done)
                    service(*link);
        std::erase_if(m_links, [](const std::unique_ptr<Link>& link) { return link->done; });

        // What the next poll() waits for: the listener, the wake, and, while the link is not
        // silent, each socket that may be read or must be written; at most a slice, less when a
        // piece falls due or a lost answer's wait ends sooner.
        watched.clear();
        watched.push_back({m_listener, POLLIN, 0});
        watched.push_back({m_wake, POLLIN, 0});
        Clock::time_point next = std::min(now + kSlice, end);
        if (!m_silent) {
            for (const std::unique_ptr<Link>& link : m_links) {
                const Link& l = *link;
                const auto firstDue = [&next](const Direction& d) {
                    if (!d.pieces.empty() && !d.blocked)
                        next = std::min(next, d.pieces.front().due);
                };
                short client = 0, server = 0;
                if (!l.up.ended && l.up.held < kQueueLimit)
                    client |= POLLIN;
                if (l.down.blocked)
                    client |= POLLOUT;
                if (l.connecting || l.up.blocked)
                    server |= POLLOUT;
                if (!l.connecting && !l.down.ended && l.down.held < kQueueLimit)
                    server |= POLLIN;
                if (!l.connecting)
                    firstDue(l.up);
                firstDue(l.down);
                if (l.answering)
                    next = std::min(next, l.answerDeadline);
                if (client)
                    watched.push_back({l.client, client, 0});
                if (server)
                    watched.push_back({l.server, server, 0});
            }
        }
        wait = std::max(next - Clock::now(), Clock::duration::zero());
    }
    for (const std::unique_ptr<Link>& link : m_links) {
        closeSocket(link->client);
        closeSocket(link->server);
    }
    m_links.clear();
    closeSocket(m_listener);
    m_running = false;
    m_resetDone.notify_all();
}

void FaultProxy::acceptConnections() {
    for (int taken = 0; taken <= kMaxConnections; ++taken) {
        int client = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0)
            return;
        if (m_accepted >= kMaxConnections) {
            resetSocket(client);
            continue;
        }
        ++m_accepted;
        auto link = std::make_unique<Link>();
        link->client = client;
        noDelay(client);
        link->server = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const sockaddr_in target = loopback(m_targetPort);
        if (link->server < 0) {
            link->abort();
            continue;
        }
        noDelay(link->server);
        if (::connect(link->server, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0)
            link->connecting = false;
        else if (errno != EINPROGRESS)
            link->abort();
        if (!link->done)
            m_links.push_back(std::move(link));
    }
}

void FaultProxy::service(Link& link) {
    if (link.connecting) {
        pollfd probe{link.server, POLLOUT, 0};
        if (::poll(&probe, 1, 0) > 0) {
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(link.server, SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
                error != 0) {
                // No server there (stopped, restarting): the client sees its connection reset.
                link.abort();
                return;
            }
            link.connecting = false;
        }
    }

    // Client to server. The first bytes read after dropNextAnswer() carry the request.
    const std::size_t before = link.up.pieces.size();
    if (readInto(link.client, link.up, m_delayMs) == Outcome::Failed) {
        link.abort();
        return;
    }
    if (m_dropArmed && link.up.pieces.size() > before && !link.up.pieces.back().end) {
        link.up.pieces.back().request = true;
        m_dropArmed = false;
    }
    if (!link.connecting) {
        bool requestWritten = false;
        if (writeFrom(link.server, link.up, requestWritten) == Outcome::Failed) {
            link.abort();
            return;
        }
        if (requestWritten) {
            link.answering = true;
            link.answerDeadline = Clock::now() + kAnswerWait;
        }
    }

    // Server to client; an answer to be lost ends the connection when it begins to arrive.
    if (!link.connecting) {
        const std::size_t held = link.down.pieces.size();
        const Outcome read = readInto(link.server, link.down, m_delayMs);
        if (link.answering && (read != Outcome::Quiet || Clock::now() >= link.answerDeadline)) {
            while (link.down.pieces.size() > held)
                link.down.pieces.pop_back();
            link.loseAnswer();
            return;
        }
        if (read == Outcome::Failed) {
            link.abort();
            return;
        }
    }
    bool unused = false;
    if (writeFrom(link.client, link.down, unused) == Outcome::Failed) {
        link.abort();
        return;
    }

    // Both sides ended and everything was delivered: an orderly end on both sides.
    if (link.up.ended && link.down.ended && link.up.flushed() && link.down.flushed()) {
        closeSocket(link.client);
        closeSocket(link.server);
        link.done = true;
    }
}

} // namespace tests
