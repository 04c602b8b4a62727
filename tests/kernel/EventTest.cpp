// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/kernel/Event.h"
#include "platform/kernel/KernelObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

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

// The device thread's way to set an event: it either sets it, waking the waiter, or tells that it
// could not because another thread holds the kernel's lock, and then sets nothing.
TEST(EventThreaded, TrySetEventSetsOrRefusesWithoutWaiting)
{
    CEvent event;
    {
        std::unique_lock held(KernelMutex());
        bool set = true;
        std::thread device([&] { set = TrySetEvent(event) != FALSE; });
        device.join();
        EXPECT_FALSE(set) << "set while another thread held the kernel's lock";
    }
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "a refused set left the event set";

    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        // The waiter holds the lock for moments only, so a set soon goes through.
        while (TrySetEvent(event) == FALSE)
            std::this_thread::yield();
    });
    EXPECT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0);
    setter.join();
    EXPECT_FALSE(TrySetEvent(nullptr));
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
