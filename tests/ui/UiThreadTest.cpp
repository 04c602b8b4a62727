// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <thread>

#include "platform/kernel/MessageBox.h"
#include "platform/ui/App.h"
#include "platform/ui/UiThread.h"

namespace {

// Runs body on a new thread while the UI thread serves calls, until body has returned.
void RunOffUiThread(const std::function<void()>& body) {
    // Atomic because the worker writes it while the predicate below reads it on the UI thread.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        body();
        done = true;
    });
    // Joining at once would deadlock: a body that calls RunOnUiThreadAndWait blocks until this
    // thread runs the call, so calls are served here first. The 20000 bounds that wait.
    EXPECT_TRUE(ServeUiCallsUntil([&] { return done.load(); }, 20000));
    worker.join();
}

TEST(CrossThread, ClosedTargetsRefuseCallsWithoutRunningThem) {
    auto target = std::make_shared<UiTarget>();
    std::atomic<int> ran{0};
    RunOffUiThread([&] { EXPECT_TRUE(RunOnUiThreadAndWait([&] { ++ran; }, target)); });
    // One call has already run, so ran stands at 1 and a later call that slips through the closed
    // target would raise it.
    CloseUiTarget(target);
    RunOffUiThread([&] {
        EXPECT_FALSE(RunOnUiThreadAndWait([&] { ++ran; }, target));
        // A post reports nothing back, so its refusal shows only in ran staying at 1.
        PostToUiThread([&] { ++ran; }, target);
    });
    // Gives a call that was queued after all its chance to run before the count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(RunOnUiThreadAndWait([&] { ++ran; }, target));   // on the UI thread as well
    EXPECT_EQ(ran, 1);
}

TEST(CrossThread, PostedWorkRunsOnTheUiThreadInOrderWithoutTheSenderWaiting) {
    std::vector<int> seen;   // UI thread only
    // A plain bool is enough: the posted calls set it on the UI thread, which also reads it at the
    // end.
    bool offUiThread = false;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i)
            PostToUiThread([&seen, &offUiThread, i] {
                // The |= makes a single run on a wrong thread stick, whatever the later calls
                // find. i is captured by value because the loop has moved on by the time the call
                // runs.
                offUiThread |= !IsUiThread();
                seen.push_back(i);
            });
    });
    poster.join();   // the UI thread serves nothing meanwhile: posting never waits
    EXPECT_TRUE(ServeUiCallsUntil([&] { return seen.size() == 100; }, 20000));
    std::vector<int> expected(100);
    for (int i = 0; i < 100; ++i) expected[i] = i;
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(offUiThread);
}

TEST(CrossThread, WaitForSingleObjectServingRunsCallsWhileItWaits) {
    // Auto-reset matters here: the first successful wait consumes the signal, so the second wait
    // on the same event has to time out.
    HANDLE finished = CreateAutoResetEvent();
    ASSERT_NE(finished, nullptr);
    std::atomic<bool> ran{false};
    std::thread worker([&] {
        // The worker reaches SetEvent only after the UI thread has run the empty call. A wait that
        // served no calls would therefore end in a timeout, not in WAIT_OBJECT_0.
        ran = RunOnUiThreadAndWait([] {});
        SetEvent(finished);
    });
    EXPECT_EQ(WaitForSingleObjectServing(finished, 20000), WAIT_OBJECT_0);
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(WaitForSingleObjectServing(finished, 10), WAIT_TIMEOUT);
    CloseHandle(finished);
}

TEST(MessageBox, ShownOnTheUiThreadWithErrorIconAppNameAndOneButton) {
    InstallUiMessageBox();
    // Holds copies of the box's properties, since the checks run after the box has been closed.
    struct Seen {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString caption, text;
        qsizetype buttons = 0;
        bool onUiThread = false;
    } seen;
    // The worker is blocked inside AfxMessageBox until someone presses the button, so a timer on
    // the UI thread finds the box and clicks it.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box == nullptr || !box->isVisible()) continue;
            // Everything is read before the click, because the click closes the box.
            seen = {box->icon(), box->windowTitle(), box->text(), box->buttons().size(), IsUiThread()};
            box->buttons().front()->click();
        }
    });
    poll.start(5);
    RunOffUiThread([] {
        EXPECT_EQ(AfxMessageBox("No capture device\n\nThe program will be terminated", MB_ICONERROR), IDOK);
    });
    poll.stop();
    SetMessageBoxPresenter(nullptr);
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.caption.toStdString(), AfxGetAppName());
    EXPECT_EQ(seen.text.toStdString(), "No capture device\n\nThe program will be terminated");
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_TRUE(seen.onUiThread);
}

}  // namespace
