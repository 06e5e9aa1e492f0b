// Start-up and the single-instance guard, in-process and with the real executable.
#include "app/app.h"
#include "app/command_line.h"
#include "app/connection_message.h"
#include "app/single_instance.h"
#include "helpers/support.h"
#include "helpers/workspace_fixture.h"
#include "ui/message_box.h"
#include "ui/testing.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs a test from another working directory, under an application name of its own.
class StartUpTest : public ::testing::Test {
protected:
    QString previousDir = QDir::currentPath();
    QString previousName = QCoreApplication::applicationName();
    QTemporaryDir folder;
    // The application object a start runs in, as main() makes it.
    CTandemryApp theApp;

    void SetUp() override {
        ui::testing::reset();
        QCoreApplication::setApplicationName(QStringLiteral("tandemry-start-") +
                                             QUuid::createUuid().toString(QUuid::Id128));
        QDir::setCurrent(folder.path());
    }
    void TearDown() override {
        theApp.ExitInstance();
        theApp.m_notebook.clear();
        QDir::setCurrent(previousDir);
        QCoreApplication::setApplicationName(previousName);
        ui::testing::reset();
    }
};

TEST_F(StartUpTest, WithoutUsableDatabaseShowsTheMessageAndEndsInOrder) {
    struct Case {
        const char* trace;
        QByteArray content; // empty: no file at all
    } cases[] = {{"missing", {}}, {"not a database", QByteArray(2048, 'x')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        QFile::remove("Book_library.mdb");
        if (!c.content.isEmpty()) {
            QFile f("Book_library.mdb");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        ui::testing::clearBoxes();
        // A name of its own each time: this process keeps every lock it takes.
        QCoreApplication::setApplicationName(QStringLiteral("tandemry-start-") +
                                             QUuid::createUuid().toString(QUuid::Id128));
        EXPECT_FALSE(theApp.InitInstance());
        ASSERT_EQ(ui::testing::boxes().size(), 1u);
        const ui::testing::BoxRecord& box = ui::testing::boxes().front();
        EXPECT_EQ(box.text,
                  QStringLiteral("数据库连接失败，确认数据库Book_library.mdb是否在当前路径下!"));
        EXPECT_EQ(box.caption, QCoreApplication::applicationName());
        EXPECT_EQ(box.icon, ui::IconExclamation);
        EXPECT_EQ(theApp.ExitInstance(), 0);
        EXPECT_FALSE(theApp.m_session.m_pConnection);
        EXPECT_EQ(QFile::exists("Book_library.mdb"), !c.content.isEmpty()) << "nothing created";
    }
}

TEST_F(StartUpTest, TheDatabaseBesideTheExecutableDoesNotCount) {
    // The file is looked up in the working directory only.
    QTemporaryDir elsewhere;
    ASSERT_EQ(QProcess::execute(QStringLiteral(TANDEMRY_NEWDB), {elsewhere.path()}), 0);
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_EQ(ui::testing::boxes().size(), 1u);
}

// A notebook named on the command line that cannot be opened: the message names it (a server by
// its place and database, never with the password) and gives the reason; the start ends in order
// and makes nothing.
TEST_F(StartUpTest, ANamedNotebookThatCannotBeOpenedIsNamedWithTheReason) {
    QFile garbage(folder.filePath("garbage.mdb"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(2048, 'x'));
    garbage.close();
    const QString here = QDir::currentPath();
    const struct Case {
        const char* notebook;
        QString begins;
        const char* reasonContains;
    } cases[] = {
        {"sub/missing.mdb",
         QStringLiteral("数据库连接失败，无法打开数据库文件“%1/sub/missing.mdb”!\n原因：文件不存在")
             .arg(here),
         ""},
        {"garbage.mdb",
         QStringLiteral("数据库连接失败，无法打开数据库文件“%1/garbage.mdb”!\n原因：").arg(here),
         "not a database"},
        // Nothing listens there: libpq's reason names the socket it tried.
        {"postgresql:///team?host=/nonexistent",
         QStringLiteral(
             "数据库连接失败，无法打开数据库服务器“/nonexistent”上的数据库“team”!\n原因："),
         "/nonexistent/.s.PGSQL.5432"},
        {"host=/nonexistent port=5999 dbname=team",
         QStringLiteral(
             "数据库连接失败，无法打开数据库服务器“/nonexistent”（端口 5999）上的数据库“team”!"
             "\n原因："),
         "/nonexistent/.s.PGSQL.5999"},
        // A string libpq cannot read: none of it is shown, the password least of all.
        {"postgresql://ann:Geh%zzeim42@/team?host=/nonexistent",
         QStringLiteral("数据库连接失败，无法打开PostgreSQL 数据库（连接字符串无法解析）!\n原因："),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notebook);
        ui::testing::clearBoxes();
        QCoreApplication::setApplicationName(QStringLiteral("tandemry-start-") +
                                             QUuid::createUuid().toString(QUuid::Id128));
        theApp.m_notebook = QString::fromUtf8(c.notebook);
        EXPECT_FALSE(theApp.InitInstance());
        ASSERT_EQ(ui::testing::boxes().size(), 1u);
        const ui::testing::BoxRecord& box = ui::testing::boxes().front();
        EXPECT_TRUE(box.text.startsWith(c.begins)) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QString::fromUtf8(c.reasonContains)))
            << box.text.toStdString();
        EXPECT_FALSE(box.text.section(QStringLiteral("\n原因："), 1).isEmpty())
            << "no reason given";
        EXPECT_FALSE(box.text.contains(QStringLiteral("eim42"))) << box.text.toStdString();
        EXPECT_EQ(box.caption, QCoreApplication::applicationName());
        EXPECT_EQ(box.icon, ui::IconExclamation);
        EXPECT_EQ(theApp.ExitInstance(), 0);
        EXPECT_FALSE(theApp.m_session.m_pConnection);
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"garbage.mdb"})
        << "the start made something";
}

// The notebook named is the one opened, wherever the program runs; Book_library.mdb of the working
// directory plays no part then.
TEST_F(StartUpTest, ANamedNotebookFileIsTheOneOpened) {
    support::TempDatabase named;
    theApp.m_notebook = named.file();
    const support::StartResult start = support::startEndingTheLogin(theApp);
    EXPECT_FALSE(start.initInstance);
    EXPECT_TRUE(start.loginRan);
    EXPECT_TRUE(ui::testing::boxes().empty()) << support::takeBoxes().toStdString();
    ASSERT_TRUE(theApp.m_session.m_pConnection);
    EXPECT_EQ(theApp.m_session.m_pConnection->fileName(), named.file());
    // The login loaded the parameters from this file, creating their row.
    EXPECT_EQ(named.query(QStringLiteral("SELECT count(*) FROM parameter_talbe")), "1");
    EXPECT_FALSE(QFile::exists(folder.filePath("Book_library.mdb")));
}

QByteArray contentOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("!unreadable");
}

// A file from outside whose schema would run code of its own, or that holds nothing, is no
// notebook: the start shows the connection message, as for a file that is no database, before
// anything the file defines is read, and leaves the file as it was.
TEST_F(StartUpTest, AFileThatWouldRunItsOwnCodeGetsTheConnectionMessage) {
    const struct Case {
        const char* what;
        const char* sql; // on a new notebook; nullptr: an empty file
    } cases[] = {
        {"an endless view read by the login",
         "DROP TABLE Users_table; CREATE VIEW Users_table AS WITH RECURSIVE n(i) AS (SELECT 1 "
         "UNION ALL SELECT i + 1 FROM n) SELECT 'u' || i AS user_name, 'AA' AS user_pwd FROM n"},
        {"a trigger that empties the persons",
         "INSERT INTO Detailed_list (project_name, user_name) VALUES ('1', 'tester'); CREATE "
         "TRIGGER t AFTER INSERT ON parameter_talbe BEGIN DELETE FROM Detailed_list; END"},
        {"an empty file", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        support::TempDatabase db;
        if (c.sql) {
            db.exec(QString::fromLatin1(c.sql));
        } else {
            QFile::remove(db.file());
            QFile empty(db.file());
            ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        }
        const QByteArray before = contentOf(db.file());
        const QString shown = support::inChild({.seconds = 60}, [&] {
            QDir::setCurrent(db.folder());
            // A start that got past the connection runs the login: end it at once.
            const bool loginRan = support::startEndingTheLogin(theApp).loginRan;
            return support::takeBoxes() + (loginRan ? QStringLiteral("|(login ran)") : QString());
        });
        EXPECT_EQ(shown,
                  QStringLiteral("数据库连接失败，确认数据库Book_library.mdb是否在当前路径下!"));
        EXPECT_EQ(contentOf(db.file()), before);
    }
}

// A lock file held by another process: flock fails with EWOULDBLOCK.
bool heldByAnotherProcess(const QString& lockFile) {
    const int fd = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// The real program, started offscreen in a folder with a database, with its own lock folder.
class RealProgramTest : public ::testing::Test {
protected:
    QTemporaryDir work, runtime;
    std::vector<std::unique_ptr<QProcess>> processes;

    void SetUp() override {
        ASSERT_EQ(QProcess::execute(QStringLiteral(TANDEMRY_NEWDB), {work.path()}), 0);
    }
    void TearDown() override {
        for (auto& p : processes) {
            p->kill();
            p->waitForFinished();
        }
    }
    QProcess& start(const QString& program) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(work.path());
        p->start(program, {});
        EXPECT_TRUE(p->waitForStarted());
        processes.push_back(std::move(p));
        return *processes.back();
    }
    // Waits until the program named `name` has passed its single-instance guard.
    bool waitForLock(const QString& name) {
        const QString file = runtime.filePath(name + ".lock");
        return QTest::qWaitFor([&] { return heldByAnotherProcess(file); }, 20000);
    }
};

TEST_F(RealProgramTest, SecondStartEndsAtOnceAndARenamedCopyRuns) {
    start(QStringLiteral(TANDEMRY_EXE));
    ASSERT_TRUE(waitForLock("tandemry"));

    QProcess& second = start(QStringLiteral(TANDEMRY_EXE));
    ASSERT_TRUE(second.waitForFinished(20000)) << "a second instance kept running";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().isEmpty());

    const QString copy = work.filePath("tandemry-copy");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TANDEMRY_EXE), copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess& renamed = start(copy);
    EXPECT_TRUE(waitForLock("tandemry-copy"));
    EXPECT_EQ(renamed.state(), QProcess::Running);
}

// The lock is named after the program's whole file name: a copy named "tandemry.bak" is another
// program, not a second "tandemry".
TEST_F(RealProgramTest, ACopyWhoseNameHasADotRunsBesideTheOriginal) {
    start(QStringLiteral(TANDEMRY_EXE));
    ASSERT_TRUE(waitForLock("tandemry"));
    const QString copy = work.filePath("tandemry.bak");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TANDEMRY_EXE), copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess& renamed = start(copy);
    EXPECT_TRUE(waitForLock("tandemry.bak"));
    EXPECT_EQ(renamed.state(), QProcess::Running);
}

// A database password that a test puts in a connection string: it must never be printed.
constexpr const char* kSecret = "Geheim42";

// The arguments a running process was started with, after its name.
QStringList argumentsOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("!unreadable")};
    QStringList arguments;
    for (const QByteArray& part : file.readAll().split('\0'))
        arguments << QFile::decodeName(part);
    arguments.removeLast(); // after the last NUL
    arguments.removeFirst();
    return arguments;
}

// Whether a running process holds `path` open.
bool holdsOpen(qint64 pid, const QString& path) {
    const QString wanted = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (!wanted.isEmpty() && QFileInfo(fds.filePath(fd)).symLinkTarget() == wanted)
            return true;
    return false;
}

// The launcher as installed: a folder holding it beside the programs of the build. It runs with a
// home, a data and a runtime folder of its own; the notebook file goes to $HOME/.config unless a
// case names another $XDG_CONFIG_HOME.
class LauncherTest : public ::testing::Test {
protected:
    QTemporaryDir bin, home, runtime;
    QString data() const { return home.filePath("data"); }
    QString ownNotebook() const { return data() + "/tandemry/Book_library.mdb"; }

    void SetUp() override {
        const QString launcher = bin.filePath("tandemry-launch");
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(TANDEMRY_SOURCE_DIR "/dist/tandemry-launch"), launcher));
        ASSERT_TRUE(QFile::setPermissions(launcher, QFile::ReadOwner | QFile::ExeOwner));
        ASSERT_TRUE(QFile::link(QStringLiteral(TANDEMRY_EXE), bin.filePath("tandemry")));
        ASSERT_TRUE(QFile::link(QStringLiteral(TANDEMRY_NEWDB), bin.filePath("tandemry-newdb")));
    }
    // Writes the notebook file in `configHome` (empty: $HOME/.config).
    void writeConfig(const QByteArray& content, QString configHome = {}) {
        if (configHome.isEmpty())
            configHome = home.filePath(".config");
        ASSERT_TRUE(QDir().mkpath(configHome + "/tandemry"));
        QFile file(configHome + "/tandemry/notebook");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Runs the launcher in `locale` and expects it to stop without starting the program, its
    // standard error holding `says`.
    void expectStopsSaying(const QString& locale, const QByteArray& says) {
        QProcess p;
        prepare(p, {}, {}, locale);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_NE(p.exitCode(), 0);
        const QByteArray err = p.readAllStandardError();
        EXPECT_TRUE(err.contains(says)) << err.toStdString();
        EXPECT_TRUE(QDir(runtime.path()).isEmpty()) << "the program started";
    }
    void prepare(QProcess& p, const QStringList& arguments, const QString& configHome = {},
                 const QString& locale = support::kEnglish) {
        QProcessEnvironment env = support::inLocale(locale);
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", data());
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // No screen anyone looks at: a refusal stays on standard error (the end-to-end install
        // scenario sees its message box on a display).
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("XDG_CONFIG_HOME");
        if (!configHome.isEmpty())
            env.insert("XDG_CONFIG_HOME", configHome);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QDir::tempPath());
        p.start(bin.filePath("tandemry-launch"), arguments);
    }
};

// The notebook named in the file, else the user's own: what the launcher starts the program on,
// and where.
TEST_F(LauncherTest, StartsTheProgramOnTheNotebookOfTheConfigurationElseTheUsersOwn) {
    support::TempDatabase team;
    ASSERT_TRUE(QDir().mkpath(home.filePath("notebooks")));
    ASSERT_TRUE(QFile::copy(team.file(), home.filePath("notebooks/team.mdb")));
    const QString otherConfig = home.filePath("elsewhere");
    const QString server = QStringLiteral("postgresql:///team?host=/nonexistent");
    const struct Case {
        const char* what;
        std::optional<QByteArray> config; // nullopt: no notebook file
        QString configHome;               // empty: the default, $HOME/.config
        QStringList arguments;            // tandemry's, as the launcher gives them
        QString opened;                   // the file the program opens; empty: none (a server)
        QString folder;                   // where it runs
    } cases[] = {
        {"no notebook file: the user's own, made on first use",
         std::nullopt,
         {},
         {},
         ownNotebook(),
         data() + "/tandemry"},
        {"a full path",
         team.file().toUtf8() + "\n",
         {},
         {"--", team.file()},
         team.file(),
         home.path()},
        {"blanks around it, a CR LF line end and more lines",
         " \t" + team.file().toUtf8() + "  \r\nnot this\n",
         {},
         {"--", team.file()},
         team.file(),
         home.path()},
        {"a path from the home folder",
         "notebooks/team.mdb",
         {},
         {"--", "notebooks/team.mdb"},
         home.filePath("notebooks/team.mdb"),
         home.path()},
        {"a path below ~/",
         "~/notebooks/team.mdb\n",
         {},
         {"--", home.filePath("notebooks/team.mdb")},
         home.filePath("notebooks/team.mdb"),
         home.path()},
        {"a connection string", server.toUtf8() + "\n", {}, {"--", server}, {}, home.path()},
        {"in $XDG_CONFIG_HOME",
         team.file().toUtf8(),
         otherConfig,
         {"--", team.file()},
         team.file(),
         home.path()},
        {"a blank first line: the user's own",
         " \r\n" + team.file().toUtf8(),
         {},
         {},
         ownNotebook(),
         data() + "/tandemry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(data()).removeRecursively();
        QDir(home.filePath(".config")).removeRecursively();
        QDir(otherConfig).removeRecursively();
        if (c.config)
            writeConfig(*c.config, c.configHome);
        QProcess p;
        prepare(p, {}, c.configHome);
        ASSERT_TRUE(p.waitForStarted());
        const qint64 pid = p.processId();
        // The launcher has become the program once the program holds its single-instance lock.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return heldByAnotherProcess(runtime.filePath("tandemry.lock")); }, 20000))
            << p.readAllStandardError().toStdString();
        // Without a terminal (standard error is a pipe here) the program is asked to show a
        // refusal in a window too.
        EXPECT_EQ(argumentsOf(pid), QStringList{"--errors-in-window"} + c.arguments);
        EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget(), c.folder);
        if (!c.opened.isEmpty()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return holdsOpen(pid, c.opened); }, 20000))
                << "the program did not open " << c.opened.toStdString();
        }
        EXPECT_EQ(QFile::exists(ownNotebook()), c.opened == ownNotebook())
            << "the user's own notebook was made without need";
        p.kill();
        p.waitForFinished();
    }
}

// Options go to the program before the notebook; a password in the file is refused by the program
// without being shown, and nothing is made.
TEST_F(LauncherTest, PassesOptionsOnAndAPasswordInTheFileIsRefused) {
    const struct Case {
        QByteArray config;
        QStringList arguments;
        int exitCode;
        QByteArray outBegins;
        QByteArray errContains;
    } cases[] = {
        {"postgresql:///team?host=/nonexistent",
         {"--version"},
         0,
         "tandemry " TANDEMRY_VERSION "\n",
         {}},
        {"postgresql://ann:Geheim42@db.example/team", {}, 2, {}, "~/.pgpass"},
        {"host=db.example dbname=team password=Geheim42\n", {}, 2, {}, "~/.pgpass"},
        {"postgresql:///team?host=/nonexistent", {"--bogus"}, 2, {}, "'--bogus'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config.toStdString());
        writeConfig(c.config);
        QProcess p;
        prepare(p, c.arguments);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.exitCode);
        const QByteArray out = p.readAllStandardOutput(), err = p.readAllStandardError();
        EXPECT_TRUE(out.startsWith(c.outBegins)) << out.toStdString();
        EXPECT_TRUE(err.contains(c.errContains)) << err.toStdString();
        EXPECT_FALSE(out.contains(kSecret) || err.contains(kSecret)) << "the password shown";
        EXPECT_FALSE(QFile::exists(data())) << "the user's own notebook was made";
        EXPECT_TRUE(QDir(runtime.path()).isEmpty()) << "the program started";
    }
}

// A notebook file that cannot be read (here a folder in its place) stops the launcher with the
// reason, in the locale's language; it opens no other notebook.
TEST_F(LauncherTest, AnUnreadableNotebookFileStopsIt) {
    const QByteArray config = home.filePath(".config/tandemry/notebook").toUtf8();
    ASSERT_TRUE(QDir().mkpath(config));
    expectStopsSaying(support::kEnglish,
                      "tandemry-launch: cannot read which notebook to open from " + config);
    expectStopsSaying(support::kChinese, "tandemry-launch：无法从 " + config);
    EXPECT_FALSE(QFile::exists(data()));
}

// A folder for the user's own notebook that cannot be made stops the launcher, saying which.
TEST_F(LauncherTest, AFolderThatCannotBeMadeStopsIt) {
    QFile blocker(data());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the data folder would be
    blocker.close();
    const QByteArray folder = (data() + "/tandemry").toUtf8();
    expectStopsSaying(support::kEnglish,
                      "tandemry-launch: cannot make the folder of the notebook, " + folder);
    expectStopsSaying(support::kChinese, "tandemry-launch：无法建立存放记事本的文件夹 " + folder);
}

TEST_F(RealProgramTest, WithoutADisplayItSaysHowToRunIt) {
    const struct {
        QString locale;
        QByteArray says;
    } cases[] = {{support::kEnglish, "no display found"}, {support::kChinese, "找不到图形显示"}};
    for (const auto& c : cases) {
        QProcess p;
        QProcessEnvironment env = support::inLocale(c.locale);
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(work.path());
        p.start(QStringLiteral(TANDEMRY_EXE), {});
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_NE(p.exitCode(), 0);
        const QByteArray err = p.readAllStandardError();
        EXPECT_TRUE(err.contains(c.says)) << err.toStdString();
        EXPECT_TRUE(err.contains("xvfb-run -a tandemry")) << err.toStdString();
    }
}

// --help, --version and a command line the program does not understand are answered on the
// terminal before anything starts: with or without a display, no lock file appears and the notebook
// in the working folder stays as it was. With a display a started program would keep running. The
// answer is in the locale's language, English or Chinese.
TEST(CommandLineTest, AnsweredOnTheTerminalWithoutStarting) {
    struct Text {
        QByteArray english, chinese; // empty: nothing on that output
        const QByteArray& in(const QString& locale) const {
            return locale == support::kChinese ? chinese : english;
        }
    };
    const Text help{"Usage: tandemry [OPTION...] [NOTEBOOK]\n", "用法：tandemry [选项] [记事本]\n"};
    const Text version{"tandemry " TANDEMRY_VERSION "\n", "tandemry " TANDEMRY_VERSION "\n"};
    const Text password{"~/.pgpass", "~/.pgpass"};
    const Text empty{"the notebook's name must not be empty", "记事本的名称不能为空"};
    struct Case {
        QStringList arguments;
        int exitCode;
        Text outBegins;
        Text errContains;
    } cases[] = {
        {{"--help"}, 0, help, {}},
        {{"-h"}, 0, help, {}},
        {{"--version"}, 0, version, {}},
        {{"other.mdb", "--version"}, 0, version, {}},
        {{"--bogus"}, 2, {}, {"unrecognized argument '--bogus'", "无法识别的参数“--bogus”"}},
        {{"-x", "--help"}, 2, {}, {"'-x'", "“-x”"}},
        {{"other.mdb", "--bogus"}, 2, {}, {"'--bogus'", "“--bogus”"}},
        {{"-"}, 2, {}, {"'-'", "“-”"}},
        // One notebook at a time.
        {{"Book_library.mdb", "other.mdb"},
         2,
         {},
         {"extra argument 'other.mdb'", "多余的参数“other.mdb”"}},
        {{"--", "Book_library.mdb", "--help"},
         2,
         {},
         {"extra argument '--help'", "多余的参数“--help”"}},
        {{""}, 2, {}, empty},
        {{"--", ""}, 2, {}, empty},
        // A password, in every form libpq reads one, is refused wherever it stands.
        {{"postgresql://ann:Geheim42@db.example/team"}, 2, {}, password},
        {{"postgres://ann:Geheim42@/team?host=/nonexistent"}, 2, {}, password},
        {{"postgresql://ann:Geh%65im42@db.example/team"}, 2, {}, password},
        {{"postgresql:///team?host=/nonexistent&password=Geheim42"}, 2, {}, password},
        {{"host=db.example dbname=team password=Geheim42"}, 2, {}, password},
        {{"service=team password='Geheim42 and more'"}, 2, {}, password},
        {{"--", "dbname=team password=Geheim42"}, 2, {}, password},
        {{"Book_library.mdb", "password=Geheim42"}, 2, {}, password},
        {{"--help", "password=Geheim42"}, 2, {}, password},
        {{"--notebook=postgresql://ann:Geheim42@db.example/team"}, 2, {}, password},
    };
    const Text seeHelp{"Try 'tandemry --help'", "请用“tandemry --help”查看用法"};
    const char* const noDisplay[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    for (const QString& locale : {support::kEnglish, support::kChinese}) {
        for (const bool display : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(
                    (c.arguments.join(' ') + (display ? " offscreen " : " no display ") + locale)
                        .toStdString());
                support::TempDatabase notebook;
                QFile file(notebook.file());
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                const QByteArray before = file.readAll();
                file.close();
                QTemporaryDir runtime, state;

                QProcess p;
                QProcessEnvironment env = support::inLocale(locale);
                for (const char* name : noDisplay)
                    env.remove(name);
                if (display)
                    env.insert("QT_QPA_PLATFORM", "offscreen");
                env.insert("XDG_RUNTIME_DIR", runtime.path());
                env.insert("XDG_STATE_HOME", state.path());
                p.setProcessEnvironment(env);
                p.setWorkingDirectory(notebook.folder());
                p.start(QStringLiteral(TANDEMRY_EXE), c.arguments);
                if (!p.waitForFinished(10000)) {
                    p.kill();
                    p.waitForFinished();
                    ADD_FAILURE() << "the program started instead of answering";
                    continue;
                }
                EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
                EXPECT_EQ(p.exitCode(), c.exitCode);
                const QByteArray out = p.readAllStandardOutput(), err = p.readAllStandardError();
                const QByteArray& outBegins = c.outBegins.in(locale);
                const QByteArray& errContains = c.errContains.in(locale);
                if (outBegins.isEmpty())
                    EXPECT_TRUE(out.isEmpty()) << out.toStdString();
                else
                    EXPECT_TRUE(out.startsWith(outBegins)) << out.toStdString();
                if (errContains.isEmpty()) {
                    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
                } else {
                    EXPECT_TRUE(err.contains(errContains)) << err.toStdString();
                    EXPECT_TRUE(err.contains(seeHelp.in(locale))) << err.toStdString();
                }
                EXPECT_FALSE(out.contains(kSecret) || err.contains(kSecret))
                    << "the password shown";
                EXPECT_TRUE(QDir(runtime.path()).isEmpty()) << "a lock file was made";
                EXPECT_TRUE(QDir(state.path()).isEmpty()) << "a lock folder was made";
                EXPECT_EQ(
                    QDir(notebook.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                    QStringList{"Book_library.mdb"});
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                EXPECT_EQ(file.readAll(), before) << "the notebook changed";
            }
        }
    }
}

// What the program opens: the one argument as it is, a path or a connection string as libpq reads
// it; "--" lets a file's name begin with "-".
TEST(CommandLineTest, TheOneArgumentIsTheNotebook) {
    struct Case {
        std::vector<const char*> arguments;
        const char* notebook;
    } cases[] = {
        {{}, ""},
        {{"--"}, ""},
        {{"team.mdb"}, "team.mdb"},
        {{"/srv/notebooks/笔记 本.mdb"}, "/srv/notebooks/笔记 本.mdb"},
        {{"--", "-team.mdb"}, "-team.mdb"},
        {{"--", "--help"}, "--help"},
        {{"postgresql://db.example:5433/team?sslmode=verify-full"},
         "postgresql://db.example:5433/team?sslmode=verify-full"},
        {{"postgres://ann@db.example/team"}, "postgres://ann@db.example/team"},
        {{"postgresql:///team?host=/run/postgresql"}, "postgresql:///team?host=/run/postgresql"},
        {{"host=db.example dbname=team user=ann"}, "host=db.example dbname=team user=ann"},
        {{"service=team"}, "service=team"},
        // No password: an empty one is none.
        {{"postgresql://ann:@db.example/team"}, "postgresql://ann:@db.example/team"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"tandemry"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(c.notebook);
        const CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(line.action, CommandLine::Run);
        EXPECT_EQ(line.notebook, c.notebook);
    }
}

// An answer that cannot be written is no success.
TEST(CommandLineTest, AnAnswerThatCannotBeWrittenFails) {
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        QProcess p;
        p.setStandardOutputFile("/dev/full");
        p.start(QStringLiteral(TANDEMRY_EXE), {QString::fromLatin1(option)});
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_NE(p.exitCode(), 0);
    }
}

TEST(LockFolder, NeverASharedFolder) {
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString folder = lockFolder();
    qputenv("XDG_RUNTIME_DIR", saved);
    EXPECT_FALSE(folder.startsWith("/tmp")) << folder.toStdString();
    EXPECT_TRUE(folder.startsWith(QDir::homePath()) ||
                folder.startsWith(qEnvironmentVariable("XDG_STATE_HOME")));
}

// Sets environment variables for a scope (an empty value unsets one) and puts them back after.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char*, QString>> values) {
        for (const auto& [name, value] : values) {
            m_saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, QFile::encodeName(value));
        }
    }
    ~ScopedEnvironment() {
        for (const Saved& s : m_saved) {
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

private:
    struct Saved {
        const char* name;
        bool set;
        QByteArray value;
    };
    std::vector<Saved> m_saved;
};

// A server notebook is named by its server and database as libpq fills them in (the string, then
// the PG* variables, then a database named after the user), a service by its name; never with the
// password.
TEST(NotebookName, TheServerAndDatabaseWithoutThePassword) {
    const struct Case {
        const char* notebook;
        std::vector<std::pair<const char*, const char*>> environment; // of the six PG* below
        QString name;
    } cases[] = {
        {"postgresql://db.example/team",
         {},
         QStringLiteral("数据库服务器“db.example”上的数据库“team”")},
        {"postgresql://ann:Geheim42@db.example:5433/team?sslmode=verify-full",
         {},
         QStringLiteral("数据库服务器“db.example”（端口 5433）上的数据库“team”")},
        {"host=/run/postgresql dbname=team",
         {},
         QStringLiteral("数据库服务器“/run/postgresql”上的数据库“team”")},
        {"hostaddr=192.0.2.7 dbname=team password=Geheim42",
         {},
         QStringLiteral("数据库服务器“192.0.2.7”上的数据库“team”")},
        {"postgresql://",
         {{"PGHOST", "/run/pg"}, {"PGPORT", "5444"}, {"PGDATABASE", "team"}},
         QStringLiteral("数据库服务器“/run/pg”（端口 5444）上的数据库“team”")},
        {"user=ann", {}, QStringLiteral("本机的数据库服务器上的数据库“ann”")},
        {"postgresql://", {{"PGUSER", "bob"}}, QStringLiteral("本机的数据库服务器上的数据库“bob”")},
        {"service=team",
         {{"PGHOST", "/run/pg"}},
         QStringLiteral("服务“team”的数据库服务器上的数据库")},
        {"service=team dbname=other",
         {},
         QStringLiteral("服务“team”的数据库服务器上的数据库“other”")},
        {"dbname=team",
         {{"PGSERVICE", "team"}},
         QStringLiteral("服务“team”的数据库服务器上的数据库“team”")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notebook);
        ScopedEnvironment cleared{{"PGHOST", {}},     {"PGHOSTADDR", {}}, {"PGPORT", {}},
                                  {"PGDATABASE", {}}, {"PGUSER", {}},     {"PGSERVICE", {}}};
        for (const auto& [name, value] : c.environment)
            qputenv(name, value);
        EXPECT_EQ(notebookName(QString::fromUtf8(c.notebook)), c.name);
    }
    EXPECT_EQ(notebookName(QStringLiteral("notebooks/team.mdb")),
              QStringLiteral("数据库文件“%1”").arg(QDir::current().filePath("notebooks/team.mdb")));
}

// Owner and mode of a path, as "uid:mode" (mode in octal).
QString ownerAndMode(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("missing");
    return QStringLiteral("%1:%2").arg(info.st_uid).arg(info.st_mode & 07777, 0, 8);
}

// $XDG_RUNTIME_DIR holds the lock only when it is the user's own folder, closed to everyone
// else; any other is left exactly as it was, and the lock goes to the private state folder.
TEST(LockFolder, TheRuntimeFolderOnlyWhenItIsTheUsersOwnAndNeverChanged) {
    const bool root = ::geteuid() == 0;
    const struct Case {
        const char* what;
        mode_t mode; // 0: no folder there
        bool othersFolder;
        bool used;
    } cases[] = {
        {"the user's own, 0700", 0700, false, true}, {"open to everyone", 0777, false, false},
        {"shared like /tmp", 01777, false, false},   {"readable by the group", 0750, false, false},
        {"another user's", 0700, true, false},       {"missing", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.othersFolder && !root)
            continue; // only root can give a folder to another user
        QTemporaryDir top, state;
        const QString runtime = top.filePath("runtime");
        if (c.mode) {
            ASSERT_TRUE(QDir().mkdir(runtime));
            ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), c.mode), 0);
            if (c.othersFolder) {
                ASSERT_EQ(::chown(QFile::encodeName(runtime).constData(), 65534, 65534), 0);
            }
        }
        const QString before = ownerAndMode(runtime);
        ScopedEnvironment env{{"XDG_RUNTIME_DIR", runtime}, {"XDG_STATE_HOME", state.path()}};
        const QString own = state.filePath("tandemry");
        EXPECT_EQ(lockFolder(), c.used ? runtime : own);
        const QString name =
            QStringLiteral("tandemry-folder-") + QUuid::createUuid().toString(QUuid::Id128);
        EXPECT_TRUE(acquireSingleInstanceLock(name));
        EXPECT_TRUE(QFile::exists((c.used ? runtime : own) + "/" + name + ".lock"));
        EXPECT_EQ(ownerAndMode(runtime), before) << "the folder was changed";
        if (!c.used) {
            EXPECT_EQ(ownerAndMode(own), QStringLiteral("%1:700").arg(::geteuid()));
            EXPECT_FALSE(QFile::exists(runtime + "/" + name + ".lock"));
        }
    }
}

// The lock stops only a second instance: whatever else keeps it from being taken, the program
// starts, and it never follows a link planted as the lock file.
TEST(LockFolder, OnlyAnotherInstanceKeepsTheProgramFromStarting) {
    QTemporaryDir runtime, state;
    ScopedEnvironment env{{"XDG_RUNTIME_DIR", runtime.path()}, {"XDG_STATE_HOME", state.path()}};
    const auto uniqueName = [] {
        return QStringLiteral("tandemry-lock-") + QUuid::createUuid().toString(QUuid::Id128);
    };

    // Another instance: the same lock file, held through another open file.
    const QString held = uniqueName();
    ASSERT_TRUE(acquireSingleInstanceLock(held));
    EXPECT_FALSE(acquireSingleInstanceLock(held));

    // A link in place of the lock file is not followed, and nothing is made where it points.
    const QString linked = uniqueName();
    const QString target = runtime.filePath("elsewhere");
    ASSERT_TRUE(QFile::link(target, runtime.filePath(linked + ".lock")));
    EXPECT_TRUE(acquireSingleInstanceLock(linked));
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(QFileInfo(runtime.filePath(linked + ".lock")).isSymLink());
    EXPECT_TRUE(acquireSingleInstanceLock(linked)) << "a second start is not refused either";

    // A shared runtime folder where another user's lock file of that name is held: not used.
    QTemporaryDir shared;
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
    const QString planted = uniqueName();
    const int fd = ::open(QFile::encodeName(shared.filePath(planted + ".lock")).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    {
        ScopedEnvironment sharedRuntime{{"XDG_RUNTIME_DIR", shared.path()}};
        EXPECT_TRUE(acquireSingleInstanceLock(planted));
    }
    ::close(fd);

    // No private folder to be had: the state folder lies below a file.
    QFile blocker(state.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScopedEnvironment nowhere{{"XDG_RUNTIME_DIR", QString()},
                              {"XDG_STATE_HOME", state.filePath("file")}};
    EXPECT_EQ(lockFolder(), QString());
    EXPECT_TRUE(acquireSingleInstanceLock(uniqueName()));
}

} // namespace
