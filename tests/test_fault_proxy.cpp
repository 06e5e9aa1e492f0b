// The fault proxy (helpers/fault_proxy.h) between a libpq client and the private cluster: what
// passes through it is the server's TLS, checked by the client, and each fault it makes is the one
// a network makes: a reset, a delay each way, an answer lost after the server acted, a link gone
// silent that comes back, and a server restarted behind it.
#include "data/pg_session.h"
#include "helpers/fault_proxy.h"
#include "helpers/pg_cluster.h"
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using tests::FaultProxy;
using tests::firstColumn;
using tests::pgCluster;

// Whether `condition` holds within `seconds`, asked every 10 ms.
bool within(int seconds, const std::function<bool()>& condition) {
    for (int i = 0; i < seconds * 100; ++i) {
        if (condition())
            return true;
        QThread::msleep(10);
    }
    return condition();
}

// Whether the socket has something to read (or has ended) within `milliseconds`.
bool readable(int fd, int milliseconds) {
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, milliseconds) > 0;
}

// A plain TCP connection to the proxy that has asked the server for TLS: PostgreSQL answers that
// request with one byte, "S".
int askForTls(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const uint32_t sslRequest[] = {htonl(8), htonl(80877103)};
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, sslRequest, sizeof sslRequest, MSG_NOSIGNAL) != sizeof sslRequest) {
        ADD_FAILURE() << "cannot reach the proxy: " << std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the server's answer to askForTls arrives within `milliseconds`.
bool tlsAccepted(int fd, int milliseconds) {
    char answer = 0;
    return readable(fd, milliseconds) && ::recv(fd, &answer, 1, MSG_DONTWAIT) == 1 && answer == 'S';
}

struct ConnDeleter {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
using Conn = std::unique_ptr<PGconn, ConnDeleter>;

class FaultProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        database = pgCluster().createDatabase();
        proxy = std::make_unique<FaultProxy>(pgCluster());
        server.open(pgCluster().conninfo(database));
        server.execute(QStringLiteral("CREATE TABLE t (a text)"));
    }

    QString count() { return firstColumn(server, QStringLiteral("SELECT count(*) FROM t")); }

    QString database;
    std::unique_ptr<FaultProxy> proxy;
    pg::Session server; // straight to the cluster, to see what it holds
};

TEST_F(FaultProxyTest, ASessionThroughTheProxyChecksTheServersCertificateAndWorks) {
    EXPECT_NE(proxy->port(), pgCluster().port());
    EXPECT_EQ(proxy->conninfo(database),
              pgCluster().tlsConninfo(database, QStringLiteral("tandemry"), proxy->port()));
    {
        pg::Session session;
        ASSERT_NO_THROW(session.open(proxy->conninfo(database)));
        EXPECT_EQ(firstColumn(session, QStringLiteral("SELECT ssl FROM pg_stat_ssl "
                                                      "WHERE pid = pg_backend_pid()")),
                  QStringLiteral("t"));
        session.execute(QStringLiteral("INSERT INTO t VALUES ($1)"), {QStringLiteral("经代理")});
        EXPECT_EQ(firstColumn(server, QStringLiteral("SELECT a FROM t")), QStringLiteral("经代理"));
        EXPECT_EQ(proxy->connectionsAccepted(), 1);
        EXPECT_EQ(proxy->openConnections(), 1);
    }
    // The session's end passes through both ways, and the proxy lets the connection go.
    EXPECT_TRUE(within(5, [&] { return proxy->openConnections() == 0; }));
}

TEST_F(FaultProxyTest, AResetEndsEveryOpenConnectionAndNewOnesPass) {
    pg::Session first, second;
    first.open(proxy->conninfo(database));
    second.open(proxy->conninfo(database));
    const int raw = askForTls(proxy->port());
    ASSERT_GE(raw, 0);
    ASSERT_TRUE(tlsAccepted(raw, 5000));
    EXPECT_EQ(proxy->openConnections(), 3);
    proxy->resetAll();
    EXPECT_EQ(proxy->openConnections(), 0);
    // Not an orderly end: the peer is reset.
    char byte = 0;
    EXPECT_TRUE(readable(raw, 5000));
    EXPECT_EQ(::recv(raw, &byte, 1, 0), -1);
    EXPECT_EQ(errno, ECONNRESET) << std::strerror(errno);
    ::close(raw);
    // Seen through libpq itself: the session would make its connection again.
    for (pg::Session* session : {&first, &second}) {
        PGresult* result = PQexec(session->handle(), "INSERT INTO t VALUES ('lost')");
        EXPECT_NE(PQresultStatus(result), PGRES_COMMAND_OK);
        PQclear(result);
        EXPECT_EQ(PQstatus(session->handle()), CONNECTION_BAD);
    }
    EXPECT_EQ(count(), QStringLiteral("0"));
    pg::Session again;
    ASSERT_NO_THROW(again.open(proxy->conninfo(database)));
    again.execute(QStringLiteral("INSERT INTO t VALUES ('after')"));
    EXPECT_EQ(count(), QStringLiteral("1"));
    EXPECT_EQ(proxy->connectionsAccepted(), 4);
}

TEST_F(FaultProxyTest, ADelayHoldsEachWayAndKeepsTheBytesInOrder) {
    pg::Session session;
    session.open(proxy->conninfo(database));
    proxy->setDelay(25);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(firstColumn(session, QStringLiteral("SELECT 1")), QStringLiteral("1"));
    // A round trip crosses the link twice.
    EXPECT_GE(timer.elapsed(), 50);
    // An answer of many pieces arrives whole and in order.
    QStringList numbers;
    for (int i = 1; i <= 30000; ++i)
        numbers << QString::number(i);
    EXPECT_EQ(firstColumn(session, QStringLiteral("SELECT string_agg(g::text, ',' ORDER BY g) "
                                                  "FROM generate_series(1, 30000) g")),
              numbers.join(QLatin1Char(',')));
    proxy->setDelay(0);
    EXPECT_EQ(firstColumn(session, QStringLiteral("SELECT 2")), QStringLiteral("2"));
}

TEST_F(FaultProxyTest, ALostAnswerLeavesTheWriteDoneAndTheClientWithAFailure) {
    pg::Session session;
    session.open(proxy->conninfo(database));
    proxy->dropNextAnswer();
    // Seen through libpq itself: the session would make its connection again.
    PGresult* failed = PQexec(session.handle(), "INSERT INTO t VALUES ('done')");
    EXPECT_NE(PQresultStatus(failed), PGRES_COMMAND_OK);
    PQclear(failed);
    EXPECT_EQ(PQstatus(session.handle()), CONNECTION_BAD);
    EXPECT_EQ(firstColumn(server, QStringLiteral("SELECT a FROM t")), QStringLiteral("done"));
    // One answer only: the next connection works throughout.
    pg::Session next;
    ASSERT_NO_THROW(next.open(proxy->conninfo(database)));
    next.execute(QStringLiteral("INSERT INTO t VALUES ('next')"));
    EXPECT_EQ(count(), QStringLiteral("2"));
    EXPECT_TRUE(within(5, [&] { return proxy->openConnections() == 1; }));

    // Byte by byte: the server's one-byte answer never arrives, a reset does.
    proxy->dropNextAnswer();
    const int raw = askForTls(proxy->port());
    ASSERT_GE(raw, 0);
    char byte = 0;
    EXPECT_TRUE(readable(raw, 5000));
    EXPECT_EQ(::recv(raw, &byte, 1, 0), -1);
    EXPECT_EQ(errno, ECONNRESET) << std::strerror(errno);
    ::close(raw);
}

// A silent link is only seen by a deadline of the client's own (the proxy, like a router that is
// still up, acknowledges at the TCP level): so libpq's asynchronous calls, each wait bounded.
TEST_F(FaultProxyTest, ASilentLinkHoldsTheBytesBothWaysUntilItComesBack) {
    const Conn conn(PQconnectdb(proxy->conninfo(database).toUtf8().constData()));
    ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
    proxy->goSilent();
    ASSERT_EQ(PQsendQuery(conn.get(), "INSERT INTO t VALUES ('held') RETURNING 42"), 1);
    ASSERT_EQ(PQflush(conn.get()), 0);

    // A new connection is taken in, but even its first bytes are held.
    const int raw = askForTls(proxy->port());
    ASSERT_GE(raw, 0);
    EXPECT_TRUE(within(5, [&] { return proxy->connectionsAccepted() == 2; }));

    EXPECT_FALSE(readable(PQsocket(conn.get()), 300));
    EXPECT_FALSE(readable(raw, 10));
    EXPECT_EQ(count(), QStringLiteral("0")) << "the statement passed a silent link";

    proxy->resume();
    EXPECT_TRUE(tlsAccepted(raw, 5000));
    ::close(raw);
    // PQgetResult waits for the server unless the answer is in: each call only once it is.
    const auto answerIn = [&] {
        return within(5,
                      [&] { return PQconsumeInput(conn.get()) == 1 && PQisBusy(conn.get()) == 0; });
    };
    ASSERT_TRUE(answerIn()) << PQerrorMessage(conn.get());
    PGresult* result = PQgetResult(conn.get());
    ASSERT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQresultErrorMessage(result);
    EXPECT_EQ(QString::fromUtf8(PQgetvalue(result, 0, 0)), QStringLiteral("42"));
    PQclear(result);
    ASSERT_TRUE(answerIn()) << PQerrorMessage(conn.get());
    EXPECT_EQ(PQgetResult(conn.get()), nullptr);
    EXPECT_EQ(count(), QStringLiteral("1"));
}

// The server behind the proxy restarts (its port stays): the open session ends, and a new one
// through the same proxy works. While the server is away, a connection through the proxy fails at
// once.
TEST_F(FaultProxyTest, AServerRestartedBehindTheProxyEndsTheSessionAndServesTheNextOne) {
    pg::Session session;
    session.open(proxy->conninfo(database));
    pgCluster().restart();
    PGresult* failed = PQexec(session.handle(), "SELECT 1");
    EXPECT_NE(PQresultStatus(failed), PGRES_TUPLES_OK);
    PQclear(failed);
    EXPECT_EQ(PQstatus(session.handle()), CONNECTION_BAD);
    pg::Session after;
    ASSERT_NO_THROW(after.open(proxy->conninfo(database)));
    after.execute(QStringLiteral("INSERT INTO t VALUES ('after')"));

    pgCluster().stopServer();
    pg::Session away;
    EXPECT_THROW(away.open(proxy->conninfo(database)), pg::Error);
    pgCluster().startServer();
    pg::Session back;
    ASSERT_NO_THROW(back.open(proxy->conninfo(database)));
    EXPECT_EQ(firstColumn(back, QStringLiteral("SELECT a FROM t")), QStringLiteral("after"));
}

} // namespace
