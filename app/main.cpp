#include "app/app.h"
#include "app/command_line.h"
#include "app/single_instance.h"
#include "ui/message_box.h"
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char** argv) {
    const CommandLine commandLine = parseCommandLine(argc, argv);
    // A screen someone looks at; an offscreen platform is a display nobody sees.
    const bool onScreen =
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const bool haveDisplay = onScreen || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (commandLine.action != CommandLine::Run) {
        const int code = answerOnTerminal(commandLine);
        // Started without a terminal, nobody would read the refusal on standard error: on a
        // screen, it is shown there too.
        if (commandLine.action == CommandLine::Refuse && commandLine.errorsInWindow && onScreen) {
            int toolkitArgc = 1;
            QApplication app(toolkitArgc, argv);
            installQtTranslations();
            QApplication::setApplicationName(
                QFileInfo(QCoreApplication::applicationFilePath()).fileName());
            ui::AfxMessageBox(refusalText(commandLine));
        }
        return code;
    }
    // Without a display the toolkit would only fail with its own error; say what to do instead.
    if (!haveDisplay) {
        std::fputs(noDisplayMessage().toUtf8().constData(), stderr);
        return 1;
    }
    // Before the toolkit starts, which looks for its runtime folder then.
    useOwnRuntimeFolder();
    // The toolkit sees the program's name only: it would take a notebook such as "-style" (named
    // after "--") as one of its own options.
    int toolkitArgc = 1;
    QApplication app(toolkitArgc, argv);
    installQtTranslations();
    // The application name, which titles message boxes and names the single-instance lock, is
    // the executable's whole file name (a program's name here has no extension), so a renamed
    // copy, "tandemry.bak" too, runs beside the original.
    QApplication::setApplicationName(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    CTandemryApp theApp;
    theApp.m_notebook = QFile::decodeName(commandLine.notebook.c_str());
    theApp.InitInstance();
    return theApp.ExitInstance();
}
