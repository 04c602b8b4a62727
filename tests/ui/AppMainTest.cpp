// The layer's start-up: the program sees its arguments before any display is opened, Qt sees
// none of them, and the desktop file name reaches the Qt application.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/App.h"

namespace {

class ProbeApp : public CWinApp {
public:
    BOOL ParseCommandLine(int argc, char** argv, int* pExitCode) override
    {
        args.assign(argv, argv + argc);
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
        return FALSE;
    }
    int ExitInstance() override { return 5; }

    bool refuse = false;
    std::vector<std::string> args;
    bool qtRunningAtParse = true;
    bool initRan = false;
    std::string desktopFileName;
    QStringList qtArgs;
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

}   // namespace
