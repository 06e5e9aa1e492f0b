#pragma once
// The system services the dialogs use. In test mode (ui/testing.h) each is recorded or scripted.
#include <QDateTime>
#include <QString>
#include <optional>

class QWidget;

namespace ui {

// Asks for a file name to save to. `filter` is given in the form "TXT Files (*.txt)|*.txt||".
// Returns the full path chosen, with ".<defaultExtension>" appended when the name has no
// extension; std::nullopt when the user cancels. The working directory is not changed.
std::optional<QString> SaveFileDialog(QWidget* owner, const QString& initialName,
                                      const QString& filter, const QString& defaultExtension,
                                      bool confirmOverwrite);

// Asks for an existing file to read, in the same dialog and filter form as SaveFileDialog.
// Returns its full path; std::nullopt when the user cancels.
std::optional<QString> OpenFileDialog(QWidget* owner, const QString& filter);

// "TXT Files (*.txt)|*.txt||" -> {"TXT Files (*.txt)"}.
QStringList nameFilters(const QString& filter);

// Opens an address with the desktop's default handler; failures are silent.
void OpenUrl(const QString& url);

// Opens a file, by its full path, in the desktop's default text editor (no shell involved).
// False when nothing could be started.
bool OpenInTextEditor(const QString& fullPath);

// Ends the process at once (no clean-up). In test mode it is counted and returns, so callers
// return right after calling it.
void TerminateProcess();

// Local date and time; the fixed time in test mode when one is set.
QDateTime CurrentLocalTime();

} // namespace ui
