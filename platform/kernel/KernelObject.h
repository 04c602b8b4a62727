// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Internal to the kernel layer: the objects behind HANDLE and how waiting threads sleep.
//
// There is no lock. An object's state is one atomic word: whether it is signalled and which wake
// slots are marked in it. A thread about to sleep in a wait takes one of kWakeSlots wake slots (its
// own while it runs, or one shared with others), marks that slot in each object it waits on and
// sleeps on the slot's futex word; whoever signals an object learns the marks from the same atomic
// step that sets it, then bumps the word of every slot marked and wakes the slot's sleepers,
// touching the object no more (a waiter may take and delete it at once). Marks are never cleared:
// a mark left by a thread that has moved on costs at most a spurious wake-up of the slot's next
// owner. Waiters re-check what they wait for after every wake-up.
#include "platform/kernel/Thread.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <thread>

struct KernelObject {
    enum class Kind { Event, Thread };
    explicit KernelObject(Kind k) : kind(k) {}

    // kSignalled: an event set until taken, a thread that has ended. Bit i below it: wake slot i
    // has slept on this object.
    static constexpr std::uint64_t kSignalled = std::uint64_t{1} << 63;
    static constexpr int kWakeSlots = 63;

    const Kind kind;
    // Signalled by setters and the thread's end, taken and reset by any thread, marked by waiters.
    std::atomic<std::uint64_t> state{0};
    ThreadState* thread = nullptr;   // Kind::Thread: the thread this handle stands for
};

// Sets object's state to signalled and wakes the threads sleeping on it.
void Signal(KernelObject& object);

// Sleeps while word holds expected, until woken or, with a deadline (CLOCK_MONOTONIC), until then.
// May return early; the caller re-checks.
void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected,
               const timespec* deadline);
void FutexWakeAll(std::atomic<std::uint32_t>& word);

struct ThreadState {
    ThreadState() { handle.thread = this; }

    KernelObject handle{KernelObject::Kind::Thread};
    // Written by Suspend/ResumeThread, read by the thread's waits; the futex word a suspended
    // thread sleeps on.
    std::atomic<std::uint32_t> suspendCount{0};
    // Written by the thread at its end, read by GetExitCodeThread.
    std::atomic<DWORD> exitCode{STILL_ACTIVE};
    std::thread thread;   // joined or detached by the last owner of the CWinThread

    // The new thread's body; it holds one share of its CWinThread until its very end.
    static void Run(CWinThreadRef self, AFX_THREADPROC proc, LPVOID param);
};

// A thread made by AfxBeginThread gives back its wake slot as it ends.
void ReleaseWakeSlot();

// Blocks the calling thread while state's suspend count is above zero.
void WaitWhileSuspended(ThreadState& state);

// The calling thread's state when AfxBeginThread made it, else null.
ThreadState*& CurrentThreadState();
