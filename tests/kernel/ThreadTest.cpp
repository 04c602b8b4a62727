// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/kernel/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Starts threads through AfxBeginThread and checks their exit codes, handle lifetime and suspend
// counts. Most tests follow one path: start, steer the thread through an event or its suspend
// count, wait on m_hThread with a limit of 5000 ms, then read the exit code. Data handed to a
// thread lives on the test's stack, so the thread has to be done with it before the test returns.
UINT ReturnParam(LPVOID param)
{
    // The pointer itself carries the exit code and is never dereferenced: 42 cast to LPVOID ends
    // the thread with 42, null with 0.
    return AfxEndThread(static_cast<UINT>(reinterpret_cast<std::uintptr_t>(param)), TRUE);
}

// One set of go lets one wait through, so PassGateTwice needs two sets to end. The count is atomic
// because the test polls it while the thread runs.
struct Gate {
    CEvent go;
    std::atomic<int> passed{0};
};

// Waits for the gate twice and records each pass.
UINT PassGateTwice(LPVOID param)
{
    auto* gate = static_cast<Gate*>(param);
    for (int i = 0; i < 2; ++i) {
        if (WaitForSingleObject(gate->go, INFINITE) != WAIT_OBJECT_0)
            return AfxEndThread(2, TRUE);
        // Comes before the count, so a thread suspended around its wait is held here and passed
        // stays unchanged.
        AfxSuspensionPoint();
        ++gate->passed;
    }
    return AfxEndThread(0, TRUE);
}

DWORD ExitCodeOf(const CWinThreadRef& thread)
{
    DWORD code = 0;
    // EXPECT and not ASSERT, since a fatal assertion can only be used in a function returning
    // void.
    EXPECT_TRUE(GetExitCodeThread(thread->m_hThread, &code));
    return code;
}

}   // namespace

TEST(Thread, ExitCodeAndEndedHandleStaysSignalled)
{
    CWinThreadRef thread = AfxBeginThread(ReturnParam, reinterpret_cast<LPVOID>(std::uintptr_t{42}));
    ASSERT_TRUE(thread);
    ASSERT_EQ(WaitForSingleObject(thread->m_hThread, 5000), WAIT_OBJECT_0);
    // The first wait must not use up the signal: an ended thread's handle satisfies every later
    // wait too.
    EXPECT_EQ(WaitForSingleObject(thread->m_hThread, 0), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCodeOf(thread), 42u);
}

TEST(Thread, StillActiveWhileRunning)
{
    Gate gate;
    CWinThreadRef thread = AfxBeginThread(PassGateTwice, &gate);
    ASSERT_TRUE(thread);
    EXPECT_EQ(WaitForSingleObject(thread->m_hThread, 30), WAIT_TIMEOUT);
    EXPECT_EQ(ExitCodeOf(thread), STILL_ACTIVE);
    gate.go.SetEvent();
    // The first pass has to be seen before the second set. Two sets in a row could merge into one
    // signal and leave the thread in its second wait.
    while (gate.passed < 1)
        std::this_thread::yield();
    gate.go.SetEvent();
    ASSERT_EQ(WaitForSingleObject(thread->m_hThread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCodeOf(thread), 0u);
}

TEST(Thread, HandleOutlivesTheThreadForItsHolder)
{
    // The thread drops its share at its end; the holder's object and handle must stay usable.
    CWinThreadRef thread = AfxBeginThread(ReturnParam, nullptr);
    ASSERT_TRUE(thread);
    ASSERT_EQ(WaitForSingleObject(thread->m_hThread, 5000), WAIT_OBJECT_0);
    // Leaves the thread time to drop its share after the handle is signalled; until then use_count
    // could still be 2.
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(thread.use_count(), 1);
    EXPECT_EQ(ExitCodeOf(thread), 0u);
    // The suspend count still works on an ended thread: it goes from 0 to 1 and back, and each
    // call returns the value before it.
    EXPECT_EQ(thread->SuspendThread(), 0u);
    EXPECT_EQ(thread->ResumeThread(), 1u);
}

TEST(Thread, DroppedRefLetsTheThreadFinish)
{
    std::atomic<bool> ran{false};
    AfxBeginThread([](LPVOID p) -> UINT {
        std::this_thread::sleep_for(20ms);
        static_cast<std::atomic<bool>*>(p)->store(true);
        return 0;
    }, &ran).reset();
    // With no reference left to wait on, the flag is polled, for about 2.5 seconds at least (500
    // times 5 ms) before giving up.
    for (int i = 0; i < 500 && !ran; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(ran);
}

TEST(Thread, SuspendedThreadDoesNotPassItsWaitUntilResumed)
{
    Gate gate;
    CWinThreadRef thread = AfxBeginThread(PassGateTwice, &gate);
    ASSERT_TRUE(thread);
    // Both calls return the count before the change: 0 and 1 going up, 2 and 1 coming down. Only
    // the resume that returns 1 lets the thread run.
    EXPECT_EQ(thread->SuspendThread(), 0u);
    EXPECT_EQ(thread->SuspendThread(), 1u);
    gate.go.SetEvent();
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(gate.passed, 0);
    EXPECT_EQ(thread->ResumeThread(), 2u);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(gate.passed, 0) << "still suspended once";
    EXPECT_EQ(thread->ResumeThread(), 1u);
    while (gate.passed < 1)
        std::this_thread::yield();
    EXPECT_EQ(WaitForSingleObject(gate.go, 0), WAIT_TIMEOUT) << "the thread took the event";
    gate.go.SetEvent();
    ASSERT_EQ(WaitForSingleObject(thread->m_hThread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(gate.passed, 2);
}

TEST(Thread, SuspendedWaitDoesNotTimeOut)
{
    struct Timed {
        CEvent never;
        std::atomic<DWORD> result{0};
    } timed;
    CWinThreadRef thread = AfxBeginThread([](LPVOID p) -> UINT {
        auto* t = static_cast<Timed*>(p);
        t->result = WaitForSingleObject(t->never, 20);
        return 0;
    }, &timed);
    ASSERT_TRUE(thread);
    thread->SuspendThread();
    // 80 ms is well past the thread's 20 ms timeout, yet it must still be active; the timeout is
    // reported only after the resume.
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(ExitCodeOf(thread), STILL_ACTIVE);
    thread->ResumeThread();
    ASSERT_EQ(WaitForSingleObject(thread->m_hThread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(timed.result, WAIT_TIMEOUT);
}

TEST(Thread, CreatedSuspendedStartsOnResume)
{
    std::atomic<bool> ran{false};
    CWinThreadRef thread = AfxBeginThread([](LPVOID p) -> UINT {
        static_cast<std::atomic<bool>*>(p)->store(true);
        return 7;
    }, &ran, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_TRUE(thread);
    EXPECT_EQ(WaitForSingleObject(thread->m_hThread, 40), WAIT_TIMEOUT);
    EXPECT_FALSE(ran);
    // CREATE_SUSPENDED starts the count at 1, so a single resume is enough to start the thread.
    EXPECT_EQ(thread->ResumeThread(), 1u);
    ASSERT_EQ(WaitForSingleObject(thread->m_hThread, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(ExitCodeOf(thread), 7u);
}

TEST(Thread, CallsOnNonThreadHandlesFail)
{
    CEvent event;
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeThread(event, &code));
    // All bits set is the failure result, which cannot be mistaken for a previous suspend count.
    EXPECT_EQ(SuspendThread(event), 0xFFFFFFFFu);
    EXPECT_EQ(ResumeThread(nullptr), 0xFFFFFFFFu);
    AfxSuspensionPoint();   // a thread not made here is never held
}
