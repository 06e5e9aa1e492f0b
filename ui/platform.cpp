#include "ui/platform.h"
#include "ui/testing.h"
#include "ui/testing_seams.h"
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <unistd.h>

namespace ui {

namespace {

QString withoutLeadingDots(QString extension) {
    while (extension.startsWith(QLatin1Char('.')))
        extension.remove(0, 1);
    return extension;
}

// What the file dialog makes of a name typed without an extension.
QString withDefaultExtension(const QString& path, const QString& defaultExtension) {
    const QString ext = withoutLeadingDots(defaultExtension);
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (ext.isEmpty() || !QFileInfo(absolute).suffix().isEmpty() ||
        absolute.endsWith(QLatin1Char('.')))
        return absolute;
    return absolute + QLatin1Char('.') + ext;
}

} // namespace

QStringList nameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString name = parts[i].trimmed();
        QString patterns = parts[i + 1].trimmed();
        if (name.isEmpty() && patterns.isEmpty())
            continue;
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the parentheses of the name.
        filters << (name.contains(QLatin1Char('('))
                        ? name
                        : name + QLatin1String(" (") + patterns + QLatin1Char(')'));
    }
    return filters;
}

// ---- file dialogs ---------------------------------------------------------------------------

namespace {

// Test mode: the file dialogs asked for so far, the names queued for the next ones and the hooks
// of the real dialogs a test drives.
struct SaveDialogSeam {
    std::vector<testing::SaveDialogRecord> asked;
    std::deque<QString> fileNames;
    std::deque<std::function<void(QFileDialog&)>> hooks;
};

SaveDialogSeam& saveDialogSeam() {
    static SaveDialogSeam seam;
    return seam;
}

} // namespace

namespace {

// In test mode, the scripted answer to a file dialog: a path (or nothing, for a cancel) when one
// is queued, else the hook that drives the real dialog, taken into `hook`.
std::optional<std::optional<QString>> scriptedFileName(const testing::SaveDialogRecord& asked,
                                                       std::function<void(QFileDialog&)>& hook) {
    if (!testing::enabled())
        return std::nullopt;
    SaveDialogSeam& seam = saveDialogSeam();
    seam.asked.push_back(asked);
    if (seam.hooks.empty()) {
        if (seam.fileNames.empty())
            return std::optional<QString>();
        const QString path = seam.fileNames.front();
        seam.fileNames.pop_front();
        if (path.isEmpty())
            return std::optional<QString>();
        return std::optional<QString>(path);
    }
    hook = std::move(seam.hooks.front());
    seam.hooks.pop_front();
    return std::nullopt;
}

std::optional<QString> runFileDialog(QFileDialog& dialog, const QString& filter,
                                     const QString& initialName,
                                     const std::function<void(QFileDialog&)>& hook) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QStringList filters = nameFilters(filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    dialog.setDirectory(QDir::current());
    if (!initialName.isEmpty())
        dialog.selectFile(initialName);
    if (hook)
        QTimer::singleShot(0, &dialog, [&dialog, &hook] { hook(dialog); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
}

} // namespace

std::optional<QString> SaveFileDialog(QWidget* owner, const QString& initialName,
                                      const QString& filter, const QString& defaultExtension,
                                      bool confirmOverwrite) {
    std::function<void(QFileDialog&)> hook;
    if (const auto scripted =
            scriptedFileName({initialName, filter, defaultExtension, confirmOverwrite}, hook)) {
        if (!*scripted)
            return std::nullopt;
        return withDefaultExtension(**scripted, defaultExtension);
    }

    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    // The dialog adds the extension itself, before it asks about replacing a file: its question
    // is then about the file that will be written.
    dialog.setDefaultSuffix(withoutLeadingDots(defaultExtension));
    return runFileDialog(dialog, filter, initialName, hook);
}

std::optional<QString> OpenFileDialog(QWidget* owner, const QString& filter) {
    std::function<void(QFileDialog&)> hook;
    if (const auto scripted = scriptedFileName({QString(), filter, QString(), false}, hook)) {
        if (!*scripted)
            return std::nullopt;
        return QFileInfo(**scripted).absoluteFilePath();
    }

    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return runFileDialog(dialog, filter, QString(), hook);
}

namespace testing {

void setNextFileName(const QString& path) {
    saveDialogSeam().fileNames.push_back(path);
}
const std::vector<SaveDialogRecord>& saveDialogs() {
    return saveDialogSeam().asked;
}
void onNextFileDialog(std::function<void(QFileDialog&)> hook) {
    saveDialogSeam().hooks.push_back(std::move(hook));
}
void detail::resetSaveDialogs() {
    saveDialogSeam() = SaveDialogSeam{};
}

} // namespace testing

// ---- opening addresses and files -----------------------------------------------------------

namespace {

// Test mode: what would have been opened.
struct OpenedSeam {
    QStringList urls;
    QStringList files;
};

OpenedSeam& openedSeam() {
    static OpenedSeam seam;
    return seam;
}

} // namespace

void OpenUrl(const QString& url) {
    if (testing::enabled()) {
        openedSeam().urls << url;
        return;
    }
    QDesktopServices::openUrl(QUrl::fromUserInput(url, QDir::currentPath(), QUrl::AssumeLocalFile));
}

bool OpenInTextEditor(const QString& fullPath) {
    if (testing::enabled()) {
        openedSeam().files << fullPath;
        return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(fullPath));
}

namespace testing {

const QStringList& openedUrls() {
    return openedSeam().urls;
}
const QStringList& openedFiles() {
    return openedSeam().files;
}
void detail::resetOpened() {
    openedSeam() = OpenedSeam{};
}

} // namespace testing

// ---- the process's end ---------------------------------------------------------------------

namespace {
// Test mode: how often the process would have ended.
int g_terminations = 0;
} // namespace

void TerminateProcess() {
    if (testing::enabled()) {
        ++g_terminations;
        return;
    }
    _exit(0);
}

namespace testing {

int terminations() {
    return g_terminations;
}
void detail::resetTerminations() {
    g_terminations = 0;
}

} // namespace testing

// ---- the clock -----------------------------------------------------------------------------

namespace {

// Test mode: the time the clock stands at, when a test fixed it.
std::optional<QDateTime>& fixedTime() {
    static std::optional<QDateTime> time;
    return time;
}

} // namespace

QDateTime CurrentLocalTime() {
    const std::optional<QDateTime>& fixed = fixedTime();
    if (testing::enabled() && fixed)
        return *fixed;
    return QDateTime::currentDateTime();
}

namespace testing {

void setFixedTime(const QDateTime& time) {
    fixedTime() = time;
}
void clearFixedTime() {
    fixedTime().reset();
}
void detail::resetClock() {
    clearFixedTime();
}

} // namespace testing

} // namespace ui
