// SPDX-License-Identifier: GPL-3.0-or-later
// Lost wake-ups: hand-overs whose every wait is INFINITE, so that a wake-up the kernel layer loses
// leaves a thread asleep for good. A watchdog turns that into a failure within seconds and then
// sets everything until the threads can be joined.
#include "platform/kernel/Event.h"
#include "platform/kernel/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr auto kWatchdog = 5s;

// A set of an event left set wakes no one: unsticking resets it first.
void Kick(CEvent& event)
{
    event.ResetEvent();
    event.SetEvent();
}

// Busy for about n short steps, without a system call.
void Spin(unsigned n)
{
    std::atomic<unsigned> i{0};
    while (i.fetch_add(1, std::memory_order_relaxed) < n) {
    }
}

// Polls finished on the steady clock, not through the layer under test. False when it did not
// come within kWatchdog; unstick then runs every millisecond until it has. A thread that even
// that cannot wake (it slept without marking what it waits for) cannot be joined: the process
// then ends failed, saying so.
bool FinishesWithin(const std::function<bool()>& finished, const std::function<void()>& unstick)
{
    const auto deadline = std::chrono::steady_clock::now() + kWatchdog;
    while (!finished()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            const auto giveUp = std::chrono::steady_clock::now() + 2s;
            while (!finished()) {
                if (std::chrono::steady_clock::now() >= giveUp) {
                    std::fprintf(stderr, "%s: a wake-up was lost for good; the thread that "
                                 "missed it cannot be woken or joined\n",
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
                    std::fflush(stderr);
                    std::_Exit(1);
                }
                unstick();
                std::this_thread::sleep_for(1ms);
            }
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// 17 producers each hand the consumer its own event and wait for the consumer's answer before the
// next; the consumer waits for any of the 17. Optionally a third party suspends and resumes the
// consumer at random moments meanwhile, as Pause does to the capture thread.
struct HandOver {
    static constexpr DWORD kProducers = MAXIMUM_WAIT_OBJECTS;
    static constexpr int kRounds = 1000;

    CEvent items[kProducers];
    CEvent answers[kProducers];
    HANDLE handles[kProducers];
    std::atomic<int> received[kProducers] = {};   // written by the consumer, read by the test
    std::atomic<int> producersDone{0};
    std::atomic<bool> quit{false};                // set by the watchdog's unsticking
    std::atomic<int> wrongResults{0};

    HandOver()
    {
        for (DWORD i = 0; i < kProducers; ++i)
            handles[i] = items[i];
    }

    static UINT Consume(LPVOID p)
    {
        auto* h = static_cast<HandOver*>(p);
        for (int n = 0; n < static_cast<int>(kProducers) * kRounds && !h->quit.load(); ++n) {
            const DWORD r = MsgWaitForMultipleObjects(kProducers, h->handles, FALSE, INFINITE, 0);
            if (r >= kProducers) {
                h->wrongResults.fetch_add(1);
                continue;
            }
            h->received[r].fetch_add(1);
            h->answers[r].SetEvent();
        }
        return 0;
    }

    struct Producer {
        HandOver* h;
        DWORD k;
    };
    static UINT Produce(LPVOID p)
    {
        const auto [h, k] = *static_cast<Producer*>(p);
        for (int round = 0; round < kRounds && !h->quit.load(); ++round) {
            h->items[k].SetEvent();
            WaitForSingleObject(h->answers[k], INFINITE);
        }
        h->producersDone.fetch_add(1);
        return 0;
    }

    void Unstick(const CWinThreadRef& consumer)
    {
        quit.store(true);
        for (DWORD i = 0; i < kProducers; ++i) {
            Kick(items[i]);
            Kick(answers[i]);
        }
        while (consumer->ResumeThread() > 1) {
        }
        consumer->SuspendThread();
        consumer->ResumeThread();
    }

    std::string Counts() const
    {
        std::string text;
        for (DWORD i = 0; i < kProducers; ++i)
            text += " " + std::to_string(received[i].load());
        return text;
    }
};

void RunHandOver(bool bSuspender)
{
    auto h = std::make_unique<HandOver>();
    CWinThreadRef consumer = AfxBeginThread(HandOver::Consume, h.get());
    ASSERT_TRUE(consumer);
    // Threads of the layer, each with a wake slot of its own, so that no other thread's wake-up
    // covers for one lost.
    HandOver::Producer args[HandOver::kProducers];
    std::vector<CWinThreadRef> producers;
    for (DWORD k = 0; k < HandOver::kProducers; ++k) {
        args[k] = {h.get(), k};
        producers.push_back(AfxBeginThread(HandOver::Produce, &args[k]));
        ASSERT_TRUE(producers.back());
    }
    std::atomic<bool> suspenderQuit{false};
    std::thread suspender;
    if (bSuspender) {
        suspender = std::thread([&] {
            std::minstd_rand random(22);
            while (!suspenderQuit.load()) {
                consumer->SuspendThread();
                if (random() % 4 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(random() % 50));
                consumer->ResumeThread();
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 100));
            }
        });
    }
    const bool finished = FinishesWithin(
        [&] {
            return h->producersDone.load() == static_cast<int>(HandOver::kProducers) &&
                   WaitForSingleObject(consumer->m_hThread, 0) == WAIT_OBJECT_0;
        },
        [&] {
            suspenderQuit.store(true);
            h->Unstick(consumer);
        });
    suspenderQuit.store(true);
    if (suspender.joinable())
        suspender.join();
    producers.clear();
    EXPECT_TRUE(finished) << "a wake-up was lost; hand-overs taken per producer:" << h->Counts();
    EXPECT_EQ(h->wrongResults.load(), 0);
    for (DWORD k = 0; k < HandOver::kProducers && finished; ++k)
        EXPECT_EQ(h->received[k].load(), HandOver::kRounds) << "producer " << k;
}

}   // namespace

TEST(WakeUpThreaded, SeventeenProducersHandOverWithInfiniteWaits)
{
    RunHandOver(false);
}

TEST(WakeUpThreaded, SeventeenProducersHandOverToAConsumerSuspendedAtRandom)
{
    RunHandOver(true);
}

// A setter that spins until the waiter has taken the last set and then sets again after a
// random few hundred nanoseconds lands its sets everywhere along the waiter's way back into its
// wait: between its look at the events, its marking and its going to sleep. The waiter waits for
// 17 events, the one set first; the other 16 are reset all the time by another thread, so that
// its look at them takes long, as on a busy machine.
TEST(WakeUpThreaded, SetsLandingAnywhereOnTheWayIntoAWait)
{
    struct Waiter {
        CEvent events[MAXIMUM_WAIT_OBJECTS];
        HANDLE handles[MAXIMUM_WAIT_OBJECTS];
        std::atomic<int> passed{0};
        std::atomic<bool> quit{false};
    } w;
    for (DWORD i = 0; i < MAXIMUM_WAIT_OBJECTS; ++i)
        w.handles[i] = w.events[i];
    CEvent& item = w.events[0];
    CWinThreadRef thread = AfxBeginThread([](LPVOID p) -> UINT {
        auto* waiter = static_cast<Waiter*>(p);
        while (!waiter->quit.load()) {
            if (MsgWaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, waiter->handles, FALSE, INFINITE,
                                          0) == WAIT_OBJECT_0)
                waiter->passed.fetch_add(1);
        }
        return 0;
    }, &w);
    ASSERT_TRUE(thread);
    constexpr int kRounds = 50000;
    std::atomic<bool> setterQuit{false};
    std::thread noise([&] {
        while (!setterQuit.load())
            for (DWORD i = 1; i < MAXIMUM_WAIT_OBJECTS; ++i)
                w.events[i].ResetEvent();
    });
    std::thread setter([&] {
        std::minstd_rand random(3);
        for (int round = 0; round < kRounds && !setterQuit.load(); ++round) {
            while (w.passed.load() < round && !setterQuit.load()) {
            }
            Spin(static_cast<unsigned>(random() % 400));
            item.SetEvent();
        }
    });
    // Once unsticking began, one more pass shows the waiter awake again.
    int stuckAt = -1;
    const bool finished = FinishesWithin(
        [&] {
            const int passed = w.passed.load();
            return passed >= kRounds || (stuckAt >= 0 && passed > stuckAt);
        },
        [&] {
            if (stuckAt < 0)
                stuckAt = w.passed.load();
            setterQuit.store(true);
            Kick(item);
        });
    setterQuit.store(true);
    setter.join();
    noise.join();
    w.quit.store(true);
    Kick(item);
    EXPECT_TRUE(FinishesWithin(
        [&] { return WaitForSingleObject(thread->m_hThread, 0) == WAIT_OBJECT_0; },
        [&] { Kick(item); }));
    EXPECT_TRUE(finished) << "a set was lost after " << w.passed.load() << " of " << kRounds;
}

// Each round the waiter is suspended around a set, in either order and at varied distances: the
// set must neither pass the suspension nor be lost to it, and the resume must let the waiter go.
TEST(WakeUpThreaded, SuspendSetResumeRounds)
{
    struct Waiter {
        CEvent go;
        std::atomic<int> passed{0};
        std::atomic<bool> quit{false};
    } w;
    CWinThreadRef thread = AfxBeginThread([](LPVOID p) -> UINT {
        auto* waiter = static_cast<Waiter*>(p);
        while (!waiter->quit.load()) {
            if (WaitForSingleObject(waiter->go, INFINITE) == WAIT_OBJECT_0 && !waiter->quit.load())
                waiter->passed.fetch_add(1);
        }
        return 0;
    }, &w);
    ASSERT_TRUE(thread);
    constexpr int kRounds = 300;
    std::minstd_rand random(7);
    int heldRounds = 0;
    int round = 0;
    bool finished = true;
    for (; round < kRounds && finished; ++round) {
        const bool bSetFirst = round % 2 == 1;
        if (bSetFirst) {
            w.go.SetEvent();
            Spin(static_cast<unsigned>(random() % 2000));
            thread->SuspendThread();
        } else {
            thread->SuspendThread();
            Spin(static_cast<unsigned>(random() % 2000));
            w.go.SetEvent();
        }
        // Suspended before the set: the waiter must not pass while held.
        if (!bSetFirst) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
            if (w.passed.load() != round)
                break;
            ++heldRounds;
        }
        thread->ResumeThread();
        finished = FinishesWithin([&] { return w.passed.load() == round + 1; },
                                  [&] {
                                      Kick(w.go);
                                      thread->SuspendThread();
                                      thread->ResumeThread();
                                  });
    }
    w.quit.store(true);
    w.go.SetEvent();
    const bool ended = FinishesWithin(
        [&] { return WaitForSingleObject(thread->m_hThread, 0) == WAIT_OBJECT_0; },
        [&] {
            Kick(w.go);
            thread->SuspendThread();
            thread->ResumeThread();
        });
    EXPECT_TRUE(finished) << "round " << round - 1 << ": the set or the resume was lost";
    EXPECT_EQ(heldRounds, kRounds / 2) << "a suspended waiter passed its wait";
    EXPECT_TRUE(ended);
}

// Waiters of their own wake slots all block on one event with INFINITE waits: every waiter must be
// woken by the sets it is due, the last to come to the event as much as the first.
TEST(WakeUpThreaded, WaitersSharingAnEventWithInfiniteWaits)
{
    struct Shared {
        CEvent item;
        CEvent quit;
        CEvent taken;
        std::atomic<int> received{0};
        std::atomic<int> gone{0};
    } s;
    constexpr int kWaiters = 6;
    constexpr int kRounds = 600;
    std::vector<CWinThreadRef> waiters;
    for (int c = 0; c < kWaiters; ++c) {
        waiters.push_back(AfxBeginThread([](LPVOID p) -> UINT {
            auto* shared = static_cast<Shared*>(p);
            HANDLE handles[2] = {shared->item, shared->quit};
            for (;;) {
                const DWORD r = MsgWaitForMultipleObjects(2, handles, FALSE, INFINITE, 0);
                if (r != WAIT_OBJECT_0) {
                    shared->gone.fetch_add(1);
                    return 0;
                }
                shared->received.fetch_add(1);
                shared->taken.SetEvent();
            }
        }, &s));
        ASSERT_TRUE(waiters.back());
    }
    // The sets come while all waiters block, so every one of them must be among those woken.
    std::atomic<int> sent{0};
    std::thread producer([&] {
        for (int i = 0; i < kRounds; ++i) {
            s.item.SetEvent();
            WaitForSingleObject(s.taken, INFINITE);
            sent.fetch_add(1);
        }
    });
    const bool handedOver = FinishesWithin([&] { return sent.load() == kRounds; },
                                           [&] {
                                               Kick(s.item);
                                               Kick(s.taken);
                                           });
    producer.join();
    // Each quit ends one waiter, whichever takes it, and only once all have blocked on it.
    int nQuits = 0;
    const bool quitAll = FinishesWithin(
        [&] {
            if (nQuits == s.gone.load() && nQuits < kWaiters) {
                s.quit.SetEvent();
                ++nQuits;
            }
            return s.gone.load() == kWaiters;
        },
        [&] { Kick(s.quit); });
    for (auto& waiter : waiters)
        WaitForSingleObject(waiter->m_hThread, INFINITE);
    EXPECT_TRUE(handedOver) << "a set woke no waiter; " << s.received.load() << " taken";
    EXPECT_TRUE(quitAll) << "a waiter never woke for its quit; " << s.gone.load() << " ended";
    EXPECT_EQ(s.received.load(), kRounds);
}
