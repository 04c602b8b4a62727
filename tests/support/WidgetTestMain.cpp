// SPDX-License-Identifier: GPL-3.0-or-later
// The main of the widget tests: Qt's offscreen platform unless the test's environment names one
// (test discovery runs the binary without that environment), and one QApplication for all. It
// ends as the program's main does: a take left finishing in a stalled file system must not meet
// the static destructors.
#include "platform/kernel/Process.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return EndOfMain(RUN_ALL_TESTS());
}
