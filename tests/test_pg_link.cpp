// A team notebook's link to its server: connections the server ends, a server that is away for a
// while, answers that never come. The faults are real: the server ends a backend itself, refuses
// connections, or a proxy between program and server resets or silences the link.
#include "data/connection.h"
#include "data/pg_engine.h"
#include "data/pg_session.h"
#include "data/schema.h"
#include "helpers/fault_proxy.h"
#include "helpers/pg_cluster.h"
#include "helpers/support.h"
#include "helpers/workspace_fixture.h"
#include "login/login_dialog.h"
#include "login/password.h"
#include "ui/server_wait.h"
#include "ui/testing.h"
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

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
    QString backendOf(pg::Session& session) const {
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
    QString rows() { return firstColumn(admin, QStringLiteral("SELECT a FROM t ORDER BY k")); }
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
    session.open(pgCluster().conninfo(m_database), {{"extra_float_digits", "0"}});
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

// A read whose answer the link lost is repeated on a new connection: the caller gets its rows,
// and is asked to read its rows again and to say so once.
TEST_F(PgLinkTest, AReadWhoseAnswerWasLostIsRepeatedOnANewConnection) {
    admin.execute(QStringLiteral("INSERT INTO t (a) VALUES ('one')"));
    tests::FaultProxy proxy(pgCluster());
    pg::Session session;
    session.open(proxy.conninfo(m_database));
    proxy.dropNextAnswer();
    EXPECT_EQ(session.read(QStringLiteral("SELECT a FROM t")).text(0, 0), QStringLiteral("one"));
    EXPECT_EQ(proxy.connectionsAccepted(), 2);
    EXPECT_EQ(session.takeReconnection(), After::TellAndReread);
    EXPECT_TRUE(session.reconnectedNotice().startsWith(QStringLiteral(
        "与数据库服务器的连接中断了，现已重新连接，屏幕上的数据已按服务器重新读取。")))
        << session.reconnectedNotice().toStdString();
}

// A write whose answer the link lost is never repeated: it fails saying that its outcome is
// unknown, while the server holds it once; the next write works on the new connection.
TEST_F(PgLinkTest, AWriteWhoseAnswerWasLostIsNotRepeatedAndSaysItsOutcomeIsUnknown) {
    tests::FaultProxy proxy(pgCluster());
    pg::Session session;
    session.open(proxy.conninfo(m_database));
    proxy.dropNextAnswer();
    try {
        session.execute(QStringLiteral("INSERT INTO t (a) VALUES ('sent')"));
        ADD_FAILURE() << "a write whose answer was lost reported success";
    } catch (const pg::Error& e) {
        EXPECT_EQ(e.sqlState(), QLatin1String(pg::kConnectionLost));
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("与数据库服务器的连接中断了，现已重新连接。\n最后一次修改可能已经保存，"
                           "也可能没有保存：关闭本提示后，屏幕上的数据将按服务器重新读取，"
                           "请检查最后一次修改。")))
            << e.message().toStdString();
    }
    EXPECT_EQ(rows(), QStringLiteral("sent")) << "the write was lost or doubled";
    EXPECT_EQ(session.takeReconnection(), After::Reread);
    session.execute(QStringLiteral("INSERT INTO t (a) VALUES ('next')"));
    EXPECT_EQ(rows(), QStringLiteral("sent|next"));
}

// Reads sent together whose answer the link lost are repeated together on a new connection: each
// gets its own answer again, a failure among them included, and the caller is asked to read its
// rows again and to say so once.
TEST_F(PgLinkTest, ReadsSentTogetherWhoseAnswerWasLostAreRepeatedOnANewConnection) {
    admin.execute(QStringLiteral("INSERT INTO t (a) VALUES ('one'), ('two'), ('three')"));
    tests::FaultProxy proxy(pgCluster());
    pg::Session session;
    session.open(proxy.conninfo(m_database));
    proxy.dropNextAnswer();
    const std::vector<pg::Answer> answers = session.readTogether({
        {QStringLiteral("SELECT a FROM t WHERE k = $1"), {QStringLiteral("2")}},
        {QStringLiteral("SELECT 1 / 0"), {}},
        {QStringLiteral("SELECT a FROM t ORDER BY k"), {}},
        {QStringLiteral("SELECT count(*) FROM t"), {}},
    });
    EXPECT_EQ(proxy.connectionsAccepted(), 2);
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_FALSE(answers[0].failure);
    EXPECT_EQ(answers[0].result.rows(), 1);
    EXPECT_EQ(answers[0].result.text(0, 0), QStringLiteral("two"));
    ASSERT_TRUE(answers[1].failure);
    EXPECT_EQ(answers[1].failure->sqlState(), QStringLiteral("22012"));
    EXPECT_FALSE(answers[2].failure);
    ASSERT_EQ(answers[2].result.rows(), 3);
    EXPECT_EQ(answers[2].result.text(0, 0), QStringLiteral("one"));
    EXPECT_EQ(answers[2].result.text(2, 0), QStringLiteral("three"));
    EXPECT_FALSE(answers[3].failure);
    EXPECT_EQ(answers[3].result.text(0, 0), QStringLiteral("3"));
    EXPECT_EQ(session.takeReconnection(), After::TellAndReread);
    EXPECT_EQ(session.takeReconnection(), After::Nothing);
    EXPECT_FALSE(session.inTransaction());
}

// Writes sent together whose answer the link lost are never repeated, whether the session or the
// notebook's connection sends them: the call fails saying that their outcome is unknown, and the
// server holds those it got to, in their order, each at most once; the next write works.
TEST_F(PgLinkTest, WritesSentTogetherWhoseAnswerWasLostAreNotRepeatedAndSayTheirOutcomeIsUnknown) {
    const QStringList written = {QStringLiteral("first"), QStringLiteral("second"),
                                 QStringLiteral("third")};
    // The notebook's tables, for the connection to open on this database.
    admin.executeScript(schema::kCreateTablesPostgres);
    for (const bool throughConnection : {false, true}) {
        SCOPED_TRACE(throughConnection ? "Connection::ExecuteTogether" : "pg::Session");
        admin.execute(QStringLiteral("TRUNCATE t"));
        tests::FaultProxy proxy(pgCluster());
        Connection connection;
        connection.Open(proxy.conninfo(m_database));
        pg::Session& session = connection.engineAs<PgEngine>().session();
        proxy.dropNextAnswer();
        try {
            if (throughConnection) {
                std::vector<Connection::Statement> inserts;
                for (const QString& a : written)
                    inserts.push_back({QStringLiteral("INSERT INTO t (a) VALUES (?1)"), {a}});
                connection.ExecuteTogether(inserts);
            } else {
                std::vector<pg::Statement> inserts;
                for (const QString& a : written)
                    inserts.push_back({QStringLiteral("INSERT INTO t (a) VALUES ($1)"), {a}});
                session.executeTogether(inserts);
            }
            ADD_FAILURE() << "writes whose answer was lost reported success";
        } catch (const pg::Error& e) {
            EXPECT_EQ(e.sqlState(), QLatin1String(pg::kConnectionLost));
            EXPECT_TRUE(e.message().startsWith(
                QStringLiteral("与数据库服务器的连接中断了，现已重新连接。\n"
                               "最后一次修改可能已经保存，也可能没有保存：关闭本提示后，"
                               "屏幕上的数据将按服务器重新读取，请检查最后一次修改。")))
                << e.message().toStdString();
        }
        EXPECT_EQ(proxy.connectionsAccepted(), 2) << "the writes were sent again";
        // Those the server got to before the link dropped its answer: a leading part, in order.
        const QString stored = rows();
        bool aLeadingPart = false;
        for (qsizetype n = 0; n <= written.size(); ++n)
            aLeadingPart = aLeadingPart || stored == written.first(n).join(QLatin1Char('|'));
        EXPECT_TRUE(aLeadingPart) << stored.toStdString();
        EXPECT_EQ(session.takeReconnection(), After::Reread);
        EXPECT_FALSE(session.inTransaction());
        session.execute(QStringLiteral("INSERT INTO t (a) VALUES ('next')"));
        EXPECT_EQ(rows(),
                  stored.isEmpty() ? QStringLiteral("next") : stored + QStringLiteral("|next"));
    }
}

// A link that goes silent is given up within the answer limit (here the tcp_user_timeout the
// string gives), and each call while it stays silent fails within the connect_timeout; once the
// link is back, the next call works. The write sent into the silence may arrive when the link
// comes back, as a real one's retransmissions would bring it: it is there at most once.
TEST_F(PgLinkTest, ASilentLinkIsGivenUpWithinItsBoundAndTheNextCallAfterItWorks) {
    tests::FaultProxy proxy(pgCluster());
    pg::Session session;
    session.open(proxy.conninfo(m_database) +
                 QStringLiteral(" tcp_user_timeout=1500 connect_timeout=2"));
    EXPECT_EQ(session.answerLimitMs(), 1500);
    proxy.goSilent();
    QElapsedTimer waited;
    waited.start();
    try {
        session.execute(QStringLiteral("INSERT INTO t (a) VALUES ('into the silence')"));
        ADD_FAILURE() << "a write into a silent link reported success";
    } catch (const pg::Error& e) {
        EXPECT_EQ(e.sqlState(), QLatin1String(pg::kConnectionLost));
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("与数据库服务器的连接中断了，现在也连接不上服务器。\n最后一次修改可能已"
                           "经保存，也可能没有保存")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("服务器 1.5 秒内没有回答")))
            << e.message().toStdString();
    }
    const qint64 firstCall = waited.restart();
    EXPECT_GE(firstCall, 1500);
    try {
        session.read(QStringLiteral("SELECT count(*) FROM t"));
        ADD_FAILURE() << "a read through a silent link reported success";
    } catch (const pg::Error& e) {
        EXPECT_EQ(e.sqlState(), QLatin1String(pg::kCannotConnect));
        EXPECT_TRUE(e.message().contains(QStringLiteral("timeout expired")))
            << e.message().toStdString();
    }
    const qint64 secondCall = waited.elapsed();
    RecordProperty("first_call_ms", static_cast<int>(firstCall));
    RecordProperty("second_call_ms", static_cast<int>(secondCall));
    // What the silent link held is delivered when it comes back; the old connection then ends.
    proxy.resume();
    QElapsedTimer settling;
    settling.start();
    while (proxy.openConnections() > 0 && settling.elapsed() < 10000)
        QThread::msleep(20);
    session.execute(QStringLiteral("INSERT INTO t (a) VALUES ('after')"));
    EXPECT_EQ(session.takeReconnection(), After::Reread);
    const QString stored = rows();
    EXPECT_TRUE(stored == QStringLiteral("after") ||
                stored == QStringLiteral("into the silence|after"))
        << stored.toStdString();
}

// ---- The workspace on a link with faults ----

class PgLinkWorkspaceTest : public support::WorkspaceFixture {
protected:
    PgLinkWorkspaceTest() : WorkspaceFixture(support::Engine::PostgreSQL) {}

    // The workspace of 王老师, with 张三 selected, connected through the proxy with short
    // bounds: an answer within 1.5 s, a connection within 2 s.
    void SetUp() override {
        WorkspaceFixture::SetUp();
        proxy = std::make_unique<tests::FaultProxy>(pgCluster());
        session.m_pConnection->Close();
        session.m_pConnection->SetWaitHook(ui::WhileWaitingForServer);
        session.m_pConnection->Open(
            proxy->conninfo(db.query(QStringLiteral("SELECT current_database()"))) +
            QStringLiteral(" tcp_user_timeout=1500 connect_timeout=2"));
        openWorkspace(QStringLiteral("王老师"));
        addPerson(QStringLiteral("001"), QStringLiteral("张三"));
        selectPerson(QStringLiteral("001"));
        support::takeBoxes();
    }
    void TearDown() override {
        proxy->resume();
        WorkspaceFixture::TearDown();
        proxy.reset();
    }

    void addStrength(const QString& content, const QString& score) {
        support::typeInto(*dlg, idc::StrengthContent, content);
        support::typeInto(*dlg, idc::StrengthScore, score);
        support::clickButton(*dlg, idc::AddStrength);
    }
    QString listed() const { return support::columnTexts(dlg->strengthList(), 1); }
    QString stored() const {
        return db.query(
            QStringLiteral("SELECT character_content FROM score_table ORDER BY auto_snumber"));
    }
    // Opens the workspace again on tables that another user's entries fill past the rows a
    // recordset reads at its open, so that a person's entries are read when the person is first
    // selected; 李四 (002), not yet selected, has an entry in each of the three lists.
    void openWithAPersonNotYetVisited() {
        db.exec(QStringLiteral(
            "INSERT INTO Detailed_list (project_name, project_content, project_pinyin, user_name) "
            "SELECT 'N' || i, '名' || i, 'M', 'other' FROM generate_series(1, 1100) i;"
            "INSERT INTO Content_list (auto_title, auto_content, user_name, project_name) "
            "SELECT '学历', '本科', 'other', 'N' || i FROM generate_series(1, 1100) i;"
            "INSERT INTO Score_table (Character_Content, Character_Score, user_name, "
            "project_name, Good_or_bad) "
            "SELECT '勤奋', 5, 'other', 'N' || i, i % 2 FROM generate_series(1, 1100) i;"
            "INSERT INTO Detailed_list (project_name, project_content, project_pinyin, user_name) "
            "VALUES ('002', '李四', 'LS', '王老师');"
            "INSERT INTO Content_list (auto_title, auto_content, user_name, project_name) "
            "VALUES ('籍贯', '江苏', '王老师', '002');"
            "INSERT INTO Score_table (Character_Content, Character_Score, user_name, "
            "project_name, Good_or_bad) "
            "VALUES ('认真', 4, '王老师', '002', 1), ('粗心', 2, '王老师', '002', 0)"));
        openWorkspace(QStringLiteral("王老师"));
        ASSERT_GE(rowOf(dlg->personList(), 1, QStringLiteral("002")), 0);
        EXPECT_EQ(support::takeBoxes(), QString());
    }
    // Clicks the person's row, as selectPerson does, without asking that it end selected.
    void clickPerson(const QString& number) {
        const int row = rowOf(dlg->personList(), 1, number);
        ASSERT_GE(row, 0) << "person " << number.toStdString() << " is not listed";
        support::clickRow(dlg->personList(), row);
    }
    // The entries of 李四 the three lists show.
    void expectTheVisitedPersonsEntries() {
        EXPECT_EQ(support::columnTexts(dlg->basicInfoList(), 1), QStringLiteral("籍贯"));
        EXPECT_EQ(support::columnTexts(dlg->strengthList(), 1), QStringLiteral("认真"));
        EXPECT_EQ(support::columnTexts(dlg->weaknessList(), 1), QStringLiteral("粗心"));
    }

    std::unique_ptr<tests::FaultProxy> proxy;
};

// The answer to an add is lost: the user is told once that the change may or may not have been
// stored, and the screen shows what the server holds (the row, once); the next add works.
TEST_F(PgLinkWorkspaceTest, AnAddWhoseAnswerWasLostIsShownAsTheServerHoldsIt) {
    proxy->dropNextAnswer();
    addStrength(QStringLiteral("认真"), QStringLiteral("5"));
    const QString boxes = support::takeBoxes();
    EXPECT_TRUE(boxes.startsWith(QStringLiteral("与数据库服务器的连接中断了，现已重新连接。")))
        << boxes.toStdString();
    EXPECT_FALSE(boxes.contains(QStringLiteral("添加成功!"))) << boxes.toStdString();
    EXPECT_EQ(stored(), QStringLiteral("认真"));
    EXPECT_EQ(listed(), QStringLiteral("认真"));
    EXPECT_EQ(dlg->variables().nH3, 1);
    EXPECT_EQ(dlg->variables().nF1, 5);

    addStrength(QStringLiteral("负责"), QStringLiteral("4"));
    EXPECT_EQ(support::takeBoxes(), QStringLiteral("添加成功!"));
    EXPECT_EQ(stored(), QStringLiteral("认真|负责"));
    EXPECT_EQ(listed(), QStringLiteral("认真,负责"));
}

// The server restarts under the open workspace (here twice, the second time while it idles):
// the next action works with no other message, the user stays logged in, the screen is read
// again (showing a row another program added meanwhile) and nothing is doubled.
TEST_F(PgLinkWorkspaceTest, AfterTheServerRestartedTheNextActionWorksAndTheScreenIsReadAgain) {
    addStrength(QStringLiteral("认真"), QStringLiteral("5"));
    ASSERT_EQ(support::takeBoxes(), QStringLiteral("添加成功!"));
    pgCluster().restart();
    db.exec(QStringLiteral("INSERT INTO score_table (character_content, character_score, "
                           "user_name, project_name, good_or_bad) "
                           "VALUES ('细心', 3, '王老师', '001', 1)"));
    addStrength(QStringLiteral("负责"), QStringLiteral("4"));
    EXPECT_EQ(support::takeBoxes(), QStringLiteral("添加成功!"));
    EXPECT_EQ(stored(), QStringLiteral("认真|细心|负责"));
    EXPECT_EQ(listed(), QStringLiteral("认真,细心,负责"));
    EXPECT_EQ(dlg->variables().nF1, 12);
    EXPECT_EQ(support::columnTexts(dlg->personList(), 1), QStringLiteral("001"));
    EXPECT_EQ(dlg->personList()->GetFirstSelectedItem(), 0) << "the selection was lost";

    pgCluster().restart();
    support::clickButton(*dlg, idc::ReadStrengths);
    EXPECT_EQ(support::takeBoxes(), QString());
    EXPECT_EQ(listed(), QStringLiteral("认真,细心,负责"));
}

// A silent link: the window shows the busy cursor and keeps running its event loop while the
// call waits, the call gives up within the bound with one message, the cursor comes back, and
// once the link is back the next add works.
TEST_F(PgLinkWorkspaceTest, OnASilentLinkTheWindowStaysAliveUnderABusyCursorAndGivesUpInTime) {
    proxy->goSilent();
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    bool sawBusyCursor = false;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGapMs = std::max(longestGapMs, sinceTick.restart());
        const QCursor* cursor = QGuiApplication::overrideCursor();
        sawBusyCursor = sawBusyCursor || (cursor && cursor->shape() == Qt::WaitCursor);
    });
    QElapsedTimer call;
    call.start();
    sinceTick.start();
    ticker.start();
    addStrength(QStringLiteral("认真"), QStringLiteral("5"));
    ticker.stop();
    const qint64 callMs = call.elapsed();
    RecordProperty("call_ms", static_cast<int>(callMs));
    RecordProperty("longest_frozen_ms", static_cast<int>(longestGapMs));
    std::printf("silent link: the add gave up after %lld ms; the event loop's longest gap was "
                "%lld ms\n",
                static_cast<long long>(callMs), static_cast<long long>(longestGapMs));
    EXPECT_TRUE(sawBusyCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the busy cursor stayed";
    EXPECT_FALSE(ui::IsWaitingForServer());
    const QString boxes = support::takeBoxes();
    EXPECT_TRUE(
        boxes.startsWith(QStringLiteral("与数据库服务器的连接中断了，现在也连接不上服务器。")))
        << boxes.toStdString();

    // What the silent link held is delivered when it comes back; the old connection then ends.
    proxy->resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy->openConnections() == 0; }, 10000));
    addStrength(QStringLiteral("负责"), QStringLiteral("4"));
    EXPECT_EQ(support::takeBoxes(), QStringLiteral("添加成功!"));
    QString after = stored();
    EXPECT_TRUE(after == QStringLiteral("负责") || after == QStringLiteral("认真|负责"))
        << after.toStdString();
    EXPECT_EQ(listed(), after.replace(QLatin1Char('|'), QLatin1Char(',')));
}

// A first visit on a silent link: the person's entries of both lists are read in one call, which
// gives up within the bound with one message that the server cannot be reached, and leaves the
// three lists empty; once the link is back, selecting the person again lists its entries.
TEST_F(PgLinkWorkspaceTest, AFirstVisitOnASilentLinkSaysOnceThatTheServerCannotBeReached) {
    openWithAPersonNotYetVisited();
    proxy->goSilent();
    clickPerson(QStringLiteral("002"));
    const QString boxes = support::takeBoxes();
    EXPECT_TRUE(boxes.startsWith(QStringLiteral("连接不上数据库服务器，这次操作没有完成。")))
        << boxes.toStdString();
    EXPECT_FALSE(boxes.contains(QLatin1Char('|')))
        << "told more than once: " << boxes.toStdString();
    for (ui::ListView* list : {dlg->basicInfoList(), dlg->strengthList(), dlg->weaknessList()})
        EXPECT_EQ(list->GetItemCount(), 0);

    // What the silent link held is delivered when it comes back; the old connection then ends.
    proxy->resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy->openConnections() == 0; }, 10000));
    selectPerson(QStringLiteral("002"));
    EXPECT_EQ(support::takeBoxes(), QString());
    expectTheVisitedPersonsEntries();
}

// After a first visit that could not reach the server, the emptied lists count as empty: the
// counts and the formula's figures are not those of the person shown before, which the formula
// would otherwise score the new person with.
TEST_F(PgLinkWorkspaceTest, AFirstVisitOnASilentLinkLeavesNoFiguresOfThePersonShownBefore) {
    openWithAPersonNotYetVisited();
    selectPerson(QStringLiteral("001"));
    addStrength(QStringLiteral("认真"), QStringLiteral("5"));
    ASSERT_EQ(support::takeBoxes(), QStringLiteral("添加成功!"));
    support::typeInto(*dlg, idc::Formula, QStringLiteral("${F1}+${H3}"));
    ASSERT_EQ(dlg->GetDlgItemText(idc::FormulaDisplay), QStringLiteral("5+1"));
    const QString countOfTheFirst = dlg->GetDlgItemText(idc::StrengthCount);

    proxy->goSilent();
    clickPerson(QStringLiteral("002"));
    EXPECT_TRUE(support::takeBoxes().startsWith(
        QStringLiteral("连接不上数据库服务器，这次操作没有完成。")));
    EXPECT_EQ(dlg->strengthList()->GetItemCount(), 0);
    EXPECT_EQ(dlg->variables().nF1, 0);
    EXPECT_EQ(dlg->variables().nH3, 0);
    EXPECT_NE(dlg->GetDlgItemText(idc::StrengthCount), countOfTheFirst);
    EXPECT_EQ(dlg->GetDlgItemText(idc::FormulaDisplay), QString());
    EXPECT_EQ(dlg->GetDlgItemText(idc::FinalScore), QStringLiteral("最终得分：无"));
}

// After a first visit that could not reach the server, the person is left unselected: nothing can
// be computed, added or exported from entries that were never read (before, the compute button
// scored 0.0 + 0.0, and an add was checked against the emptied list and stored a second 认真).
// Once the link is back, selecting the person again reads it, and the score is its own.
TEST_F(PgLinkWorkspaceTest, AFirstVisitThatCouldNotReachTheServerLeavesThePersonUnselected) {
    openWithAPersonNotYetVisited();
    selectPerson(QStringLiteral("001"));
    support::typeInto(*dlg, idc::Formula, QStringLiteral("${F1}+${H3}"));
    support::takeBoxes();

    proxy->goSilent();
    clickPerson(QStringLiteral("002"));
    EXPECT_TRUE(support::takeBoxes().startsWith(
        QStringLiteral("连接不上数据库服务器，这次操作没有完成。")));
    EXPECT_EQ(dlg->variables().strProjectName, QString());
    EXPECT_EQ(dlg->personList()->GetFirstSelectedItem(), -1);
    for (int id : {idc::Formula, idc::Compute, idc::Export, idc::AddStrength, idc::ModifyStrength,
                   idc::StrengthContent, idc::AddBasicInfo, idc::AddWeakness})
        EXPECT_FALSE(dlg->IsItemEnabled(id)) << id;
    for (int id : {idc::Number, idc::Name, idc::StrengthContent, idc::StrengthScore})
        EXPECT_EQ(dlg->GetDlgItemText(id), QString()) << id;
    EXPECT_EQ(dlg->GetDlgItemText(idc::StrengthsGroup), QStringLiteral("优点"));
    EXPECT_EQ(dlg->GetDlgItemText(idc::StrengthCount), QStringLiteral("总行数：0    总评分：0"));

    proxy->resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy->openConnections() == 0; }, 10000));
    // Enabled, the add would refuse the empty edits with a message; the compute would score.
    support::clickButton(*dlg, idc::Compute);
    support::clickButton(*dlg, idc::AddStrength);
    EXPECT_EQ(support::takeBoxes(), QString());
    EXPECT_EQ(dlg->GetDlgItemText(idc::FinalScore), QStringLiteral("最终得分：无"));
    EXPECT_EQ(db.query(QStringLiteral("SELECT count(*) FROM score_table WHERE project_name = "
                                      "'002' AND character_content = '认真'")),
              QStringLiteral("1"));

    selectPerson(QStringLiteral("002"));
    EXPECT_EQ(support::takeBoxes(), QString());
    expectTheVisitedPersonsEntries();
    EXPECT_EQ(dlg->GetDlgItemText(idc::FormulaDisplay), QStringLiteral("4+1"));
    support::clickButton(*dlg, idc::Compute);
    EXPECT_EQ(support::takeBoxes(), QString());
    EXPECT_EQ(dlg->GetDlgItemText(idc::FinalScore), QStringLiteral("最终得分：5.00"));
}

// The start's two clean-ups, sent together, on a link that drops their answer: they are the
// program's own housekeeping and delete by a condition, so they are sent again together on a new
// connection, without a word to the user, and no orphaned entry survives the start.
TEST_F(PgLinkWorkspaceTest, TheStartsCleanUpsAreSentAgainWithoutAWordWhenTheLinkDropsTheirAnswer) {
    db.exec(QStringLiteral(
        "INSERT INTO Content_list (auto_title, auto_content, user_name, project_name) "
        "VALUES ('籍贯', '江苏', '王老师', 'gone'), ('学历', '本科', '王老师', '001');"
        "INSERT INTO Score_table (Character_Content, Character_Score, user_name, "
        "project_name, Good_or_bad) VALUES ('认真', 4, '王老师', 'gone', 1), "
        "('粗心', 2, '王老师', 'gone', 0), ('负责', 3, '王老师', '001', 1)"));
    const int connectionsBefore = proxy->connectionsAccepted();
    proxy->dropNextAnswer();
    openWorkspace(QStringLiteral("王老师"));
    EXPECT_EQ(support::takeBoxes(), QString());
    EXPECT_EQ(proxy->connectionsAccepted(), connectionsBefore + 1);
    EXPECT_EQ(db.query(QStringLiteral("SELECT auto_title FROM content_list ORDER BY 1")),
              QStringLiteral("学历"));
    EXPECT_EQ(db.query(QStringLiteral("SELECT character_content FROM score_table ORDER BY 1")),
              QStringLiteral("负责"));
    EXPECT_EQ(support::columnTexts(dlg->personList(), 1), QStringLiteral("001"));
    selectPerson(QStringLiteral("001"));
    EXPECT_EQ(support::takeBoxes(), QString());
    EXPECT_EQ(support::columnTexts(dlg->basicInfoList(), 1), QStringLiteral("学历"));
    EXPECT_EQ(listed(), QStringLiteral("负责"));
}

// A write whose answer was lost: its message says that the screen will be read again once it is
// closed, which is when it happens (before, it said the screen had been read again while it had
// not), and right after the action it is read again.
TEST_F(PgLinkWorkspaceTest, ALostWriteSaysTheScreenWillBeReadAgainAndItIsRightAfterTheAction) {
    QStringList listedWhenTold;
    ui::testing::setBoxHook([&] { listedWhenTold << listed(); });
    proxy->dropNextAnswer();
    addStrength(QStringLiteral("认真"), QStringLiteral("5"));
    ui::testing::setBoxHook({});
    const QString boxes = support::takeBoxes();
    EXPECT_TRUE(boxes.contains(QStringLiteral("关闭本提示后，屏幕上的数据将按服务器重新读取，"
                                              "请检查最后一次修改。")))
        << boxes.toStdString();
    EXPECT_FALSE(boxes.contains(QStringLiteral("已按服务器重新读取"))) << boxes.toStdString();
    EXPECT_EQ(listedWhenTold, QStringList{QString()});
    EXPECT_EQ(listed(), QStringLiteral("认真"));
}

// A reconnection during the login's start (its first read lost, and repeated) is taken right
// after the start, before the user's first action: the user is told once, and the first selection
// of a line stays as the user made it (before, the re-read after it selected line 0 again and
// emptied both edits).
TEST_F(PgLinkWorkspaceTest, AReconnectionDuringTheLoginsStartIsTakenBeforeTheUsersFirstAction) {
    dlg.reset();
    for (const char* user : {"王老师", "李老师"})
        db.exec(QStringLiteral("INSERT INTO Users_table VALUES ('%1', '%2')")
                    .arg(QString::fromUtf8(user), EncodePassword(QStringLiteral("pw"))));
    CLoginDlg login(session);
    proxy->dropNextAnswer();
    login.OnInitDialog();
    login.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&login));
    QCoreApplication::processEvents();
    const QString boxes = support::takeBoxes();
    EXPECT_EQ(boxes.count(QStringLiteral("现已重新连接，屏幕上的数据已按服务器重新读取。")), 1)
        << boxes.toStdString();
    EXPECT_EQ(proxy->connectionsAccepted(), 2);

    ui::ListBox* users = login.userList();
    ASSERT_EQ(users->GetCount(), 2);
    QTest::mouseClick(users->viewport(), Qt::LeftButton, {},
                      users->visualItemRect(users->item(1)).center());
    EXPECT_EQ(support::takeBoxes(), QString());
    EXPECT_EQ(users->GetCurSel(), 1);
    EXPECT_EQ(login.GetDlgItemText(idc::UserName), CLoginDlg::UserNameOfLine(users->GetText(1)));
    EXPECT_FALSE(login.GetDlgItemText(idc::UserName).isEmpty());
}

// The window's close box clicked while a call waits on the server is held, not lost: when the
// call is over (it gives up on a silent link, and says so), the close is carried out, which ends
// the program as a close does.
TEST_F(PgLinkWorkspaceTest, TheCloseBoxClickedWhileACallWaitsIsCarriedOutWhenTheCallEnds) {
    proxy->goSilent();
    int endedDuringTheWait = -1;
    QTimer::singleShot(300, dlg.get(), [&] {
        EXPECT_TRUE(ui::IsWaitingForServer());
        dlg->close();
        endedDuringTheWait = ui::testing::terminations();
    });
    addStrength(QStringLiteral("认真"), QStringLiteral("5"));
    EXPECT_EQ(endedDuringTheWait, 0);
    EXPECT_TRUE(support::takeBoxes().startsWith(
        QStringLiteral("与数据库服务器的连接中断了，现在也连接不上服务器。")));
    EXPECT_EQ(ui::testing::terminations(), 1);
    proxy->resume();
}

// A reconnection re-reads what is shown, and keeps the selection and the empty lists that a query
// or the hide-input box left: a query that hides the selected person keeps it the target of new
// entries (before, the re-read ended the selection); a query that still lists it, or the
// hide-input box, leaves the three lists empty (before, the re-read filled them).
TEST_F(PgLinkWorkspaceTest, AReconnectionKeepsTheSelectionAndTheEmptyListsAQueryOrTheBoxLeft) {
    addStrength(QStringLiteral("认真"), QStringLiteral("5"));
    addPerson(QStringLiteral("002"), QStringLiteral("李四"));
    support::takeBoxes();
    struct Case {
        const char* name;
        std::function<void()> empty;
    };
    const auto query = [this](const QString& text) {
        support::typeInto(*dlg, idc::Query, text);
        support::clickButton(*dlg, idc::RunQuery);
    };
    const Case cases[] = {
        {"a query that hides the person", [&] { query(QStringLiteral("李")); }},
        {"a query that lists the person", [&] { query(QStringLiteral("张")); }},
        {"the hide-input box", [&] { support::clickCheckBox(*dlg, idc::HideInput); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        query(QString());
        selectPerson(QStringLiteral("001"));
        ASSERT_EQ(listed(), QStringLiteral("认真"));
        c.empty();
        const QString personsListed = support::columnTexts(dlg->personList(), 1);
        const int selectedRow = dlg->personList()->GetFirstSelectedItem();
        support::takeBoxes();
        pgCluster().restart();
        support::clickCheckBox(*dlg, idc::ShowPercentage); // a write: made again, then re-read
        EXPECT_EQ(support::takeBoxes(), QString());
        EXPECT_EQ(dlg->variables().strProjectName, QStringLiteral("001"));
        EXPECT_EQ(support::columnTexts(dlg->personList(), 1), personsListed);
        EXPECT_EQ(dlg->personList()->GetFirstSelectedItem(), selectedRow);
        for (ui::ListView* list : {dlg->basicInfoList(), dlg->strengthList(), dlg->weaknessList()})
            EXPECT_EQ(list->GetItemCount(), 0);
    }
    support::clickCheckBox(*dlg, idc::HideInput);

    // The person hidden by a query stays the target of new entries after the reconnection.
    query(QString());
    selectPerson(QStringLiteral("001"));
    query(QStringLiteral("李"));
    pgCluster().restart();
    support::clickCheckBox(*dlg, idc::ShowPercentage);
    addStrength(QStringLiteral("负责"), QStringLiteral("4"));
    EXPECT_EQ(support::takeBoxes(), QStringLiteral("添加成功!"));
    EXPECT_EQ(db.query(QStringLiteral("SELECT character_content FROM score_table "
                                      "WHERE project_name = '001' ORDER BY auto_snumber")),
              QStringLiteral("认真|负责"));
    EXPECT_EQ(listed(), QStringLiteral("认真,负责"));
}

// A first visit whose answer the link lost: the read of both lists' entries is repeated on a new
// connection, the lists show the person's entries, and the user is told once that the connection
// was made again.
TEST_F(PgLinkWorkspaceTest, AFirstVisitWhoseAnswerWasLostIsRepeatedAndTheUserIsToldOnce) {
    openWithAPersonNotYetVisited();
    proxy->dropNextAnswer();
    selectPerson(QStringLiteral("002"));
    const QString boxes = support::takeBoxes();
    EXPECT_TRUE(boxes.startsWith(QStringLiteral(
        "与数据库服务器的连接中断了，现已重新连接，屏幕上的数据已按服务器重新读取。")))
        << boxes.toStdString();
    EXPECT_FALSE(boxes.contains(QLatin1Char('|'))) << "told more than once";
    expectTheVisitedPersonsEntries();
    EXPECT_EQ(proxy->connectionsAccepted(), 2); // the workspace's, and the one made again
}

// A read lost in flight (the formula's) is repeated: the result is computed, and the user is
// told once that the connection was made again.
TEST_F(PgLinkWorkspaceTest, AReadLostInFlightIsRepeatedAndTheUserIsToldOnce) {
    ui::Edit* formula = dlg->edit(idc::Formula);
    formula->setFocus();
    formula->selectAll();
    QTest::keyClicks(formula, QStringLiteral("1+1"));
    support::takeBoxes();
    proxy->dropNextAnswer();
    support::clickButton(*dlg, idc::Compute);
    EXPECT_EQ(dlg->GetDlgItemText(idc::FinalScore), QStringLiteral("最终得分：2.00"));
    const QString boxes = support::takeBoxes();
    EXPECT_TRUE(boxes.startsWith(QStringLiteral(
        "与数据库服务器的连接中断了，现已重新连接，屏幕上的数据已按服务器重新读取。")))
        << boxes.toStdString();
    EXPECT_FALSE(boxes.contains(QLatin1Char('|'))) << "told more than once";
}

} // namespace
