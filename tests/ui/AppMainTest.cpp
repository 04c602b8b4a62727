// SPDX-License-Identifier: GPL-3.0-or-later
// The layer's start-up: the program sees its arguments before any display is opened, Qt sees
// only the options the program hands it, the desktop file name reaches the Qt application, and the caret stops blinking
// when the window is left alone.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringList>
#include <QStyle>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/App.h"

namespace {

class ProbeApp : public CWinApp {
public:
    BOOL ParseCommandLine(int argc, char** argv, int* pExitCode) override
    {
        args.assign(argv, argv + argc);
        m_toolkitArgs = toolkitArgs;
        qtRunningAtParse = QCoreApplication::instance() != nullptr;
        if (refuse) {
            *pExitCode = 7;
            return FALSE;
        }
        return TRUE;
    }
    BOOL InitInstance() override
    {
        initRan = true;
        desktopFileName = QGuiApplication::desktopFileName().toStdString();
        qtArgs = QCoreApplication::arguments();
        rightToLeft = QGuiApplication::isRightToLeft();
        styleName = QApplication::style()->name().toStdString();
        dispatcher = QCoreApplication::eventDispatcher()->metaObject()->className();
        return FALSE;
    }
    int ExitInstance() override { return 5; }

    bool refuse = false;
    std::vector<std::string> toolkitArgs;
    std::vector<std::string> args;
    bool qtRunningAtParse = true;
    bool initRan = false;
    std::string desktopFileName;
    QStringList qtArgs;
    bool rightToLeft = false;
    std::string styleName;
    std::string dispatcher;
};

int RunMain(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return AfxWinMain(static_cast<int>(args.size()), argv.data());
}

TEST(AppMain, RefusedCommandLineEndsBeforeQtStarts)
{
    ProbeApp app;
    app.refuse = true;
    EXPECT_EQ(RunMain({"tapvox", "--version"}), 7);
    EXPECT_EQ(app.args, (std::vector<std::string>{"tapvox", "--version"}));
    EXPECT_FALSE(app.qtRunningAtParse);
    EXPECT_FALSE(app.initRan);
}

TEST(AppMain, QtSeesOnlyTheProgramsNameAndTheDesktopFileName)
{
    ProbeApp app;
    app.m_pszDesktopFileName = "org.example.Probe";
    EXPECT_EQ(RunMain({"tapvox", "-style", "take.mp3"}), 5);
    EXPECT_EQ(app.args, (std::vector<std::string>{"tapvox", "-style", "take.mp3"}));
    EXPECT_FALSE(app.qtRunningAtParse);
    ASSERT_TRUE(app.initRan);
    EXPECT_EQ(app.desktopFileName, "org.example.Probe");
    EXPECT_EQ(app.qtArgs, QStringList{QStringLiteral("tapvox")});
}

TEST(AppMain, QtTakesTheOptionsTheProgramHandsIt)
{
    ProbeApp app;
    app.toolkitArgs = {"-reverse", "-style", "fusion"};
    EXPECT_EQ(RunMain({"tapvox", "--", "-style"}), 5);
    ASSERT_TRUE(app.initRan);
    EXPECT_TRUE(app.rightToLeft);
    EXPECT_EQ(app.styleName, "fusion");
    EXPECT_EQ(app.qtArgs, QStringList{QStringLiteral("tapvox")}) << "Qt left an option unread";
}

// The UI thread runs on Qt's own event dispatcher, not glib's, whatever the environment says.
TEST(AppMain, RunsOnQtsOwnEventDispatcher)
{
    // Set but empty: Qt would take glib's.
    setenv("QT_NO_GLIB", "", 1);
    ProbeApp app;
    EXPECT_EQ(RunMain({"tapvox"}), 5);
    ASSERT_TRUE(app.initRan);
    EXPECT_EQ(app.dispatcher.find("Glib"), std::string::npos) << app.dispatcher;
}

// Runs the Qt event loop for ms milliseconds.
void Spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The caret's blink period at start, after the blink timeout with no input, right after a key
// press, and after a further timeout.
class CaretApp : public CWinApp {
public:
    BOOL InitInstance() override
    {
        QLineEdit edit;
        edit.show();
        atStart = QApplication::cursorFlashTime();
        Spin(m_nCaretBlinkMilliseconds * 3);
        afterTimeout = QApplication::cursorFlashTime();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(&edit, &key);
        afterKey = QApplication::cursorFlashTime();
        Spin(m_nCaretBlinkMilliseconds / 3);
        shortlyAfterKey = QApplication::cursorFlashTime();
        Spin(m_nCaretBlinkMilliseconds * 3);
        afterSecondTimeout = QApplication::cursorFlashTime();
        return FALSE;
    }

    int atStart = -1;
    int afterTimeout = -1;
    int afterKey = -1;
    int shortlyAfterKey = -1;
    int afterSecondTimeout = -1;
};

TEST(AppMain, CaretStopsBlinkingWithoutInputAndBlinksAgainOnAKey)
{
    CaretApp app;
    app.m_nCaretBlinkMilliseconds = 150;
    RunMain({"tapvox"});
    ASSERT_GT(app.atStart, 0);
    EXPECT_EQ(app.afterTimeout, 0);
    EXPECT_EQ(app.afterKey, app.atStart);
    EXPECT_EQ(app.shortlyAfterKey, app.atStart);
    EXPECT_EQ(app.afterSecondTimeout, 0);
}

}   // namespace
