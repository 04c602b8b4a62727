// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Internal to the kernel layer: the objects behind HANDLE and the one lock that guards them.
//
// Every signalled flag, suspend count, exit code and waiter list below is guarded by
// KernelMutex(). A blocked thread is listed with each object it waits on (and with its own
// ThreadState), and whoever signals one of those wakes just the threads listed there, while still
// holding the mutex, so that a listed waiter is never gone when it is woken. Waiters re-check.
#include "platform/kernel/Thread.h"

#include <condition_variable>
#include <mutex>
#include <thread>

// One blocked wait; lives on the waiting thread's stack.
struct Waiter {
    std::condition_variable wake;
};

// A waiter's entry in one object's list of waiters.
struct WaitLink {
    Waiter* waiter = nullptr;
    WaitLink* next = nullptr;
};

struct KernelObject {
    enum class Kind { Event, Thread };
    explicit KernelObject(Kind k) : kind(k) {}

    const Kind kind;
    bool signalled = false;           // events: set until taken; threads: set once ended
    ThreadState* thread = nullptr;    // Kind::Thread: the thread this handle stands for
    WaitLink* waiters = nullptr;      // the threads blocked on this object
};

// Caller holds KernelMutex().
void Listen(KernelObject& object, WaitLink& link);
void StopListening(KernelObject& object, WaitLink& link);
void WakeWaiters(const KernelObject& object);

struct ThreadState {
    ThreadState() { handle.thread = this; }

    KernelObject handle{KernelObject::Kind::Thread};
    DWORD suspendCount = 0;           // written by Suspend/ResumeThread, read by the thread's waits
    DWORD resumeCount = 0;            // written by ResumeThread, read by AfxSuspensionPoint
    DWORD exitCode = STILL_ACTIVE;    // written by the thread at its end, read by GetExitCodeThread
    BOOL autoDelete = TRUE;           // written and read by the thread itself
    Waiter* waiter = nullptr;         // the thread's own wait in progress, woken by ResumeThread
    std::thread thread;               // joined or detached by the last owner of the CWinThread

    // The new thread's body; it holds one share of its CWinThread until its very end.
    static void Run(CWinThreadRef self, AFX_THREADPROC proc, LPVOID param);
};

std::mutex& KernelMutex();

// The calling thread's state when AfxBeginThread made it, else null.
ThreadState*& CurrentThreadState();
