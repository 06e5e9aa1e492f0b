// More desktops than the server has connections. A server (or the pooler in front of it) that
// is full refuses the next connection: the desktop says so in one Chinese message, changes
// nothing, and the next action tries again. Through a pooler in transaction mode (PgBouncer,
// helpers/pg_pooler.h) the program works as directly: the workspace's actions, a notebook with
// members under row-level security, statements sent together, a restart of the pooler.
#include "app/connection_message.h"
#include "data/connection.h"
#include "data/pg_engine.h"
#include "data/pg_session.h"
#include "helpers/pg_cluster.h"
#include "helpers/pg_pooler.h"
#include "helpers/support.h"
#include "helpers/workspace_fixture.h"
#include "login/password.h"
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

using support::clickButton;
using support::takeBoxes;
using support::ToolRun;
using support::typeInto;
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

// Through the pooler: the program's cluster with a PgBouncer of its own in front, in transaction
// pooling with one server connection per database and role, so that every client of a role
// shares one server process and meets whatever another left in its session.
tests::PgPooler& pooler() {
    // Made after the cluster, so ended before it when the program ends.
    static tests::PgPooler made(tests::pgCluster());
    if (!made.running()) {
        made.setPoolSize(1);
        made.start();
    }
    return made;
}

// The round trips each action may take, as tests/test_pg_round_trips.cpp holds them directly.
class PooledWorkspace : public support::WorkspaceFixture,
                        public ::testing::WithParamInterface<bool> {
protected:
    PooledWorkspace() : WorkspaceFixture(support::Engine::PostgreSQL) {}
    void SetUp() override {
        WorkspaceFixture::SetUp();
        db.exec(QStringLiteral("INSERT INTO Users_table VALUES ('tester', '%1');"
                               "INSERT INTO Detailed_list (project_name, project_content, "
                               "project_pinyin, user_name) VALUES ('A1','张三','ZS','tester'), "
                               "('B2','李四','LS','tester');"
                               "INSERT INTO Score_table (Character_Content, Character_Score, "
                               "user_name, project_name, Good_or_bad) VALUES "
                               "('勤奋',5,'tester','A1',1), ('粗心',2,'tester','A1',0)")
                    .arg(EncodePassword(QStringLiteral("pw"))));
        if (GetParam()) {
            session.m_pConnection->Close();
            session.m_pConnection->Open(
                pooler().conninfo(db.query(QStringLiteral("SELECT current_database()"))));
        }
    }
    long long trips() const {
        return session.m_pConnection->engineAs<PgEngine>().session().roundTrips();
    }
    template <class F> long long tripsOf(F&& action) {
        const long long before = trips();
        action();
        return trips() - before;
    }
};

TEST_P(PooledWorkspace, EachActionWorksAsDirectlyInAsManyRoundTrips) {
    openWorkspace();
    ASSERT_EQ(dlg->personList()->GetItemCount(), 2);
    takeBoxes();
    const auto within = [](const char* what, long long n, long long target) {
        EXPECT_LE(n, target) << what << " took " << n << " round trips";
    };
    within("first visit", tripsOf([&] { selectPerson(QStringLiteral("A1")); }), 1);
    EXPECT_EQ(dlg->strengthList()->GetItemCount(), 1);
    within("add strength", tripsOf([&] {
               typeInto(*dlg, idc::StrengthContent, QStringLiteral("踏实"));
               typeInto(*dlg, idc::StrengthScore, QStringLiteral("3"));
               clickButton(*dlg, idc::AddStrength);
           }),
           2);
    within("modify strength", tripsOf([&] {
               support::clickRow(dlg->strengthList(), 1);
               typeInto(*dlg, idc::StrengthScore, QStringLiteral("4"));
               clickButton(*dlg, idc::ModifyStrength);
           }),
           2);
    within("add basic information", tripsOf([&] {
               typeInto(*dlg, idc::Title, QStringLiteral("电话"));
               typeInto(*dlg, idc::Content, QStringLiteral("123"));
               clickButton(*dlg, idc::AddBasicInfo);
           }),
           2);
    within("delete basic information", tripsOf([&] {
               ui::testing::setNextAnswer(ui::IDYES);
               support::doubleClickRow(dlg->basicInfoList(), 0);
           }),
           2);
    // Strengths 5 and 4, weakness 2.
    typeInto(*dlg, idc::Formula, QStringLiteral("(${F1}-${F2})*0.1"));
    within("formula", tripsOf([&] { clickButton(*dlg, idc::Compute); }), 1);
    EXPECT_EQ(dlg->GetDlgItemText(idc::FinalScore), QStringLiteral("最终得分：0.70"));
    within("add person", tripsOf([&] { addPerson(QStringLiteral("C3"), QStringLiteral("王五")); }),
           2);
    within("delete person", tripsOf([&] {
               ui::testing::setNextAnswer(ui::IDYES);
               support::doubleClickRow(dlg->personList(), rowOf(dlg->personList(), 1, "C3"));
           }),
           2);
    within("query", tripsOf([&] {
               typeInto(*dlg, idc::Query, QStringLiteral("zs"));
               clickButton(*dlg, idc::RunQuery);
           }),
           1);
    EXPECT_EQ(dlg->personList()->GetItemCount(), 1);
    EXPECT_EQ(takeBoxes(), QStringLiteral("添加成功!|添加成功!|是否确认删除？|登记成功!|"
                                          "是否确认删除？"));
    EXPECT_EQ(db.query(QStringLiteral("SELECT string_agg(Character_Content || Character_Score, "
                                      "',' ORDER BY Auto_Snumber) FROM Score_table")),
              QStringLiteral("勤奋5,粗心2,踏实4"));
    EXPECT_EQ(db.query(QStringLiteral("SELECT count(*) FROM Content_list")), QStringLiteral("0"));
    EXPECT_EQ(db.query(QStringLiteral("SELECT string_agg(project_name, ',' ORDER BY "
                                      "serial_number) FROM Detailed_list")),
              QStringLiteral("A1,B2"));
}

INSTANTIATE_TEST_SUITE_P(DirectlyAndPooled, PooledWorkspace, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ThroughThePooler" : "Directly";
                         });

// The session's settings go with each transaction: another client of the same role, sharing the
// one server process, leaves its own in the server's session, and they change nothing.
TEST(PgPooler, TheSettingsHoldForEachTransactionWhateverTheServerProcessKeeps) {
    const QString database = tests::pgCluster().createDatabase();
    pg::Session other;
    other.open(pooler().conninfo(database));
    other.executeScript("SET extra_float_digits = 3; SET lock_timeout = 0");
    pg::Session desktop;
    desktop.open(pooler().conninfo(database), {{"extra_float_digits", "0"}});
    const QString pid = firstColumn(desktop, QStringLiteral("SELECT pg_backend_pid()"));
    EXPECT_EQ(firstColumn(other, QStringLiteral("SELECT pg_backend_pid()")), pid)
        << "the two clients do not share the server process";
    {
        EXPECT_EQ(firstColumn(desktop, QStringLiteral("SELECT 0.1::float8 * 3")),
                  QStringLiteral("0.3"));
        EXPECT_EQ(firstColumn(desktop, QStringLiteral("SHOW lock_timeout")), QStringLiteral("4s"));
        // In one pipeline: each statement its own transaction, each with the settings.
        const std::vector<pg::Answer> answers =
            desktop.readTogether({{QStringLiteral("SELECT 0.1::float8 * 3"), {}},
                                  {QStringLiteral("SHOW lock_timeout"), {}},
                                  {QStringLiteral("SELECT pg_backend_pid()::text"), {}}});
        ASSERT_EQ(answers.size(), 3u);
        for (const pg::Answer& answer : answers)
            ASSERT_FALSE(answer.failure) << answer.failure->message().toStdString();
        EXPECT_EQ(answers[0].result.text(0, 0), QStringLiteral("0.3"));
        EXPECT_EQ(answers[1].result.text(0, 0), QStringLiteral("4s"));
        EXPECT_EQ(answers[2].result.text(0, 0), pid);
        // And in a transaction the desktop began, from its BEGIN to its COMMIT.
        desktop.execute(QStringLiteral("BEGIN"));
        EXPECT_EQ(firstColumn(desktop, QStringLiteral("SHOW lock_timeout")), QStringLiteral("4s"));
        EXPECT_EQ(firstColumn(desktop, QStringLiteral("SELECT 0.1::float8 * 3")),
                  QStringLiteral("0.3"));
        desktop.execute(QStringLiteral("COMMIT"));
    }
    // What the other client set is still the server process's: nothing of the desktop's stayed.
    EXPECT_EQ(firstColumn(other, QStringLiteral("SHOW extra_float_digits")), QStringLiteral("3"));
}

// A statement that fails among statements sent together fails alone, through the pooler as
// directly: the others answer, and the formula's read-only transaction (which refuses the insert)
// leaves nothing open. Each
// case a few times over, as PgBouncer hands each sync's transaction on while the rest is in
// flight.
TEST(PgPooler, AFailureAmongStatementsSentTogetherFailsAlone) {
    const QString database = tests::pgCluster().createDatabase();
    pg::Session desktop;
    desktop.open(pooler().conninfo(database));
    desktop.executeScript("CREATE TABLE t (a text)");
    const struct {
        const char* sql;
        const char* state;  // the read-only transaction's failure
        bool failsTogether; // among the statements sent together, where writing is allowed
    } failing[] = {
        {"SELECT 1 / 0", "22012", true},
        {"INSERT INTO t VALUES ('written')", "25006", false},
        {"SELECT * FROM no_such_table", "42P01", true},
    };
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        for (const auto& f : failing) {
            SCOPED_TRACE(f.sql);
            const std::vector<pg::Answer> answers =
                desktop.readTogether({{QStringLiteral("SELECT 1"), {}},
                                      {QString::fromLatin1(f.sql), {}},
                                      {QStringLiteral("SELECT 3"), {}}});
            ASSERT_EQ(answers.size(), 3u);
            EXPECT_FALSE(answers[0].failure);
            EXPECT_EQ(answers[0].result.text(0, 0), QStringLiteral("1"));
            EXPECT_EQ(answers[1].failure.has_value(), f.failsTogether);
            EXPECT_FALSE(answers[2].failure);
            EXPECT_EQ(answers[2].result.text(0, 0), QStringLiteral("3"));
            try {
                desktop.executeReadOnly(QString::fromLatin1(f.sql), {}, 1000);
                ADD_FAILURE() << "the read-only statement went through";
            } catch (const pg::Error& e) {
                EXPECT_EQ(e.sqlState(), QLatin1String(f.state)) << e.message().toStdString();
            }
            EXPECT_FALSE(desktop.inTransaction());
        }
    }
    // The insert sent together (no read-only transaction there) is stored once a round; the
    // read-only one never.
    EXPECT_EQ(firstColumn(desktop, QStringLiteral("SELECT count(*) FROM t")),
              QString::number(kRounds));
}

// A notebook with members through the pooler: each member logs in with the password of their
// own role (checked by the pooler against the server's secret), the pooler keeps a pool per
// member, and row-level security holds as directly, pipelined statements included.
TEST(PgPooler, RowLevelSecurityHoldsForEachMemberThroughThePooler) {
    const QString database = tests::pgCluster().createDatabase();
    const QString group = QStringLiteral("members_") + database;
    const auto roleOf = [&](const char* who) { return database + QLatin1Char('_') + who; };
    pg::Session admin;
    admin.open(tests::pgCluster().conninfo(database));
    admin.executeScript(QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE PASSWORD 'owner-pw'; "
                                       "CREATE ROLE %2 LOGIN PASSWORD 'a-pw'; "
                                       "CREATE ROLE %3 LOGIN PASSWORD 'b-pw'; "
                                       "ALTER DATABASE %4 OWNER TO %1")
                            .arg(roleOf("owner"), roleOf("a"), roleOf("b"), database)
                            .toUtf8()
                            .constData());
    const ToolRun made = support::runTool(
        QString::fromLatin1(TANDEMRY_NEWDB),
        {QStringLiteral("--members"), group,
         tests::pgCluster().conninfo(database) + QStringLiteral(" user=") + roleOf("owner")},
        support::inLocale(support::kEnglish));
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    admin.executeScript(
        QStringLiteral("GRANT %1 TO %2, %3").arg(group, roleOf("a"), roleOf("b")).toUtf8());
    const auto through = [&](const char* who, const char* password) {
        return pooler().conninfo(database, roleOf(who)) + QStringLiteral(" password=") +
               QLatin1String(password);
    };

    // A wrong password is refused by the pooler, as by the server.
    pg::Session intruder;
    EXPECT_THROW(intruder.open(through("a", "b-pw")), pg::Error);

    Connection a, b;
    a.Open(through("a", "a-pw"));
    b.Open(through("b", "b-pw"));
    pg::Session& onA = a.engineAs<PgEngine>().session();
    pg::Session& onB = b.engineAs<PgEngine>().session();
    for (auto [session, user] : {std::pair{&onA, "alice"}, std::pair{&onB, "bob"}}) {
        session->execute(QStringLiteral("INSERT INTO Users_table (user_name, user_pwd) VALUES "
                                        "($1, 'x')"),
                         {QString::fromLatin1(user)});
        session->execute(QStringLiteral("INSERT INTO Detailed_list (project_name, "
                                        "project_content, user_name) VALUES ('001', $1, $1)"),
                         {QString::fromLatin1(user)});
    }
    // Each member's statements, one at a time and pipelined, reach their own rows only.
    for (auto [session, user] : {std::pair{&onA, "alice"}, std::pair{&onB, "bob"}}) {
        SCOPED_TRACE(user);
        EXPECT_EQ(firstColumn(*session, QStringLiteral("SELECT project_content FROM "
                                                       "Detailed_list")),
                  QLatin1String(user));
        const std::vector<pg::Answer> answers = session->readTogether(
            {{QStringLiteral("SELECT string_agg(user_name, ',') FROM Users_table"), {}},
             {QStringLiteral("SELECT count(*)::text FROM Detailed_list"), {}},
             {QStringLiteral("SELECT current_user::text"), {}}});
        for (const pg::Answer& answer : answers)
            ASSERT_FALSE(answer.failure) << answer.failure->message().toStdString();
        EXPECT_EQ(answers[0].result.text(0, 0), QLatin1String(user));
        EXPECT_EQ(answers[1].result.text(0, 0), QStringLiteral("1"));
        EXPECT_EQ(answers[2].result.text(0, 0),
                  roleOf(std::string_view(user) == "alice" ? "a" : "b"));
        // Another member's row is out of reach for a change too.
        EXPECT_EQ(session
                      ->execute(QStringLiteral("DELETE FROM Detailed_list WHERE user_name "
                                               "<> $1"),
                                {QString::fromLatin1(user)})
                      .rowsChanged(),
                  0);
    }
    EXPECT_EQ(firstColumn(admin, QStringLiteral("SELECT string_agg(project_content || ':' || "
                                                "tandemry_owner, ',' ORDER BY serial_number) "
                                                "FROM Detailed_list")),
              QStringLiteral("alice:%1,bob:%2").arg(roleOf("a"), roleOf("b")));
}

// The pooler restarts under open desktops: as after a server restart, a read is repeated on a
// new connection and the rows are read again, and the next write is stored once.
TEST(PgPooler, ADesktopWorksOnAfterThePoolerRestarts) {
    const QString database = tests::pgCluster().createDatabase();
    pg::Session admin;
    admin.open(tests::pgCluster().conninfo(database));
    admin.executeScript("CREATE TABLE t (k serial PRIMARY KEY, a text)");
    pg::Session desktop;
    desktop.open(pooler().conninfo(database));
    desktop.execute(QStringLiteral("INSERT INTO t (a) VALUES ('before')"));
    pooler().restart();
    EXPECT_EQ(firstColumn(desktop, QStringLiteral("SELECT a FROM t")), QStringLiteral("before"));
    EXPECT_EQ(desktop.takeReconnection(), DatabaseEngine::AfterReconnect::Reread);
    pooler().restart();
    EXPECT_EQ(desktop.execute(QStringLiteral("INSERT INTO t (a) VALUES ('after')")).rowsChanged(),
              1);
    EXPECT_EQ(firstColumn(admin, QStringLiteral("SELECT a FROM t ORDER BY k")),
              QStringLiteral("before|after"));
    EXPECT_EQ(firstColumn(desktop, QStringLiteral("SHOW lock_timeout")), QStringLiteral("4s"));
}

// A desktop whose transaction waits longer than query_wait_timeout for a server connection (the
// pool's one is held by another desktop's transaction) is told as of a full server; nothing was
// run, and once the pool has room the next action goes through.
TEST(PgPooler, ATransactionThatFindsThePoolBusyTooLongIsToldAsAFullServer) {
    const QString database = tests::pgCluster().createDatabase();
    pooler().setQueryWaitSeconds(1);
    pooler().restart();
    pg::Session holder, desktop;
    holder.open(pooler().conninfo(database));
    holder.executeScript("CREATE TABLE t (a text)");
    desktop.open(pooler().conninfo(database));
    holder.execute(QStringLiteral("BEGIN"));
    holder.execute(QStringLiteral("SELECT 1"));
    for (const char* sql : {"INSERT INTO t VALUES ('lost')", "SELECT count(*) FROM t"}) {
        SCOPED_TRACE(sql);
        try {
            desktop.execute(QString::fromLatin1(sql));
            ADD_FAILURE() << "the statement found a server connection";
        } catch (const pg::Error& e) {
            EXPECT_TRUE(pg::isConnectionFailure(e));
            EXPECT_TRUE(e.message().startsWith(kFull + QStringLiteral("\n（")))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QLatin1String("query_wait_timeout")))
                << e.message().toStdString();
        }
        EXPECT_TRUE(desktop.isOpen());
    }
    holder.execute(QStringLiteral("COMMIT"));
    EXPECT_EQ(desktop.execute(QStringLiteral("INSERT INTO t VALUES ('stored')")).rowsChanged(), 1);
    EXPECT_EQ(firstColumn(holder, QStringLiteral("SELECT string_agg(a, ',') FROM t")),
              QStringLiteral("stored"));
    pooler().setQueryWaitSeconds(0);
    pooler().restart();
}

// A pooler that admits no more clients (max_client_conn) is told as a full server is.
TEST(PgPooler, APoolerThatAdmitsNoMoreClientsIsToldAsAFullServer) {
    pooler().setMaxClients(2);
    pooler().restart();
    const QString conninfo = pooler().conninfo(QStringLiteral("postgres"));
    std::vector<HeldConnection> held;
    for (int i = 0; i < 2; ++i)
        held.emplace_back(PQconnectdb(conninfo.toUtf8().constData()), PQfinish);
    pg::Session session;
    try {
        session.open(conninfo);
        ADD_FAILURE() << "the pooler admitted a client past max_client_conn";
    } catch (const pg::Error& e) {
        const QString message = connectionMessage(conninfo, e);
        EXPECT_TRUE(message.contains(kFull)) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("max_client_conn"))) << message.toStdString();
    }
    held.clear();
    pooler().setMaxClients(100);
    pooler().restart();
    EXPECT_NO_THROW(session.open(conninfo));
}

} // namespace
