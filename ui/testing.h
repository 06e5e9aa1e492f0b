#pragma once
// Test mode: the seams through which a test drives the real dialogs. In test mode no message box,
// password box or file dialog is shown (unless a test asks for the real file dialog); each is
// recorded and answered from a queue. Opening an address or a file is recorded instead of done,
// the process's end is counted instead of carried out, and the clock can be fixed. Each seam keeps
// its state beside the code it stands in for (ui/message_box.cpp, ui/platform.cpp, ui/dialog.cpp).
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QDialog;
class QFileDialog;

namespace ui {
class Dialog;
}

namespace ui::testing {

void enable();
bool enabled();

// Message boxes. Answers are taken in order: IDOK, IDYES, IDNO, IDCANCEL. A box with no queued
// answer gets IDOK for MB_OK and IDNO / IDCANCEL otherwise.
void setNextAnswer(int answer);
// Answers for PasswordBox; std::nullopt is Cancel. Unscripted: Cancel.
void setNextPassword(std::optional<QString> password);
struct BoxRecord {
    QString text, caption;
    int buttons, icon;
    bool ownerless;
    QString kind; // "box" or "password"
};
const std::vector<BoxRecord>& boxes();
void clearBoxes();
// Called while a box is "open", after it is recorded and before it answers: lets a test let a
// timer tick inside a box.
void setBoxHook(std::function<void()> hook);
// Makes the next password box the real one, and runs `hook` inside its modal run once it is shown
// (passwords queued above wait for a later box). The hook must end the box (accept or reject).
void onNextPasswordBox(std::function<void(QDialog&)> hook);

// File dialogs (save and open): the next chosen path; an empty string means the user cancels.
// Unscripted: cancel.
void setNextFileName(const QString& path);
struct SaveDialogRecord {
    QString initialName, filter, defaultExtension;
    bool confirmOverwrite;
};
const std::vector<SaveDialogRecord>& saveDialogs();
// Makes the next file dialog the real one, and runs `hook` inside its modal run once it is shown
// (file names queued above wait for a later dialog). The hook drives the dialog's own widgets
// and must end it (accepting or cancelling), or the run goes on.
void onNextFileDialog(std::function<void(QFileDialog&)> hook);

const QStringList& openedUrls();
const QStringList& openedFiles();
// How often TerminateProcess was called.
int terminations();

void setFixedTime(const QDateTime& time);
void clearFixedTime();

// Runs `hook` inside the next Dialog::DoModal loop, once the dialog is shown (after its
// OnInitDialog). Hooks are queued. The hook drives the dialog and must end it (EndDialog, or a
// handler that does), or the modal run goes on.
void onNextModal(std::function<void(Dialog&)> hook);

// Clears every queue, record, hook and the fixed time (test mode stays as it is).
void reset();

} // namespace ui::testing
