// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM, SIGINT and SIGHUP reach the UI thread as calls, once each, and only while wanted.
#include "app/ShutdownSignals.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void (*HandlerOf(int signo))(int)
{
    struct sigaction sa {};
    sigaction(signo, nullptr, &sa);
    return sa.sa_handler;
}

TEST(ShutdownSignals, EachSignalBecomesOneCallOnTheUiThread)
{
    const std::thread::id uiThread = std::this_thread::get_id();
    std::vector<int> received;   // UI thread only
    bool offUiThread = false;
    const UiTargetRef target = std::make_shared<UiTarget>();
    {
        const CShutdownSignals watcher(
            [&](int signo) {
                offUiThread = offUiThread || std::this_thread::get_id() != uiThread;
                received.push_back(signo);
            },
            target);
        ASSERT_TRUE(watcher.IsInstalled());
        for (int signo : {SIGTERM, SIGINT, SIGHUP})
            kill(getpid(), signo);
        EXPECT_TRUE(ServeUiCallsUntil([&] { return received.size() >= 3; }, 10000));
        // Pending signals are delivered in no promised order: each must come exactly once.
        std::vector<int> sorted = received;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> expected{SIGTERM, SIGINT, SIGHUP};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected);
        EXPECT_FALSE(offUiThread);

        // Once the window is gone, signals are still caught but call nobody.
        CloseUiTarget(target);
        kill(getpid(), SIGTERM);
        ServeUiCallsUntil([] { return false; }, 100);
        EXPECT_EQ(received.size(), 3u);
    }
    for (int signo : {SIGTERM, SIGINT, SIGHUP})
        EXPECT_EQ(HandlerOf(signo), SIG_DFL) << "disposition of " << signo << " not restored";
}

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
