// The start-up on a notebook of the private PostgreSQL cluster: in-process, and with the real
// executable as a user starts it.
#include "app/app.h"
#include "data/pg_session.h"
#include "helpers/pg_cluster.h"
#include "helpers/support.h"
#include "helpers/workspace_fixture.h"
#include "ui/dialog.h"
#include "ui/message_box.h"
#include "ui/testing.h"
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

using tests::firstColumn;
using tests::pgCluster;

// A notebook of its own in the cluster: a new database holding the five tables. Returns its
// connection string; `database` gets its name.
QString newNotebook(QString* database = nullptr) {
    const QString name = pgCluster().createDatabase();
    const QString conninfo = pgCluster().conninfo(name);
    EXPECT_EQ(QProcess::execute(QStringLiteral(TANDEMRY_NEWDB), {conninfo}), 0);
    if (database)
        *database = name;
    return conninfo;
}

// The cluster's role that must give its password, with the password "Right-s3cret" (made once).
void makePasswordRole() {
    pg::Session admin;
    admin.open(pgCluster().conninfo());
    admin.execute(QStringLiteral("DO $$BEGIN CREATE ROLE %1 LOGIN PASSWORD 'Right-s3cret'; "
                                 "EXCEPTION WHEN duplicate_object THEN NULL; END$$")
                      .arg(QLatin1String(tests::PgCluster::kPasswordRole)));
}

class PgStartUpTest : public ::testing::Test {
protected:
    QString previousName = QCoreApplication::applicationName();
    // The application object a start runs in, as main() makes it.
    CTandemryApp theApp;

    void SetUp() override {
        ui::testing::reset();
        // A name of its own each time: this process keeps every lock it takes.
        QCoreApplication::setApplicationName(QStringLiteral("tandemry-pg-start-") +
                                             QUuid::createUuid().toString(QUuid::Id128));
    }
    void TearDown() override {
        theApp.ExitInstance();
        theApp.m_notebook.clear();
        QCoreApplication::setApplicationName(previousName);
        ui::testing::reset();
    }
};

// A database that holds none of the notebook's tables (tandemry-newdb was never run on it): the
// message says so and names the tool that makes them, and the start ends as a failed start does.
// One table missing among the others is left to the statements that need it, as on a file.
TEST_F(PgStartUpTest, ADatabaseWithoutTheTablesSaysToMakeThemWithNewdb) {
    const QString bare = pgCluster().createDatabase();
    theApp.m_notebook = pgCluster().conninfo(bare);
    EXPECT_FALSE(theApp.InitInstance());
    ASSERT_EQ(ui::testing::boxes().size(), 1u) << support::takeBoxes().toStdString();
    EXPECT_EQ(ui::testing::boxes().front().text,
              QStringLiteral(
                  "数据库连接失败，数据库服务器“localhost”（端口 %1）上的数据库“%2”中没有记事本!\n"
                  "请先用 tandemry-newdb 在这个数据库中建立记事本的五个表。")
                  .arg(QString::number(pgCluster().port()), bare));
    EXPECT_EQ(ui::testing::boxes().front().icon, ui::IconExclamation);
    EXPECT_EQ(theApp.ExitInstance(), 0);
    EXPECT_FALSE(theApp.m_session.m_pConnection);

    // One table missing: the start goes on to the login.
    theApp.m_notebook.clear();
    QString database;
    const QString partial = newNotebook(&database);
    {
        pg::Session admin;
        admin.open(partial);
        admin.execute(QStringLiteral("DROP TABLE Score_table"));
    }
    ui::testing::clearBoxes();
    QCoreApplication::setApplicationName(QStringLiteral("tandemry-pg-start-") +
                                         QUuid::createUuid().toString(QUuid::Id128));
    theApp.m_notebook = partial;
    EXPECT_TRUE(support::startEndingTheLogin(theApp).loginRan);
}

// libpq passes over a password file that others may read, saying so only on standard error: the
// message names the file and its mode, and how to mend it; with a safe mode it names no file.
TEST_F(PgStartUpTest, APasswordFileOthersMayReadIsNamedWithItsMode) {
    QString database;
    const QString notebook = newNotebook(&database);
    makePasswordRole();
    QTemporaryDir home;
    const QString passfile = home.filePath(QStringLiteral("pgpass"));
    {
        QFile file(passfile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("*:*:*:") + tests::PgCluster::kPasswordRole + ":Right-s3cret\n");
    }
    const QString conninfo =
        notebook + QStringLiteral(" user=%1 passfile=%2")
                       .arg(QLatin1String(tests::PgCluster::kPasswordRole), passfile);
    const QString note = QStringLiteral("\n口令文件“%1”的权限是 0644，组内或其他用户也能使用它，"
                                        "因此没有被读取：请用 chmod 600 %1 改正。")
                             .arg(passfile);
    ASSERT_TRUE(QFile::setPermissions(passfile, QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ReadGroup | QFile::ReadOther));
    theApp.m_notebook = conninfo;
    EXPECT_FALSE(theApp.InitInstance());
    ASSERT_EQ(ui::testing::boxes().size(), 1u);
    const QString text = ui::testing::boxes().front().text;
    EXPECT_TRUE(text.contains(QStringLiteral("no password supplied"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(note)) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("s3cret")));
    theApp.ExitInstance();

    // Mended, the file is read and the start goes on to the login.
    ASSERT_TRUE(QFile::setPermissions(passfile, QFile::ReadOwner | QFile::WriteOwner));
    ui::testing::clearBoxes();
    QCoreApplication::setApplicationName(QStringLiteral("tandemry-pg-start-") +
                                         QUuid::createUuid().toString(QUuid::Id128));
    EXPECT_TRUE(support::startEndingTheLogin(theApp).loginRan)
        << support::takeBoxes().toStdString();
}

// A server notebook that cannot be opened: the message names the server and the database and
// carries the server's reason; the start ends in order.
TEST_F(PgStartUpTest, TheConnectionMessageNamesTheDatabaseAndGivesTheServersReason) {
    QString database;
    const QString notebook = newNotebook(&database);
    makePasswordRole();
    const struct Case {
        const char* what;
        QString conninfo;
        QString database;
        QString reasonContains;
    } cases[] = {
        {"no such database", pgCluster().conninfo(QStringLiteral("no_such_notebook")),
         QStringLiteral("no_such_notebook"), QStringLiteral("\"no_such_notebook\" does not exist")},
        {"a role that must give a password it does not have",
         notebook + QStringLiteral(" user=") + QLatin1String(tests::PgCluster::kPasswordRole),
         database, QStringLiteral("no password supplied")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::testing::clearBoxes();
        // A name of its own each time: this process keeps every lock it takes.
        QCoreApplication::setApplicationName(QStringLiteral("tandemry-pg-start-") +
                                             QUuid::createUuid().toString(QUuid::Id128));
        theApp.m_notebook = c.conninfo;
        EXPECT_FALSE(theApp.InitInstance());
        ASSERT_EQ(ui::testing::boxes().size(), 1u);
        const QString text = ui::testing::boxes().front().text;
        EXPECT_TRUE(text.startsWith(
            QStringLiteral("数据库连接失败，无法打开数据库服务器“localhost”（端口 %1）")
                .arg(pgCluster().port())))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("上的数据库“%1”!\n原因：").arg(c.database)))
            << text.toStdString();
        const QString reason = text.section(QStringLiteral("\n原因："), 1);
        EXPECT_TRUE(reason.contains(c.reasonContains)) << text.toStdString();
        EXPECT_EQ(ui::testing::boxes().front().icon, ui::IconExclamation);
        EXPECT_EQ(theApp.ExitInstance(), 0);
        EXPECT_FALSE(theApp.m_session.m_pConnection);
    }
}

// The notebook named by a connection string is the one the login works on.
TEST_F(PgStartUpTest, AServerNotebookOpensAndTheLoginRunsOnIt) {
    const QString notebook = newNotebook();
    theApp.m_notebook = notebook;
    const support::StartResult start = support::startEndingTheLogin(theApp);
    EXPECT_FALSE(start.initInstance);
    EXPECT_TRUE(start.loginRan);
    EXPECT_TRUE(ui::testing::boxes().empty()) << support::takeBoxes().toStdString();
    pg::Session session;
    session.open(notebook);
    // The login loaded the parameters from this database, creating their row.
    EXPECT_EQ(firstColumn(session, QStringLiteral("SELECT count(*) FROM parameter_talbe")), "1");
}

// `tandemry CONNECTION` as a user runs it: the real program, from a folder without a notebook file,
// works on the server's database.
TEST(PgRealProgram, TheProgramStartedWithAConnectionStringWorksOnTheServer) {
    const QString notebook = newNotebook();
    QTemporaryDir work, runtime;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(work.path());
    program.start(QStringLiteral(TANDEMRY_EXE), {notebook});
    ASSERT_TRUE(program.waitForStarted());
    pg::Session session;
    session.open(notebook);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return firstColumn(session, QStringLiteral("SELECT count(*) FROM parameter_talbe")) ==
                   QLatin1String("1");
        },
        30000))
        << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.state(), QProcess::Running);
    program.kill();
    program.waitForFinished();
    EXPECT_TRUE(QDir(work.path()).isEmpty()) << "the program made a file";
}

} // namespace
