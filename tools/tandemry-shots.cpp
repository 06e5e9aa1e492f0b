// tandemry-shots OUTDIR: renders the dialogs 100, 102 and 129, built from their templates, to
// OUTDIR/dialog-<id>.png, for looking at the layout without a desktop.
#include "res/resources.h"
#include "ui/dialog.h"
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>

int main(int argc, char** argv) {
    // Must come before QApplication, whose constructor picks the platform plugin. A value already
    // in the environment wins, so the dialogs can also be drawn on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Counted after QApplication has removed the options Qt knows, so -style and its value are not
    // taken for OUTDIR.
    if (argc != 2) {
        std::fprintf(stderr, "usage: tandemry-shots OUTDIR\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "tandemry-shots: cannot create folder %s\n", argv[1]);
        return 1;
    }
    int failures = 0;
    for (const int id : {res::IDD_ABOUTBOX, res::IDD_LOGIN, res::IDD_WORKSPACE}) {
        ui::Dialog dialog(res::dialog(id));
        dialog.SetIcon(res::icon130());
        dialog.show();
        // Runs the pending show and layout events, so that the grab finds the dialog laid out.
        QApplication::processEvents();
        const QString file = QDir(outDir).filePath(QStringLiteral("dialog-%1.png").arg(id));
        // A failed save does not stop the remaining dialogs; it only turns the exit code to 1.
        if (!dialog.grab().save(file)) {
            std::fprintf(stderr, "tandemry-shots: cannot write %s\n", qPrintable(file));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(file));
        }
        dialog.hide();
    }
    return failures == 0 ? 0 : 1;
}
