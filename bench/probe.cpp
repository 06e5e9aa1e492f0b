// tandemry-bench-probe MODE: a process of its own, so that the benchmarks can measure a start-up
// and the peak memory of a whole process. In the notebook's folder:
//   minimal  a Qt program that shows one empty dialog, the floor of any start-up;
//   text     the same dialog with one line of Chinese text, which needs the fonts loaded first;
//   login    the program's own start-up up to the login dialog shown;
//   session  a whole session: log in, select a person, add a strength, compute the formula,
//            export the person, run the query, and leave.
// Each writes kShownByte to its standard output when its first dialog is shown, then ends.
#include "probe.h"
#include "app/app.h"
#include "app/single_instance.h"
#include "login/login_dialog.h"
#include "ui/testing.h"
#include "workspace/detail_dialog.h"
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void reportShown() {
    const char byte = bench::kShownByte;
    if (::write(STDOUT_FILENO, &byte, 1) != 1)
        std::perror("tandemry-bench-probe");
}

// Ends the probe, reporting its peak resident set first.
int finish(int code) {
    const std::string kib = std::to_string(bench::peakKiB());
    if (::write(STDOUT_FILENO, kib.data(), kib.size()) != static_cast<ssize_t>(kib.size()))
        std::perror("tandemry-bench-probe");
    return code;
}

void type(ui::Dialog& dialog, int id, const QString& text) {
    dialog.SetDlgItemText(id, text);
}

void click(ui::Dialog& dialog, int id) {
    QTest::mouseClick(dialog.GetDlgItem(id), Qt::LeftButton);
}

// Drives the workspace through the operations the benchmarks time, once each.
void driveWorkspace(ui::Dialog& dialog) {
    auto& dlg = static_cast<CDetailDlg&>(dialog);
    ui::ListView* persons = dlg.personList();
    QTreeWidgetItem* item = persons->topLevelItem(persons->GetItemCount() / 2);
    persons->scrollToItem(item);
    QTest::mouseClick(
        persons->viewport(), Qt::LeftButton, {},
        persons->visualItemRect(item).intersected(persons->viewport()->rect()).center());
    type(dlg, idc::StrengthContent, QStringLiteral("会议记录清楚"));
    type(dlg, idc::StrengthScore, QStringLiteral("7"));
    click(dlg, idc::AddStrength);
    type(dlg, idc::Formula, bench::benchFormula());
    click(dlg, idc::Compute);
    ui::testing::setNextFileName(QDir::current().filePath(QStringLiteral("session-export.txt")));
    click(dlg, idc::Export);
    type(dlg, idc::Query, bench::benchQuery());
    click(dlg, idc::RunQuery);
    dlg.EndDialog(ui::IDOK);
}

} // namespace

int main(int argc, char** argv) {
    const char* mode = argc == 2 ? argv[1] : "";
    const bool minimal = std::strcmp(mode, "minimal") == 0, text = std::strcmp(mode, "text") == 0;
    if (!minimal && !text && std::strcmp(mode, "login") != 0 && std::strcmp(mode, "session") != 0) {
        std::fprintf(stderr, "usage: tandemry-bench-probe minimal|text|login|session\n");
        return 2;
    }
    // The program's start as its main() makes it: its own runtime folder before the toolkit
    // starts, Qt's translations once it has.
    const bool program = !minimal && !text;
    if (program)
        useOwnRuntimeFolder();
    QApplication app(argc, argv);
    if (program)
        installQtTranslations();
    if (!program) {
        QDialog dialog;
        if (text)
            new QLabel(QStringLiteral("用户名"), &dialog);
        dialog.show();
        if (!bench::waitExposed(&dialog))
            return 1;
        reportShown();
        return finish(0);
    }
    QApplication::setApplicationName(
        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    ui::testing::enable();
    const bool session = std::strcmp(mode, "session") == 0;
    ui::testing::onNextModal([session](ui::Dialog& login) {
        if (!bench::waitExposed(&login))
            std::exit(1);
        reportShown();
        if (session) {
            type(login, idc::UserName, bench::benchUser());
            type(login, idc::Password, bench::benchPassword());
            ui::testing::onNextModal(driveWorkspace);
            click(login, idc::Login);
        }
        login.EndDialog(ui::IDOK);
    });
    CTandemryApp theApp;
    theApp.InitInstance();
    return finish(theApp.ExitInstance());
}
