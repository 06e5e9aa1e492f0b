#include "ui/server_wait.h"
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

namespace ui {
namespace {
// The process has one screen and one user: the wait is the application's, as its cursor is.
bool waiting = false;
bool busyCursor = false;
bool repainting = false; // inside processEvents: a nested call must not repaint again
} // namespace

void WhileWaitingForServer(int elapsedMs) {
    if (elapsedMs < 0) {
        if (busyCursor)
            QGuiApplication::restoreOverrideCursor();
        busyCursor = waiting = false;
        return;
    }
    waiting = true;
    if (repainting || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (elapsedMs >= kBusyAfterMs && !busyCursor) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        busyCursor = true;
    }
    repainting = true;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::ExcludeSocketNotifiers);
    repainting = false;
}

bool IsWaitingForServer() {
    return waiting;
}

} // namespace ui
