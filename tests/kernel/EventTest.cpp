// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/kernel/Event.h"
#include "platform/kernel/Thread.h"
#include "tests/support/ThreadFreezer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Runs an action when leaving the scope, a failed assertion included.
class Finally {
public:
    explicit Finally(std::function<void()> action) : m_action(std::move(action)) {}
    ~Finally() { m_action(); }
    Finally(const Finally&) = delete;
    Finally& operator=(const Finally&) = delete;

private:
    std::function<void()> m_action;
};

}   // namespace

TEST(Event, StartsUnsetAndResetsWhenTaken)
{
    CEvent event;
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    event.SetEvent();
    event.SetEvent();   // setting a set event keeps it set once
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    event.SetEvent();
    event.ResetEvent();
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
}

TEST(Event, LowestSetIndexWinsAndOnlyItIsTaken)
{
    CEvent events[MAXIMUM_WAIT_OBJECTS];
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < MAXIMUM_WAIT_OBJECTS; ++i)
        handles[i] = events[i];
    for (DWORD i : {16u, 3u, 9u})
        SetEvent(handles[i]);
    for (DWORD expected : {3u, 9u, 16u})
        EXPECT_EQ(MsgWaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, handles, FALSE, 0, QS_ALLEVENTS),
                  WAIT_OBJECT_0 + expected);
    EXPECT_EQ(MsgWaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, handles, FALSE, 0, QS_ALLEVENTS),
              WAIT_TIMEOUT);
}

TEST(Event, RefusesBadArguments)
{
    CEvent events[MAXIMUM_WAIT_OBJECTS + 1];
    HANDLE handles[MAXIMUM_WAIT_OBJECTS + 1];
    for (DWORD i = 0; i <= MAXIMUM_WAIT_OBJECTS; ++i) {
        handles[i] = events[i];
        SetEvent(handles[i]);
    }
    EXPECT_EQ(MsgWaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, handles, FALSE, 0, 0),
              WAIT_FAILED);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, handles, FALSE, 0, 0), WAIT_FAILED);
    EXPECT_EQ(MsgWaitForMultipleObjects(2, handles, TRUE, 0, 0), WAIT_FAILED);
    HANDLE withNull[2] = {handles[0], nullptr};
    EXPECT_EQ(MsgWaitForMultipleObjects(2, withNull, FALSE, 0, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(handles[0], 0), WAIT_OBJECT_0) << "a refused wait took an event";
    EXPECT_EQ(SetEvent(nullptr), FALSE);
}

TEST(Event, TimeoutWaitsAtLeastItsTime)
{
    CEvent event;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 60), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);
}

TEST(EventThreaded, WaiterWakesWhenAnotherThreadSets)
{
    CEvent first;
    CEvent second;
    HANDLE handles[2] = {first, second};
    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        second.SetEvent();
    });
    EXPECT_EQ(MsgWaitForMultipleObjects(2, handles, FALSE, INFINITE, QS_ALLEVENTS),
              WAIT_OBJECT_0 + 1);
    setter.join();
}

// A device thread sets events, and the capture engine resets them and resumes threads, while any
// other thread may be stopped anywhere at all (preempted, starved, held by a debugger): none of
// these may wait for such a thread, as they would if they took a lock it holds. So a thread that
// calls into the kernel all the time is frozen at random moments, and each time a set, a reset, a
// suspension with its resume and a thread's end must go through while it is held.
TEST(EventThreaded, SignallingNeverWaitsForAThreadStoppedInsideTheKernel)
{
    CEvent own;
    CEvent shared;
    CEvent ping;
    std::atomic<bool> quit{false};
    struct Sleeper {
        CEvent* shared;
        std::atomic<bool>* quit;
    } sleeperArgs{&shared, &quit};
    CWinThreadRef sleeper = AfxBeginThread([](LPVOID p) -> UINT {
        auto* args = static_cast<Sleeper*>(p);
        while (!args->quit->load())
            WaitForSingleObject(*args->shared, 1);
        return 0;
    }, &sleeperArgs);
    ASSERT_TRUE(sleeper);
    // Sets ping all the time, so that the busy thread's waits on it sleep for moments only.
    std::thread pinger([&] {
        while (!quit.load()) {
            ping.SetEvent();
            std::this_thread::sleep_for(50us);
        }
    });
    std::atomic<unsigned> laps{0};   // written by the busy thread, read by the test
    std::thread busy([&] {
        HANDLE handles[2] = {own, shared};
        DWORD code = 0;
        for (unsigned i = 0; !quit.load(); i = laps.fetch_add(1) + 1) {
            own.SetEvent();
            MsgWaitForMultipleObjects(2, handles, FALSE, 0, 0);
            shared.SetEvent();
            shared.ResetEvent();
            if (i % 16 == 0)
                WaitForSingleObject(ping, 100);
            SuspendThread(sleeper->m_hThread);
            ResumeThread(sleeper->m_hThread);
            GetExitCodeThread(sleeper->m_hThread, &code);
        }
    });
    Finally stop([&] {
        quit.store(true);
        busy.join();
        pinger.join();
        WaitForSingleObject(sleeper->m_hThread, INFINITE);
    });

    // Past its start-up, where it may hold the locks that creating a thread takes.
    while (laps.load() < 100)
        std::this_thread::yield();
    ThreadFreezer freezer(busy.native_handle());
    std::minstd_rand random(18);
    CEvent target;
    for (int round = 0; round < 200; ++round) {
        std::atomic<bool> go{false};
        CWinThreadRef ending = AfxBeginThread([](LPVOID p) -> UINT {
            while (!static_cast<std::atomic<bool>*>(p)->load())
                std::this_thread::yield();
            return 5;
        }, &go);
        ASSERT_TRUE(ending);
        Finally end([&] {
            go.store(true);
            WaitForSingleObject(ending->m_hThread, INFINITE);
        });
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
        ASSERT_TRUE(freezer.Freeze(5000)) << "round " << round;
        std::atomic<bool> done{false};
        std::thread device([&] {
            target.SetEvent();
            target.ResetEvent();
            target.SetEvent();
            SuspendThread(sleeper->m_hThread);
            ResumeThread(sleeper->m_hThread);
            go.store(true);
            if (WaitForSingleObject(ending->m_hThread, INFINITE) == WAIT_OBJECT_0 &&
                WaitForSingleObject(target, 0) == WAIT_OBJECT_0)
                done.store(true);
        });
        for (int i = 0; i < 400 && !done.load(); ++i)
            std::this_thread::sleep_for(5ms);
        const bool finished = done.load();
        freezer.Thaw();
        device.join();
        ASSERT_TRUE(finished) << "round " << round
                              << ": waited for a thread stopped inside the kernel";
    }
}

TEST(EventThreaded, EverySetIsSeenByOneConsumer)
{
    // A producer that waits for each hand-over to be taken: no set may be lost or taken twice.
    CEvent item;
    CEvent taken;
    constexpr int kRounds = 2000;
    int received = 0;
    std::thread consumer([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (WaitForSingleObject(item, 5000) != WAIT_OBJECT_0)
                return;
            ++received;
            taken.SetEvent();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        item.SetEvent();
        ASSERT_EQ(WaitForSingleObject(taken, 5000), WAIT_OBJECT_0) << "round " << i;
    }
    consumer.join();
    EXPECT_EQ(received, kRounds);
}

TEST(EventThreaded, WaitersSharingAnEventTakeEachSetOnce)
{
    // Several threads block on one event, some with waits that keep timing out, so they join and
    // leave its list of waiters all the time: no set may be lost, taken twice or wake no one.
    CEvent shared;
    CEvent quit;
    CEvent taken;
    CEvent gone;
    constexpr int kConsumers = 4;
    constexpr int kRounds = 1000;
    std::atomic<int> received{0};
    std::vector<std::thread> consumers;
    for (int c = 0; c < kConsumers; ++c) {
        consumers.emplace_back([&, c] {
            HANDLE handles[2] = {shared, quit};
            const DWORD timeout = c % 2 == 0 ? INFINITE : 1;
            for (;;) {
                const DWORD r = MsgWaitForMultipleObjects(2, handles, FALSE, timeout, 0);
                if (r == WAIT_OBJECT_0) {
                    received.fetch_add(1);
                    taken.SetEvent();
                } else if (r != WAIT_TIMEOUT) {
                    gone.SetEvent();
                    return;
                }
            }
        });
    }
    for (int i = 0; i < kRounds; ++i) {
        shared.SetEvent();
        ASSERT_EQ(WaitForSingleObject(taken, 5000), WAIT_OBJECT_0) << "round " << i;
    }
    // Each quit ends one consumer, whichever takes it.
    for (int c = 0; c < kConsumers; ++c) {
        quit.SetEvent();
        EXPECT_EQ(WaitForSingleObject(gone, 5000), WAIT_OBJECT_0) << "consumer " << c;
    }
    for (auto& consumer : consumers)
        consumer.join();
    EXPECT_EQ(received.load(), kRounds);
}
