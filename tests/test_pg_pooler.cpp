// More desktops than the server has connections. A server (or the pooler in front of it) that
// is full refuses the next connection: the desktop says so in one Chinese message, changes
// nothing, and the next action tries again.
#include "app/connection_message.h"
#include "data/pg_session.h"
#include "helpers/pg_cluster.h"
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

using tests::firstColumn;
using tests::PgCluster;

using HeldConnection = std::unique_ptr<PGconn, void (*)(PGconn*)>;

// The message a desktop shows for a connection the server refused as full: the same at the
// open and at any later action.
const QString kFull =
    QStringLiteral("数据库服务器的连接已经满了，这次操作没有完成，什么也没有改变。\n"
                   "请稍后再试；如果经常这样，请告诉数据库管理员：在服务器前设置连接池 PgBouncer，"
                   "可以让许多台电脑共用服务器的少量连接。");

// A cluster of its own whose server admits few connections, as a school's server is full in
// the first morning: kMaxConnections, of which PostgreSQL keeps three for superusers.
class PgServerFull : public ::testing::Test {
protected:
    static constexpr int kMaxConnections = 6;
    static constexpr int kReserved = 3; // superuser_reserved_connections, as the server sets it
    static constexpr const char* kRole = "crowd";

    static void SetUpTestSuite() {
        cluster = new PgCluster;
        cluster->start();
        pg::Session admin;
        admin.open(cluster->conninfo());
        admin.execute(QStringLiteral("ALTER SYSTEM SET max_connections = %1").arg(kMaxConnections));
        admin.executeScript("CREATE ROLE crowd LOGIN; CREATE TABLE t (a text); "
                            "GRANT ALL ON t TO crowd");
        admin.close();
        cluster->restart();
    }
    static void TearDownTestSuite() {
        delete cluster;
        cluster = nullptr;
    }

    void TearDown() override { releaseAll(); }

    QString as(const char* role) const {
        return cluster->tlsConninfo(QStringLiteral("postgres"), QLatin1String(role));
    }
    // Holds connections of `role` through the socket until the server refuses one (at most
    // kMaxConnections): the refusal's text.
    QString fill(const char* role) {
        const QByteArray conninfo =
            (cluster->socketConninfo() + QStringLiteral(" user=") + QLatin1String(role)).toUtf8();
        for (int i = 0; i <= kMaxConnections; ++i) {
            HeldConnection conn(PQconnectdb(conninfo.constData()), PQfinish);
            if (PQstatus(conn.get()) != CONNECTION_OK)
                return QString::fromUtf8(PQerrorMessage(conn.get()));
            held.push_back(std::move(conn));
        }
        return QStringLiteral("the server admitted more than max_connections");
    }
    // Closes the connection held last, and waits (at most 10 s) until its server process is
    // gone: only then is its slot free.
    void releaseOne() {
        const pid_t pid = PQbackendPID(held.back().get());
        held.pop_back();
        for (int i = 0; i < 1000 && ::kill(pid, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    void releaseAll() {
        while (!held.empty())
            releaseOne();
    }
    // Ends a session's server process from outside, as an idle timeout or a restart does.
    void endBackendOf(pg::Session& session) {
        const int pid = PQbackendPID(session.handle());
        releaseOne(); // room for the superuser's own connection
        pg::Session admin;
        admin.open(cluster->socketConninfo());
        firstColumn(admin, QStringLiteral("SELECT pg_terminate_backend(%1, 5000)").arg(pid));
    }
    QString rows() {
        pg::Session admin;
        admin.open(cluster->socketConninfo());
        return firstColumn(admin, QStringLiteral("SELECT count(*) FROM t"));
    }

    static PgCluster* cluster;
    std::vector<HeldConnection> held;
};
PgCluster* PgServerFull::cluster = nullptr;

// Each way the server says it is full: every slot taken, or all but those kept for superusers.
struct FullCase {
    const char* role;
    const char* refusal;
};
const FullCase kFullCases[] = {
    {PgCluster::kSuperuser, "sorry, too many clients already"},
    {"crowd", "remaining connection slots are reserved for non-replication superuser connections"},
};

TEST_F(PgServerFull, OpeningANotebookOnAFullServerSaysSoInOneMessage) {
    for (const FullCase& c : kFullCases) {
        SCOPED_TRACE(c.role);
        EXPECT_TRUE(fill(c.role).contains(QLatin1String(c.refusal)));
        pg::Session session;
        try {
            session.open(as(c.role));
            ADD_FAILURE() << "a full server admitted the session";
        } catch (const pg::Error& e) {
            EXPECT_TRUE(pg::isConnectionFailure(e));
            const QString message = connectionMessage(as(c.role), e);
            EXPECT_TRUE(message.startsWith(
                QStringLiteral("数据库连接失败，无法打开数据库服务器“localhost”（端口 %1）上的"
                               "数据库“postgres”!\n")
                    .arg(cluster->port()) +
                kFull + QStringLiteral("\n（")))
                << message.toStdString();
            EXPECT_TRUE(message.contains(QLatin1String(c.refusal))) << message.toStdString();
        }
        releaseOne();
        // With a slot free again, the next open goes through.
        EXPECT_NO_THROW(session.open(as(c.role)));
        session.close();
        releaseAll();
    }
}

TEST_F(PgServerFull, AnActionOnAFullServerChangesNothingAndTheNextOneTriesAgain) {
    for (const FullCase& c : kFullCases) {
        SCOPED_TRACE(c.role);
        pg::Session session;
        session.open(as(c.role));
        fill(c.role);
        endBackendOf(session);
        fill(c.role);
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                session.execute(QStringLiteral("INSERT INTO t VALUES ('lost')"));
                ADD_FAILURE() << "a write reported success on a full server";
            } catch (const pg::Error& e) {
                EXPECT_TRUE(pg::isConnectionFailure(e));
                EXPECT_TRUE(e.message().startsWith(kFull + QStringLiteral("\n（")))
                    << e.message().toStdString();
                EXPECT_TRUE(e.message().contains(QLatin1String(c.refusal)))
                    << e.message().toStdString();
            }
            EXPECT_TRUE(session.isOpen());
        }
        releaseOne();
        EXPECT_EQ(session.execute(QStringLiteral("INSERT INTO t VALUES ('stored')")).rowsChanged(),
                  1);
        session.close();
        releaseAll();
        EXPECT_EQ(rows(), QStringLiteral("1"));
        pg::Session admin;
        admin.open(cluster->socketConninfo());
        admin.execute(QStringLiteral("DELETE FROM t"));
    }
}

} // namespace
