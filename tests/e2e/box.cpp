// tandemry-e2e-box WINDOW TEXT: tells whether the message box WINDOW, shown by another program on
// this X display, is the application's box saying TEXT. It shows that box itself, with the
// message box code of the program, on the same display, and compares the two windows' pixels: the
// same code, fonts and display draw the same text the same way, and any other text differently.
// Exit code 0 when they are equal, 1 when they differ, 2 on a usage or display error.
//
// The caller keeps the pointer off both boxes, so that no button is drawn hovered.
#include "ui/message_box.h"
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

QImage grab(WId window) {
    return QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(
        QImage::Format_RGB32);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: tandemry-e2e-box WINDOW TEXT\n");
        return 2;
    }
    // The caption is the program's; without a window manager it is not drawn anyway.
    QApplication::setApplicationName(QStringLiteral("tandemry"));
    const WId window = static_cast<WId>(std::strtoull(argv[1], nullptr, 0));
    QImage shown = grab(window);
    if (shown.isNull()) {
        std::fprintf(stderr, "tandemry-e2e-box: no window %s\n", argv[1]);
        return 2;
    }

    // The own box goes to the screen's bottom right corner, clear of the centred boxes: a read of
    // a window gives whatever covers it. Once it is up and has the keyboard, the pixels of both
    // are compared until they match or a few seconds pass (either may still be drawing); then it
    // is closed.
    int result = 1;
    QImage own;
    QElapsedTimer since;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (!since.isValid()) {
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            box->move(screen.right() - box->width(), screen.bottom() - box->height());
            box->activateWindow();
            since.start();
            return;
        }
        if (QApplication::activeWindow() == box && since.elapsed() > 200) {
            own = grab(box->winId());
            shown = grab(window);
            if (own == shown)
                result = 0;
        }
        if (result == 0 || since.elapsed() > 5000)
            box->reject();
    });
    poll.start(50);
    ui::AfxMessageBox(QString::fromUtf8(argv[2]));
    if (result != 0)
        std::fprintf(stderr,
                     "tandemry-e2e-box: the box %s (%dx%d) differs from the box saying "
                     "\"%s\" (%dx%d)\n",
                     argv[1], shown.width(), shown.height(), argv[2], own.width(), own.height());
    return result;
}
