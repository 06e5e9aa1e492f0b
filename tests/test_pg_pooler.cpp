// More desktops than the server has connections. A server (or the pooler in front of it) that
// is full refuses the next connection: the desktop says so in one Chinese message, changes
// nothing, and the next action tries again. Through a pooler in transaction mode (PgBouncer,
// helpers/pg_pooler.h) the program works as directly: the workspace's actions, a notebook with
// members under row-level security, statements sent together, a restart of the pooler. And the
// administrator's set-up as the package ships it, with a team notebook and one with members.
#include "app/connection_message.h"
#include "data/connection.h"
#include "data/pg_engine.h"
#include "data/pg_session.h"
#include "helpers/pg_cluster.h"
#include "helpers/pg_pooler.h"
#include "helpers/support.h"
#include "helpers/workspace_fixture.h"
#include "login/login_dialog.h"
#include "login/password.h"
#include "session/parameters.h"
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <memory>
#include <stdexcept>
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

// A new database with a table t of one row, 'before', which `desktop` added through the pooler;
// returns the database's name.
QString oneRowAddedThroughThePooler(pg::Session& desktop) {
    const QString database = tests::pgCluster().createDatabase();
    {
        pg::Session admin;
        admin.open(tests::pgCluster().conninfo(database));
        admin.executeScript("CREATE TABLE t (k serial PRIMARY KEY, a text)");
    }
    desktop.open(pooler().conninfo(database));
    desktop.execute(QStringLiteral("INSERT INTO t (a) VALUES ('before')"));
    return database;
}

// The pooler restarts under open desktops: as after a server restart, a read is repeated on a
// new connection and the rows are read again, and the next write is stored once.
TEST(PgPooler, ADesktopWorksOnAfterThePoolerRestarts) {
    pg::Session desktop;
    const QString database = oneRowAddedThroughThePooler(desktop);
    pg::Session admin;
    admin.open(tests::pgCluster().conninfo(database));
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

// The server restarts behind the pooler under an open desktop: whether the pooler or the desktop
// notices first, the next read is answered (a repeated read says the rows are to be read again),
// the next write is stored once, and the settings hold on the new server connection.
TEST(PgPooler, ADesktopWorksOnAfterTheServerBehindThePoolerRestarts) {
    pg::Session desktop;
    const QString database = oneRowAddedThroughThePooler(desktop);
    tests::pgCluster().restart();
    EXPECT_EQ(firstColumn(desktop, QStringLiteral("SELECT a FROM t")), QStringLiteral("before"));
    const auto afterRestart = desktop.takeReconnection();
    EXPECT_TRUE(afterRestart == DatabaseEngine::AfterReconnect::Nothing ||
                afterRestart == DatabaseEngine::AfterReconnect::Reread);
    EXPECT_EQ(desktop.execute(QStringLiteral("INSERT INTO t (a) VALUES ('after')")).rowsChanged(),
              1);
    EXPECT_EQ(firstColumn(desktop, QStringLiteral("SHOW lock_timeout")), QStringLiteral("4s"));
    pg::Session admin;
    admin.open(tests::pgCluster().conninfo(database));
    EXPECT_EQ(firstColumn(admin, QStringLiteral("SELECT a FROM t ORDER BY k")),
              QStringLiteral("before|after"));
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

// The administrator's set-up as shipped (dist/pgbouncer, and README's "A notebook shared by a
// team"): pgbouncer.ini, userlist.txt and auth_query.sql read from the source tree, with only the
// server's address, the ports and the places of the files put in for this cluster; the desktops
// name the pooler by the shipped pg_service.conf, with their passwords in a password file. The
// server asks each of the notebooks' roles for its password over TLS (SCRAM), which the pooler
// passes on from the desktop's own login.
namespace shipped_setup {

constexpr const char* kTeamRole = "tandemry_team";  // a team notebook's one role
constexpr const char* kOwnerRole = "school_owner";  // the owner of the one with members
constexpr const char* kGroup = "school_members";    // its members' group
constexpr const char* kSuperRole = "pooler_root";   // a superuser with a password
constexpr const char* kNoLoginRole = "pooler_gone"; // a role that may not log in
const char* const kMembers[] = {"wang", "li"};
// Every role's password is its name with this after it.
constexpr const char* kPasswordEnd = "-s3cret";

QString passwordOf(const char* role) {
    return QLatin1String(role) + QLatin1String(kPasswordEnd);
}

QString shippedFile(const char* name) {
    QFile file(QStringLiteral(TANDEMRY_SOURCE_DIR "/dist/pgbouncer/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read dist/pgbouncer/" + std::string(name));
    return QString::fromUtf8(file.readAll());
}

// `text` with each piece replaced; each must be there, so that the shipped file cannot move
// away from what is tested.
QString substituted(QString text, const std::vector<std::pair<QString, QString>>& pieces) {
    for (const auto& [from, to] : pieces) {
        if (!text.contains(from))
            throw std::runtime_error("the shipped file no longer holds " + from.toStdString());
        text.replace(from, to);
    }
    return text;
}

// Runs SQL on a database of the cluster through its socket, as the superuser.
void asSuperuser(const QString& database, const QString& sql) {
    pg::Session admin;
    admin.open(tests::pgCluster().socketConninfo(database));
    admin.executeScript(sql.toUtf8().constData());
}

// The cluster serves a certificate of its CA's that names 127.0.0.1 as well as localhost (the
// cluster's own names localhost only): PgBouncer checks the server's certificate against the
// name it connects to, and connects here to the address, the only one the tests' traffic uses.
// Desktops keep checking it for localhost.
void serveCertificateFor127(const tests::PgCluster& cluster) {
    const QString folder = QString::fromStdString(cluster.folder());
    QTemporaryDir made;
    QProcess openssl;
    openssl.start(QStringLiteral(TANDEMRY_OPENSSL),
                  {QStringLiteral("req"),
                   QStringLiteral("-x509"),
                   QStringLiteral("-newkey"),
                   QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"),
                   QStringLiteral("-noenc"),
                   QStringLiteral("-days"),
                   QStringLiteral("7"),
                   QStringLiteral("-subj"),
                   QStringLiteral("/CN=localhost"),
                   QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"),
                   QStringLiteral("-addext"),
                   QStringLiteral("basicConstraints=critical,CA:FALSE"),
                   QStringLiteral("-addext"),
                   QStringLiteral("keyUsage=critical,digitalSignature"),
                   QStringLiteral("-addext"),
                   QStringLiteral("extendedKeyUsage=serverAuth"),
                   QStringLiteral("-CA"),
                   folder + QStringLiteral("/ca.crt"),
                   QStringLiteral("-CAkey"),
                   folder + QStringLiteral("/ca.key"),
                   QStringLiteral("-keyout"),
                   made.filePath(QStringLiteral("server.key")),
                   QStringLiteral("-out"),
                   made.filePath(QStringLiteral("server.crt"))});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        throw std::runtime_error("openssl: " + openssl.readAllStandardError().toStdString());
    for (const char* name : {"server.crt", "server.key"}) {
        QFile from(made.filePath(QLatin1String(name)));
        // Into the cluster's own files, which keep their owner and mode.
        QFile to(folder + QLatin1Char('/') + QLatin1String(name));
        if (!from.open(QIODevice::ReadOnly) ||
            !to.open(QIODevice::WriteOnly | QIODevice::Truncate) || to.write(from.readAll()) < 0)
            throw std::runtime_error("cannot serve the certificate for 127.0.0.1");
    }
}

// The server reads its certificate and pg_hba.conf again, in its own time after the signal:
// waits (five seconds at most) until a client that checks the certificate for 127.0.0.1 gets in.
void reloadServer(const tests::PgCluster& cluster) {
    asSuperuser(QStringLiteral("postgres"), QStringLiteral("SELECT pg_reload_conf()"));
    const QString check = QStringLiteral("host=127.0.0.1 port=%1 dbname=postgres user=%2 "
                                         "sslmode=verify-full sslrootcert=%3")
                              .arg(QString::number(cluster.port()),
                                   QLatin1String(tests::PgCluster::kSuperuser), cluster.caFile());
    QString reason;
    for (int attempt = 0; attempt < 50; ++attempt) {
        try {
            pg::Session session;
            session.open(check);
            return;
        } catch (const pg::Error& e) {
            reason = e.message();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw std::runtime_error("the server does not serve the certificate for 127.0.0.1: " +
                             reason.toStdString());
}

struct Shipped {
    QString team, members; // the two notebooks' databases
    QString authRole, authPassword;
    std::unique_ptr<tests::PgPooler> pooler;
    QTemporaryDir desktop; // the desktops' service file and password file
    QString serviceFile, passFile;
};

void makeShipped(Shipped& s) {
    tests::PgCluster& cluster = tests::pgCluster();
    const QString folder = QString::fromStdString(cluster.folder());
    serveCertificateFor127(cluster);

    // The pooler's role, from the shipped list, which holds it alone.
    static const QRegularExpression entry(QStringLiteral("^\"([^\"]+)\" \"([^\"]*)\"$"));
    const QString userlist = shippedFile("userlist.txt");
    const QRegularExpressionMatch match = entry.match(userlist.trimmed());
    if (!match.hasMatch())
        throw std::runtime_error("userlist.txt holds more or other than one entry");
    s.authRole = match.captured(1);
    s.authPassword = match.captured(2);

    // The roles, as README's steps make them, and a superuser and a role without login that
    // have passwords too.
    QStringList roles = {QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'")
                             .arg(QLatin1String(kTeamRole), passwordOf(kTeamRole)),
                         QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE PASSWORD '%2'")
                             .arg(QLatin1String(kOwnerRole), passwordOf(kOwnerRole)),
                         QStringLiteral("CREATE ROLE %1 SUPERUSER LOGIN PASSWORD '%2'")
                             .arg(QLatin1String(kSuperRole), passwordOf(kSuperRole)),
                         QStringLiteral("CREATE ROLE %1 NOLOGIN PASSWORD '%2'")
                             .arg(QLatin1String(kNoLoginRole), passwordOf(kNoLoginRole))};
    for (const char* member : kMembers)
        roles << QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'")
                     .arg(QLatin1String(member), passwordOf(member));
    asSuperuser(QStringLiteral("postgres"), roles.join(QStringLiteral("; ")));
    s.team = cluster.createDatabase();
    s.members = cluster.createDatabase();
    asSuperuser(QStringLiteral("postgres"),
                QStringLiteral("ALTER DATABASE %1 OWNER TO %2; ALTER DATABASE %3 OWNER TO %4")
                    .arg(s.team, QLatin1String(kTeamRole), s.members, QLatin1String(kOwnerRole)));
    // The look-up, as shipped, in every database the desktops reach through the pooler (and in
    // the one its start is checked on); then the pooler's role gets its password.
    const QString authQuery = shippedFile("auth_query.sql");
    for (const QString& database : {s.team, s.members, QStringLiteral("postgres")})
        asSuperuser(database, authQuery);
    QString quoted = s.authPassword;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    asSuperuser(QStringLiteral("postgres"),
                QStringLiteral("ALTER ROLE %1 PASSWORD '%2'").arg(s.authRole, quoted));

    // Over TCP the server asks every role for its password in the two notebooks' databases:
    // what reaches them through the pooler logs in with the desktop's SCRAM exchange.
    {
        QFile hba(folder + QStringLiteral("/data/pg_hba.conf"));
        if (!hba.open(QIODevice::ReadWrite))
            throw std::runtime_error("cannot read the cluster's pg_hba.conf");
        const QByteArray lines = hba.readAll();
        hba.resize(0);
        hba.seek(0);
        hba.write(QStringLiteral("hostssl %1,%2 all 127.0.0.1/32 scram-sha-256\n")
                      .arg(s.team, s.members)
                      .toUtf8() +
                  lines);
    }
    reloadServer(cluster);

    // The notebooks' tables, made by their owners (through the socket) as README's steps do.
    const auto newdb = [&](const QStringList& arguments) {
        const ToolRun made = support::runTool(QString::fromLatin1(TANDEMRY_NEWDB), arguments,
                                              support::inLocale(support::kEnglish));
        if (made.exitCode != 0)
            throw std::runtime_error("tandemry-newdb: " + made.err.toStdString());
    };
    newdb({cluster.socketConninfo(s.team) + QStringLiteral(" user=") + QLatin1String(kTeamRole)});
    newdb(
        {QStringLiteral("--members"), QLatin1String(kGroup),
         cluster.socketConninfo(s.members) + QStringLiteral(" user=") + QLatin1String(kOwnerRole)});
    asSuperuser(
        QStringLiteral("postgres"),
        QStringLiteral("GRANT %1 TO %2").arg(QLatin1String(kGroup), QStringLiteral("wang, li")));

    // The pooler, as shipped.
    s.pooler = std::make_unique<tests::PgPooler>(cluster, "pgbouncer-shipped");
    const QString pooled = QString::fromStdString(s.pooler->folder());
    const QString ini = substituted(
        shippedFile("pgbouncer.ini"),
        {{QStringLiteral("host=db.example port=5432"),
          QStringLiteral("host=127.0.0.1 port=%1").arg(cluster.port())},
         {QStringLiteral("listen_addr = *"), QStringLiteral("listen_addr = 127.0.0.1")},
         {QStringLiteral("/var/log/postgresql/pgbouncer.log"),
          pooled + QStringLiteral("/file.log")},
         {QStringLiteral("/var/run/postgresql/pgbouncer.pid"),
          pooled + QStringLiteral("/pgbouncer.pid")},
         {QStringLiteral("unix_socket_dir = /var/run/postgresql"),
          QStringLiteral("unix_socket_dir = ") + pooled},
         {QStringLiteral("/etc/pgbouncer/userlist.txt"), pooled + QStringLiteral("/userlist.txt")},
         {QStringLiteral("/etc/postgresql/15/main/server.crt"),
          folder + QStringLiteral("/server.crt")},
         {QStringLiteral("/etc/postgresql/15/main/server.key"),
          folder + QStringLiteral("/server.key")},
         {QStringLiteral("/etc/pgbouncer/team-ca.crt"), cluster.caFile()}});
    s.pooler->setConfig(ini.toStdString(), {{"userlist.txt", userlist.toStdString()}});
    s.pooler->start();

    // The desktops: the shipped service entry, on 127.0.0.1 and with the cluster's CA, and a
    // password file with every role's password at the pooler.
    if (!s.desktop.isValid())
        throw std::runtime_error("no temporary folder for the desktops' files");
    s.serviceFile = s.desktop.filePath(QStringLiteral("pg_service.conf"));
    s.passFile = s.desktop.filePath(QStringLiteral("pgpass"));
    const QString service = substituted(
        shippedFile("pg_service.conf"),
        {{QStringLiteral("host=db.example"), QStringLiteral("host=localhost\nhostaddr=127.0.0.1")},
         {QStringLiteral("port=6432"), QStringLiteral("port=%1").arg(s.pooler->port())},
         {QStringLiteral("sslrootcert=/etc/ssl/certs/team-ca.pem"),
          QStringLiteral("sslrootcert=") + cluster.caFile()}});
    QStringList passwords;
    for (const QString& database : {s.team, s.members}) {
        for (const char* role : {kTeamRole, kOwnerRole, kSuperRole, kNoLoginRole, "wang", "li"})
            passwords << QStringLiteral("localhost:%1:%2:%3:%4")
                             .arg(QString::number(s.pooler->port()), database, QLatin1String(role),
                                  passwordOf(role));
    }
    for (const auto& [path, text] : {std::pair{s.serviceFile, service},
                                     std::pair{s.passFile, passwords.join(QLatin1Char('\n'))}}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 ||
            !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
            throw std::runtime_error("cannot write " + path.toStdString());
    }
}

// Made at the first use; a failure fails every use.
Shipped& shipped() {
    static std::string failure;
    if (!failure.empty())
        throw std::runtime_error(failure);
    tests::pgCluster(); // made first, so that it ends after the pooler
    static Shipped made;
    static bool ready = false;
    if (!ready) {
        try {
            makeShipped(made);
            ready = true;
        } catch (const std::exception& e) {
            failure = e.what();
            throw;
        }
    }
    return made;
}

// A desktop's notebook: the shipped service entry, for a database and role.
QString desktopOf(const QString& database, const char* role) {
    return QStringLiteral("service=team dbname=%1 user=%2").arg(database, QLatin1String(role));
}

// A desktop registers a Tandemry user and logs in with it, through the pooler: the desktop's
// link to the pooler and the pooler's to the server are TLS, and the server runs its statements
// as the desktop's role.
void registerAndLogIn(const QString& database, const char* role, const QString& user) {
    support::LoginOn desktop(desktopOf(database, role));
    desktop.login(user, QStringLiteral("mima"));
    EXPECT_EQ(takeBoxes(), QStringLiteral("注册成功!"));
    desktop.login(user, QStringLiteral("mima"));
    EXPECT_EQ(takeBoxes(), QString());
    EXPECT_EQ(desktop.workspaceUser, user);
    pg::Session& link = desktop.session.m_pConnection->engineAs<PgEngine>().session();
    EXPECT_EQ(QString::fromLatin1(PQport(link.handle())),
              QString::number(shipped().pooler->port()));
    EXPECT_EQ(PQsslInUse(link.handle()), 1);
    EXPECT_EQ(firstColumn(link, QStringLiteral("SELECT current_user || ' ' || ssl::text FROM "
                                               "pg_stat_ssl WHERE pid = pg_backend_pid()")),
              QLatin1String(role) + QStringLiteral(" true"));
    // A transaction that finds no server connection is given up by the pooler (which looks once
    // a second) before the desktop gives up waiting for its answer, with time left for a
    // statement's wait for a lock and its own work: the desktop then knows nothing was done.
    static const QRegularExpression queryWait(QStringLiteral("^query_wait_timeout = (\\d+)$"),
                                              QRegularExpression::MultilineOption);
    const int waitSeconds = queryWait.match(shippedFile("pgbouncer.ini")).captured(1).toInt();
    EXPECT_GT(waitSeconds, 0);
    EXPECT_LE((waitSeconds + 1) * 1000 + pg::Session::kLockWaitMs + 2000, link.answerLimitMs());
}

// Whether a desktop's connection is refused, and why.
QString refusal(const QString& conninfo) {
    pg::Session session;
    try {
        session.open(conninfo);
    } catch (const pg::Error& e) {
        return e.message();
    }
    return QString();
}

class ShippedPooler : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::reset();
        try {
            s = &shipped();
        } catch (const std::exception& e) {
            FAIL() << "the shipped set-up: " << e.what();
        }
        // As on a desktop: ~/.pg_service.conf and ~/.pgpass.
        qputenv("PGSERVICEFILE", s->serviceFile.toLocal8Bit());
        qputenv("PGPASSFILE", s->passFile.toLocal8Bit());
    }
    void TearDown() override {
        qunsetenv("PGSERVICEFILE");
        qunsetenv("PGPASSFILE");
        ui::testing::reset();
    }
    QString admin(const QString& database, const QString& sql) {
        pg::Session session;
        session.open(tests::pgCluster().socketConninfo(database));
        return firstColumn(session, sql);
    }

    Shipped* s = nullptr;
};

// A team notebook: every desktop logs in as the notebook's one role, with that role's password on
// the server; what one desktop adds, the next one sees.
TEST_F(ShippedPooler, ATeamNotebookWorksThroughThePoolerWithItsOneRole) {
    registerAndLogIn(s->team, kTeamRole, QStringLiteral("王老师"));
    {
        support::WorkspaceOn desktop(desktopOf(s->team, kTeamRole), QStringLiteral("王老师"));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(desktop.dlg.get()));
        desktop.addPerson(QStringLiteral("001"), QStringLiteral("张三"));
        EXPECT_EQ(takeBoxes(), QStringLiteral("登记成功!"));
    }
    support::WorkspaceOn another(desktopOf(s->team, kTeamRole), QStringLiteral("王老师"));
    EXPECT_EQ(support::columnTexts(another.dlg->personList(), 1), QStringLiteral("001"));
    EXPECT_EQ(admin(s->team, QStringLiteral("SELECT project_name || ' ' || project_content || ' ' "
                                            "|| user_name FROM Detailed_list")),
              QStringLiteral("001 张三 王老师"));
}

// A notebook with members: each member logs in as their own role, which the pooler checks
// against the server's secret (its own list holds its role alone), in a pool of its own; each
// sees and changes their own rows only.
TEST_F(ShippedPooler, ANotebookWithMembersKeepsEachMembersRowsTheirsThroughThePooler) {
    EXPECT_EQ(shippedFile("userlist.txt").trimmed().count(QLatin1Char('\n')), 0);
    const struct {
        const char* role;
        const char* user;
        const char* number;
        const char* name;
    } members[] = {{"wang", "王老师", "001", "张三"}, {"li", "李老师", "002", "李四"}};
    for (const auto& m : members) {
        SCOPED_TRACE(m.role);
        registerAndLogIn(s->members, m.role, QString::fromUtf8(m.user));
        support::WorkspaceOn desktop(desktopOf(s->members, m.role), QString::fromUtf8(m.user));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(desktop.dlg.get()));
        EXPECT_EQ(desktop.dlg->personList()->GetItemCount(), 0);
        desktop.addPerson(QString::fromLatin1(m.number), QString::fromUtf8(m.name));
        EXPECT_EQ(takeBoxes(), QStringLiteral("登记成功!"));
    }
    // Each member, through the pooler, reaches their own rows only, pipelined statements too.
    for (const auto& m : members) {
        SCOPED_TRACE(m.role);
        pg::Session member;
        member.open(desktopOf(s->members, m.role));
        const std::vector<pg::Answer> answers = member.readTogether(
            {{QStringLiteral("SELECT string_agg(user_name, ',') FROM Users_table"), {}},
             {QStringLiteral("SELECT string_agg(project_content, ',') FROM Detailed_list"), {}},
             {QStringLiteral("SELECT current_user::text"), {}}});
        ASSERT_EQ(answers.size(), 3u);
        for (const pg::Answer& answer : answers)
            ASSERT_FALSE(answer.failure) << answer.failure->message().toStdString();
        EXPECT_EQ(answers[0].result.text(0, 0), QString::fromUtf8(m.user));
        EXPECT_EQ(answers[1].result.text(0, 0), QString::fromUtf8(m.name));
        EXPECT_EQ(answers[2].result.text(0, 0), QLatin1String(m.role));
        EXPECT_EQ(member
                      .execute(QStringLiteral("DELETE FROM Detailed_list WHERE user_name <> $1"),
                               {QString::fromUtf8(m.user)})
                      .rowsChanged(),
                  0);
    }
    EXPECT_EQ(admin(s->members, QStringLiteral("SELECT project_content || ':' || tandemry_owner "
                                               "FROM Detailed_list ORDER BY serial_number")),
              QStringLiteral("张三:wang|李四:li"));
}

// The look-up admits no superuser and no role that may not log in, though each gives its right
// password (the superuser's the server itself admits); nor a wrong password, nor a desktop
// without TLS. Only the pooler's role may call the look-up, and that role reads no password
// otherwise.
TEST_F(ShippedPooler, ThePoolerAdmitsNoSuperuserNorARoleThatMayNotLogIn) {
    tests::PgCluster& cluster = tests::pgCluster();
    pg::Session direct;
    direct.open(cluster.tlsConninfo(s->team, QLatin1String(kSuperRole)) +
                QStringLiteral(" password=") + passwordOf(kSuperRole));
    EXPECT_EQ(firstColumn(direct, QStringLiteral("SELECT rolsuper::text FROM pg_roles WHERE "
                                                 "rolname = current_user")),
              QStringLiteral("true"));
    for (const QString& database : {s->team, s->members}) {
        SCOPED_TRACE(database.toStdString());
        // The look-up gives no row for them: PgBouncer knows no such role.
        for (const char* role : {kSuperRole, kNoLoginRole}) {
            const QString refused = refusal(desktopOf(database, role));
            EXPECT_TRUE(refused.contains(QLatin1String("no such user"))) << refused.toStdString();
        }
        const QString wrong =
            refusal(desktopOf(database, "wang") + QStringLiteral(" password=li-s3cret"));
        EXPECT_TRUE(wrong.contains(QLatin1String("SASL authentication failed")))
            << wrong.toStdString();
        const QString plain =
            refusal(desktopOf(database, "wang") + QStringLiteral(" sslmode=disable"));
        EXPECT_TRUE(plain.contains(QLatin1String("SSL required"))) << plain.toStdString();
        EXPECT_EQ(refusal(desktopOf(database, "wang")), QString());
    }

    pg::Session member;
    member.open(desktopOf(s->members, "wang"));
    EXPECT_THROW(member.execute(QStringLiteral("SELECT * FROM pgbouncer_auth.user_secret('li')")),
                 pg::Error);
    pg::Session auth;
    auth.open(cluster.tlsConninfo(s->team, s->authRole) + QStringLiteral(" password=") +
              s->authPassword);
    EXPECT_THROW(auth.execute(QStringLiteral("SELECT rolpassword FROM pg_authid")), pg::Error);
    EXPECT_TRUE(firstColumn(auth, QStringLiteral("SELECT passwd FROM "
                                                 "pgbouncer_auth.user_secret('wang')"))
                    .startsWith(QLatin1String("SCRAM-SHA-256$")));
    for (const char* role : {kSuperRole, kNoLoginRole, PgCluster::kSuperuser, "no_such_role"})
        EXPECT_EQ(firstColumn(auth,
                              QStringLiteral("SELECT count(*) FROM pgbouncer_auth.user_secret($1)"),
                              {QString::fromLatin1(role)}),
                  QStringLiteral("0"))
            << role;
}

} // namespace shipped_setup

} // namespace
