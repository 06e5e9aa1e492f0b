#pragma once
// Message boxes. In test mode (ui/testing.h) they are recorded and answered from a queue instead of
// shown.
#include <QString>
#include <optional>

class QWidget;

namespace ui {

enum Buttons { MB_OK = 0, MB_OKCANCEL = 1, MB_YESNO = 4 };
enum IconKind {
    NoIcon = 0,
    IconError = 0x10,
    IconQuestion = 0x20,
    IconExclamation = 0x30,
    IconWarning = 0x30, // the same as IconExclamation
    IconInformation = 0x40
};

// The application's box: an OK button, the exclamation icon, the application's name as caption,
// owned by the active window.
int AfxMessageBox(const QString& text);
// A box with caption, buttons and icon, owned by `owner` (nullptr: owned by no window, so no window
// is blocked while it is open). Returns IDOK, IDCANCEL, IDYES or IDNO.
int MessageBox(QWidget* owner, const QString& text, const QString& caption, int buttons, int icon);
// A small modal box asking for a password (masked), with OK and Cancel; std::nullopt on Cancel.
std::optional<QString> PasswordBox(QWidget* owner, const QString& prompt, const QString& caption);

} // namespace ui
