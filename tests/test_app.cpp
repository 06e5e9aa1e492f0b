// Start-up and the single-instance guard, in-process and with the real executable.
#include "app/app.h"
#include "app/single_instance.h"
#include "support.h"
#include "ui/message_box.h"
#include "ui/testing.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Runs a test from another working directory, under an application name of its own.
class StartUpTest : public ::testing::Test {
protected:
    QString previousDir = QDir::currentPath();
    QString previousName = QCoreApplication::applicationName();
    QTemporaryDir folder;

    void SetUp() override {
        ui::testing::reset();
        QCoreApplication::setApplicationName(QStringLiteral("tandemry-start-") +
                                             QUuid::createUuid().toString(QUuid::Id128));
        QDir::setCurrent(folder.path());
    }
    void TearDown() override {
        theApp.ExitInstance();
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
        EXPECT_FALSE(theApp.m_pConnection);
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

TEST_F(RealProgramTest, WithoutADisplayItSaysHowToRunIt) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work.path());
    p.start(QStringLiteral(TANDEMRY_EXE), {});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardError().contains("xvfb-run"));
}

// --help, --version and a command line the program does not understand are answered on the
// terminal before anything starts: with or without a display, no lock file appears and the notebook
// in the working folder stays as it was. With a display a started program would keep running.
TEST(CommandLineTest, AnsweredOnTheTerminalWithoutStarting) {
    struct Case {
        QStringList arguments;
        int exitCode;
        QByteArray outBegins;   // empty: nothing on standard output
        QByteArray errContains; // empty: nothing on standard error
    } cases[] = {
        {{"--help"}, 0, "用法：tandemry [选项]\n", {}},
        {{"-h"}, 0, "用法：tandemry [选项]\n", {}},
        {{"--version"}, 0, "tandemry " TANDEMRY_VERSION "\n", {}},
        {{"--", "--version"}, 2, {}, "“--version”"},
        {{"--bogus"}, 2, {}, "“--bogus”"},
        {{"-x", "--help"}, 2, {}, "“-x”"},
        {{"Book_library.mdb"}, 2, {}, "“Book_library.mdb”"},
    };
    const char* const noDisplay[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    for (const bool display : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(
                (c.arguments.join(' ') + (display ? " offscreen" : " no display")).toStdString());
            support::TempDatabase notebook;
            QFile file(notebook.file());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray before = file.readAll();
            file.close();
            QTemporaryDir runtime, state;

            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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
            if (c.outBegins.isEmpty())
                EXPECT_TRUE(out.isEmpty()) << out.toStdString();
            else
                EXPECT_TRUE(out.startsWith(c.outBegins)) << out.toStdString();
            if (c.errContains.isEmpty()) {
                EXPECT_TRUE(err.isEmpty()) << err.toStdString();
            } else {
                EXPECT_TRUE(err.contains(c.errContains)) << err.toStdString();
                EXPECT_TRUE(err.contains("tandemry --help")) << err.toStdString();
            }
            EXPECT_TRUE(QDir(runtime.path()).isEmpty()) << "a lock file was made";
            EXPECT_TRUE(QDir(state.path()).isEmpty()) << "a lock folder was made";
            EXPECT_EQ(QDir(notebook.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                      QStringList{"Book_library.mdb"});
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), before) << "the notebook changed";
        }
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

} // namespace
