#pragma once
// What the benchmarks share with the program they start in a process of its own: the modes of
// tandemry-bench-probe, the wait for a window to be shown, and the one user and password of the
// generated notebooks.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QWidget>
#include <QWindow>
#include <fstream>
#include <string>

namespace bench {

// The probe writes this byte to its standard output at the moment its dialog is shown, and when it
// ends its own peak resident set in KiB, in decimal. (The peak the parent learns from wait4 would
// also count the parent's own memory, which a child started by posix_spawn shares until exec.)
inline constexpr char kShownByte = '!';

// This process's peak resident set so far, in KiB (0 when the system does not say).
inline long peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

// This process's resident set now, in KiB (0 when the system does not say).
inline long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

// Waits until `widget`'s window is exposed; false after 5 s. The events are processed without a
// pause: QTest::qWaitForWindowExposed sleeps 10 ms whenever the window is not exposed at once,
// and that sleep would be timed with the start-up or the login.
inline bool waitExposed(QWidget* widget) {
    const QDeadlineTimer deadline(5000);
    for (;;) {
        if (const QWindow* window = widget->windowHandle(); window && window->isExposed())
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

inline QString benchUser() {
    return QStringLiteral("用户03");
}
inline QString benchPassword() {
    return QStringLiteral("pw");
}
// The query the benchmarks run: the initials of names such as 张三 in lower case.
inline QString benchQuery() {
    return QStringLiteral("zs");
}
inline QString benchFormula() {
    return QStringLiteral("(${F1}-${F2})/(${H3}+${H4}+1)+${H2}");
}
// The overview's formula: every placeholder, the person count ${H1} among them.
inline QString benchOverviewFormula() {
    return QStringLiteral("(${F1}-${F2})/(${H3}+1)+${H2}*0.5-${H4}/${H1}");
}

} // namespace bench
