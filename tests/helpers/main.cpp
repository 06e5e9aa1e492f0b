// Runs the tests in-process with real Qt widgets on the offscreen platform.
#include "ui/testing.h"
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Not "tandemry": the single-instance lock of a real program started beside the tests is not
    // ours.
    QApplication::setApplicationName(QStringLiteral("tandemry-tests"));
    ui::testing::enable();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
