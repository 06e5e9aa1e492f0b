#include "ui/platform.h"
#include "ui/testing_state.h"
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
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

std::optional<QString> SaveFileDialog(QWidget* owner, const QString& initialName,
                                      const QString& filter, const QString& defaultExtension,
                                      bool confirmOverwrite) {
    std::function<void(QFileDialog&)> hook;
    if (testing::enabled()) {
        auto& s = testing::detail::state();
        s.saveDialogs.push_back({initialName, filter, defaultExtension, confirmOverwrite});
        if (s.fileDialogHooks.empty()) {
            if (s.fileNames.empty())
                return std::nullopt;
            const QString path = s.fileNames.front();
            s.fileNames.pop_front();
            if (path.isEmpty())
                return std::nullopt;
            return withDefaultExtension(path, defaultExtension);
        }
        hook = std::move(s.fileDialogHooks.front());
        s.fileDialogHooks.pop_front();
    }

    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    // The dialog adds the extension itself, before it asks about replacing a file: its question
    // is then about the file that will be written.
    dialog.setDefaultSuffix(withoutLeadingDots(defaultExtension));
    const QStringList filters = nameFilters(filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    dialog.setDirectory(QDir::current());
    dialog.selectFile(initialName);
    if (hook)
        QTimer::singleShot(0, &dialog, [&dialog, &hook] { hook(dialog); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
}

void OpenUrl(const QString& url) {
    if (testing::enabled()) {
        testing::detail::state().openedUrls << url;
        return;
    }
    QDesktopServices::openUrl(QUrl::fromUserInput(url, QDir::currentPath(), QUrl::AssumeLocalFile));
}

bool OpenInTextEditor(const QString& fullPath) {
    if (testing::enabled()) {
        testing::detail::state().openedFiles << fullPath;
        return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(fullPath));
}

void TerminateProcess() {
    if (testing::enabled()) {
        ++testing::detail::state().terminations;
        return;
    }
    _exit(0);
}

QDateTime CurrentLocalTime() {
    const auto& fixed = testing::detail::state().fixedTime;
    if (testing::enabled() && fixed)
        return *fixed;
    return QDateTime::currentDateTime();
}

} // namespace ui
