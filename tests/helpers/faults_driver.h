#pragma once
// The program run in a child process and driven by commands, for the tests that need another
// process on the same file or a process that can be killed.
//
// The child is this test program started again with kDriveVariable set to an application name. It
// never reaches the tests: a global test environment runs the program's own start-up
// (CTandemryApp::InitInstance: the single-instance lock under that name, the connection to
// Book_library.mdb in the working directory, the login dialog), logs in as kUser and serves the
// workspace. It reads one command a line on standard input, runs it through the real widgets and
// answers "ack<TAB>" followed by the texts of the message boxes shown meanwhile, joined by "|".
// The answer is written only once the handler has returned, so a change that was answered is one
// the program has reported as done. When the single-instance lock is refused it answers "ended".
//
// Commands (fields separated by tabs):
//   add NUMBER NAME              adds a person
//   rename NUMBER NAME           selects the person, changes its name
//   delete NUMBER                selects the person, deletes it (answering Yes)
//   info NUMBER TITLE CONTENT    selects the person, adds basic information
//   formula NUMBER TEXT          selects the person, types the formula key by key
//   percentage NUMBER            selects the person, clicks the percentage check box
//   quit                         ends the workspace and the program in order
#include "app/app.h"
#include "helpers/support.h"
#include "helpers/workspace_fixture.h"
#include "login/login_dialog.h"
#include "login/password.h"
#include "ui/dialog.h"
#include "ui/testing.h"
#include "workspace/detail_dialog.h"
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <cstdio>
#include <gtest/gtest.h>
#include <iostream>
#include <string>

namespace driver {

inline constexpr const char* kDriveVariable = "TANDEMRY_TEST_DRIVE";
inline const QString kUser = QStringLiteral("tester");
inline const QString kPassword = QStringLiteral("secret");

// The user and the parameter row a first start would have made.
inline void prepareDatabase(const support::TempDatabase& db) {
    db.exec(QStringLiteral("INSERT INTO Users_table VALUES ('%1', '%2')")
                .arg(kUser, EncodePassword(kPassword)));
    db.exec("INSERT INTO parameter_talbe VALUES "
            "('0','无','基本信息','优点','缺点','无','0','Hollowick')");
}

// ---- the child ---------------------------------------------------------------------------------

inline void answer(const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

inline int rowOf(ui::ListView* list, int column, const QString& text) {
    for (int row = 0; row < list->GetItemCount(); ++row) {
        if (list->GetItemText(row, column) == text)
            return row;
    }
    return -1;
}

// Selects a person by clicking its row; false when it is not listed.
inline bool select(CDetailDlg& ws, const QString& number) {
    const int row = rowOf(ws.personList(), 1, number);
    if (row < 0)
        return false;
    support::clickRow(ws.personList(), row);
    return true;
}

// Runs one command; false for "quit".
inline bool runCommand(CDetailDlg& ws, const QStringList& f) {
    const QString verb = f.value(0);
    const bool needsPerson = verb != QLatin1String("add") && verb != QLatin1String("quit");
    if (needsPerson && !select(ws, f.value(1))) {
        answer(QStringLiteral("ack\t!not listed: ") + f.value(1));
        return true;
    }
    if (verb == QLatin1String("add")) {
        support::typeInto(ws, idc::Number, f.value(1));
        support::typeInto(ws, idc::Name, f.value(2));
        support::clickButton(ws, idc::AddPerson);
    } else if (verb == QLatin1String("rename")) {
        support::typeInto(ws, idc::Name, f.value(2));
        support::clickButton(ws, idc::ModifyPerson);
    } else if (verb == QLatin1String("delete")) {
        ui::testing::setNextAnswer(ui::IDYES);
        support::doubleClickRow(ws.personList(), rowOf(ws.personList(), 1, f.value(1)));
    } else if (verb == QLatin1String("info")) {
        support::typeInto(ws, idc::Title, f.value(2));
        support::typeInto(ws, idc::Content, f.value(3));
        support::clickButton(ws, idc::AddBasicInfo);
    } else if (verb == QLatin1String("formula")) {
        support::typeInto(ws, idc::Formula, f.value(2));
    } else if (verb == QLatin1String("percentage")) {
        support::clickCheckBox(ws, idc::ShowPercentage);
    } else if (verb == QLatin1String("quit")) {
        return false;
    } else {
        answer(QStringLiteral("ack\t!unknown command: ") + verb);
        return true;
    }
    answer(QStringLiteral("ack\t") + support::takeBoxes());
    return true;
}

inline void serveWorkspace(CDetailDlg& ws) {
    support::takeBoxes();
    answer(QStringLiteral("ready"));
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!runCommand(ws, QString::fromStdString(line).split(QLatin1Char('\t'))))
            break;
    }
    ws.EndDialog(ui::IDOK);
}

// The program's start-up under the given application name, driven as described above.
inline int runDrivenProgram(const QString& applicationName) {
    QCoreApplication::setApplicationName(applicationName);
    ui::testing::reset();
    bool loggedIn = false;
    ui::testing::onNextModal([&loggedIn](ui::Dialog& login) {
        ui::testing::onNextModal([&loggedIn](ui::Dialog& ws) {
            loggedIn = true;
            serveWorkspace(static_cast<CDetailDlg&>(ws));
        });
        login.SetDlgItemText(idc::UserName, kUser);
        login.SetDlgItemText(idc::Password, kPassword);
        QTest::mouseClick(login.button(idc::Login), Qt::LeftButton);
        login.EndDialog(ui::IDOK);
    });
    CTandemryApp theApp;
    theApp.InitInstance();
    if (!loggedIn)
        answer(QStringLiteral("ended\t") + support::takeBoxes());
    return theApp.ExitInstance();
}

// Takes over the process when it was started as a driven program.
class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet(kDriveVariable))
            return;
        const int code = runDrivenProgram(qEnvironmentVariable(kDriveVariable));
        std::fflush(stdout);
        std::_Exit(code);
    }
};
inline ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new Environment);

// ---- the parent --------------------------------------------------------------------------------

// A driven program on the database in `folder`, with its lock files in `lockFolder`.
class Program {
public:
    Program(const QString& folder, const QString& lockFolder, const QString& name) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kDriveVariable), name);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), lockFolder);
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(folder);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setReadChannel(QProcess::StandardOutput);
    }
    ~Program() { kill(); }

    // Starts the program; its first answer: "ready" once the workspace is up, or "ended...".
    QString start() {
        m_process.start(QCoreApplication::applicationFilePath(), {});
        if (!m_process.waitForStarted(kWaitMs))
            return QStringLiteral("!not started");
        return nextAnswer();
    }
    // Sends a command and returns its answer (the box texts after "ack\t").
    QString command(const QString& line) {
        send(line);
        const QString reply = nextAnswer();
        return reply.startsWith(QLatin1String("ack\t")) ? reply.mid(4)
                                                        : QStringLiteral("!") + reply;
    }
    void send(const QString& line) {
        m_process.write((line + QLatin1Char('\n')).toUtf8());
        m_process.waitForBytesWritten(kWaitMs);
    }
    // Ends the program in order; true when it exited normally.
    bool quit() {
        send(QStringLiteral("quit"));
        m_process.closeWriteChannel();
        return m_process.waitForFinished(kWaitMs) &&
               m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    void kill() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill(); // SIGKILL
            m_process.waitForFinished(kWaitMs);
        }
    }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    // A guard against a hung child, not a measure of speed.
    static constexpr int kWaitMs = 120000;
    QProcess m_process;

    // The next line the program answered with, skipping the test framework's own output.
    QString nextAnswer() {
        for (;;) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
                if (line == QLatin1String("ready") || line.startsWith(QLatin1String("ack\t")) ||
                    line.startsWith(QLatin1String("ended")))
                    return line;
            }
            if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(kWaitMs))
                return QStringLiteral("!no answer; stderr: ") + errors();
        }
    }
};

} // namespace driver
