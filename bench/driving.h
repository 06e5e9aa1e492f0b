#pragma once
// Driving the program's real dialogs as the user does, for the benchmarks that time them: a click
// on a button or on a row of a list, the workspace shown, the login timed until the workspace is on
// the screen, and the overview opened from the workspace.
#include "login/login_dialog.h"
#include "overview/overview_dialog.h"
#include "overview/score_chart.h"
#include "probe.h"
#include "res/resources.h"
#include "roster/roster_dialog.h"
#include "ui/testing.h"
#include "workspace/detail_dialog.h"
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

namespace bench {

inline void click(ui::Dialog& dialog, int id) {
    QTest::mouseClick(dialog.GetDlgItem(id), Qt::LeftButton);
}

// Where a click lands on `row`, scrolled into view first (the scrolling is not the click's cost).
inline QPoint rowPoint(ui::ListView* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    list->scrollToItem(item);
    return list->visualItemRect(item).intersected(list->viewport()->rect()).center();
}

inline void clickRow(ui::ListView* list, int row, QPoint at) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    if (list->GetFirstSelectedItem() != row)
        throw std::runtime_error("the click missed the row");
}

// The benchmark user's workspace on `session`, made and shown as the login makes it, without its
// modal run (the caller drives it and ends it by destroying it).
inline std::unique_ptr<CDetailDlg> showWorkspace(NotebookSession& session) {
    session.strUserName = benchUser();
    auto workspace = std::make_unique<CDetailDlg>(session);
    workspace->OnInitDialog();
    workspace->show();
    if (!waitExposed(workspace.get()))
        throw std::runtime_error("the workspace was not shown");
    return workspace;
}

// The overview window the workspace's button opened, or nullptr.
inline COverviewDlg* openedOverview(CDetailDlg& workspace) {
    for (QDialog* dialog : workspace.findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        if (auto* overview = dynamic_cast<COverviewDlg*>(dialog))
            return overview;
    }
    return nullptr;
}

// Closes the workspace's overview window and lets it go, so that the next click on the button
// makes the window anew, as the first click of a session does.
inline void closeOverview(CDetailDlg& workspace) {
    delete openedOverview(workspace);
    QCoreApplication::processEvents();
}

// Clicks the workspace's overview button and waits until the window is filled: shown with its
// rows, and the events that draw its chart processed. The window, or nullptr when none was shown
// or its chart was not drawn.
inline COverviewDlg* openOverview(CDetailDlg& workspace) {
    click(workspace, idc::Overview);
    COverviewDlg* overview = openedOverview(workspace);
    if (!overview || !waitExposed(overview))
        return nullptr;
    // A sort or a query draws the chart from an event it posts, and the chart's change posts
    // its repaint: the window is filled when both are done.
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
    return overview->chart()->summary().isEmpty() ? nullptr : overview;
}

// Clicks the workspace's import button with the roster at `path` chosen in the file dialog, and
// imports it as the import dialog proposes once that dialog shows (a roster without problems asks
// nothing); returns once the workspace lists its persons again and has said what was added. The
// persons imported, or -1 when the import failed.
inline qsizetype importRoster(CDetailDlg& workspace, const QString& path) {
    ui::testing::setNextFileName(path);
    qsizetype imported = -1;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* roster = dynamic_cast<CRosterDlg*>(QApplication::activeModalWidget());
        if (!roster)
            return;
        poll.stop();
        roster->OnImport();
        if (roster->result() == QDialog::Accepted)
            imported = roster->counts().persons;
        else
            roster->reject();
    });
    poll.start();
    click(workspace, idc::ImportRoster);
    return imported;
}

struct LoginRun {
    std::chrono::steady_clock::duration took{}; // from the click until the workspace was shown
    bool shown = false;
    int listed = 0; // the persons the workspace listed
};

// Logs the benchmark user in on the login dialog (shown) and times the click on the login button
// until the workspace is on the screen with its person list. `whenShown` runs at that moment,
// inside the workspace's modal run; the workspace is then ended with OK, and the login dialog
// offers the login again.
inline LoginRun timeLogin(CLoginDlg& login, const std::function<void()>& whenShown = {}) {
    using Clock = std::chrono::steady_clock;
    login.SetDlgItemText(idc::UserName, benchUser());
    login.SetDlgItemText(idc::Password, benchPassword());
    LoginRun run;
    Clock::time_point shown;
    ui::testing::onNextModal([&](ui::Dialog& dlg) {
        run.shown = waitExposed(&dlg);
        shown = Clock::now();
        if (whenShown)
            whenShown();
        run.listed = static_cast<CDetailDlg&>(dlg).personList()->GetItemCount();
        dlg.EndDialog(ui::IDOK);
    });
    const auto start = Clock::now();
    click(login, idc::Login);
    run.took = shown - start;
    return run;
}

} // namespace bench
