// tandemry-icons OUTDIR: writes icon 130 as OUTDIR/<n>x<n>/apps/tandemry.png in the sizes of the
// hicolor icon theme, for installing.
#include "res/resources.h"
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>

// Renders one icon at each size in turn and stops at the first failure with exit code 1, leaving
// the sizes already written in place.
int main(int argc, char** argv) {
    // The platform plugin is chosen when QGuiApplication is constructed, so this must come first;
    // it lets pixmaps work without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tandemry-icons OUTDIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QIcon icon = res::icon130();
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = out.filePath(QStringLiteral("%1x%1/apps").arg(size));
        const QString file = folder + QStringLiteral("/tandemry.png");
        // QIcon may return a pixmap smaller than asked: a 48-pixel square one is enlarged here to
        // 256x256.
        const QImage image = icon.pixmap(size, size)
                                 .toImage()
                                 .scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (!QDir().mkpath(folder) || !image.save(file)) {
            std::fprintf(stderr, "tandemry-icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
