// A team notebook's link to its server: connections the server ends, a server that is away for a
// while, answers that never come. The faults are real: the server ends a backend itself, refuses
// connections, or a proxy between program and server resets or silences the link.
#include "data/connection.h"
#include "data/pg_session.h"
#include "pg_cluster.h"
#include "support.h"
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using tests::firstColumn;
using tests::pgCluster;
using After = Connection::AfterReconnect;

class PgLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_database = pgCluster().createDatabase();
        admin.open(pgCluster().conninfo(m_database));
        admin.execute(QStringLiteral("CREATE TABLE t (k serial PRIMARY KEY, a text)"));
    }
    void TearDown() override {
        if (m_refusing)
            refuseConnections(false);
    }

    // The backend process serving `session`.
    QString backendOf(const pg::Session& session) const {
        return firstColumn(session, QStringLiteral("SELECT pg_backend_pid()"));
    }
    // Ends that backend from the server's side, as a restart or an administrator does, and
    // waits (at most 5 s) until it is gone.
    void endBackend(const QString& pid) {
        EXPECT_EQ(
            firstColumn(admin, QStringLiteral("SELECT pg_terminate_backend($1::int, 5000)"), {pid}),
            QStringLiteral("t"));
    }
    // Waits, at most 10 s, until the backend has ended by itself.
    bool backendEnds(const QString& pid) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            if (firstColumn(
                    admin,
                    QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = $1::int"),
                    {pid}) == QStringLiteral("0"))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    QString rows() const {
        return firstColumn(admin, QStringLiteral("SELECT a FROM t ORDER BY k"));
    }
    // The database refuses new connections (those made already stay), as a server that is
    // still starting or away does. Changed from another database: the server refuses it from
    // the database itself.
    void refuseConnections(bool refuse) {
        pg::Session other;
        other.open(pgCluster().conninfo());
        other.execute(
            QStringLiteral("ALTER DATABASE %1 WITH ALLOW_CONNECTIONS %2")
                .arg(m_database, refuse ? QStringLiteral("false") : QStringLiteral("true")));
        m_refusing = refuse;
    }

    QString m_database;
    bool m_refusing = false;
    pg::Session admin; // the other program: psql, as it were
};

// A connection ended while nothing was in flight (a restart, an administrator, the server's
// idle_session_timeout) is noticed before the next statement is sent and made again: the
// statement runs once, on the new connection, and the program is asked to read its rows again.
TEST_F(PgLinkTest, AConnectionEndedWhileIdleIsMadeAgainBeforeTheNextStatement) {
    struct Case {
        const char* name;
        QString options;
        bool serverEndsItItself;
    } cases[] = {
        {"ended by the server", QString(), false},
        {"idle_session_timeout", QStringLiteral(" options='-c idle_session_timeout=300'"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        admin.execute(QStringLiteral("TRUNCATE t"));
        pg::Session session;
        session.open(pgCluster().conninfo(m_database) + c.options);
        const QString pid = backendOf(session);
        if (c.serverEndsItItself)
            ASSERT_TRUE(backendEnds(pid));
        else
            endBackend(pid);

        try {
            EXPECT_EQ(
                session.execute(QStringLiteral("INSERT INTO t (a) VALUES ('after')")).rowsChanged(),
                1);
        } catch (const ComError& e) {
            FAIL() << e.message().toStdString();
        }
        EXPECT_EQ(rows(), QStringLiteral("after"));
        EXPECT_NE(backendOf(session), pid);
        EXPECT_EQ(session.takeReconnection(), After::Reread);
        EXPECT_EQ(session.takeReconnection(), After::Nothing);
        // The settings of the first connection hold on the new one.
        EXPECT_EQ(firstColumn(session, QStringLiteral("SHOW lock_timeout")), QStringLiteral("4s"));
    }
}

// While the server cannot be reached, every call says so in one Chinese sentence that keeps
// libpq's reason, and changes nothing; the first call after the server is back works.
TEST_F(PgLinkTest, WhileTheServerIsAwayEachCallSaysSoAndTheFirstAfterItWorks) {
    pg::Session session;
    session.open(pgCluster().conninfo(m_database), "SET extra_float_digits = 0");
    refuseConnections(true);
    endBackend(backendOf(session));
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            session.execute(QStringLiteral("INSERT INTO t (a) VALUES ('lost')"));
            ADD_FAILURE() << "a write reported success without a server";
        } catch (const pg::Error& e) {
            EXPECT_TRUE(pg::isConnectionFailure(e));
            EXPECT_TRUE(e.message().startsWith(QStringLiteral(
                "连接不上数据库服务器，这次操作没有完成。\n请检查网络，或稍后再试。\n（")))
                << e.message().toStdString();
            EXPECT_TRUE(
                e.message().contains(QStringLiteral("is not currently accepting connections")))
                << e.message().toStdString();
        }
        EXPECT_TRUE(session.isOpen());
    }
    EXPECT_EQ(rows(), QString());

    refuseConnections(false);
    EXPECT_EQ(session.read(QStringLiteral("SELECT count(*) FROM t")).text(0, 0),
              QStringLiteral("0"));
    EXPECT_EQ(session.takeReconnection(), After::Reread);
    EXPECT_EQ(firstColumn(session, QStringLiteral("SHOW extra_float_digits")), QStringLiteral("0"));
}

// A transaction the server ended with its connection is all or nothing: nothing of it is stored,
// and the next transaction works on the new connection.
TEST_F(PgLinkTest, ATransactionEndedWithItsConnectionStoresNothing) {
    pg::Session session;
    session.open(pgCluster().conninfo(m_database));
    session.execute(QStringLiteral("BEGIN"));
    session.execute(QStringLiteral("INSERT INTO t (a) VALUES ('first half')"));
    endBackend(backendOf(session));
    EXPECT_FALSE(session.inTransaction() && session.transactionFailed());
    try {
        session.execute(QStringLiteral("INSERT INTO t (a) VALUES ('second half')"));
        session.execute(QStringLiteral("COMMIT"));
    } catch (const pg::Error& e) {
        EXPECT_TRUE(pg::isConnectionFailure(e)) << e.message().toStdString();
    }
    session.rollbackQuietly();
    EXPECT_EQ(rows(), QString()) << "a part of the transaction was stored";
    session.execute(QStringLiteral("BEGIN"));
    session.execute(QStringLiteral("INSERT INTO t (a) VALUES ('whole')"));
    session.execute(QStringLiteral("COMMIT"));
    EXPECT_EQ(rows(), QStringLiteral("whole"));
}

} // namespace
