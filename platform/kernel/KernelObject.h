#pragma once
// Internal to the kernel layer: the objects behind HANDLE and the one lock that guards them.
//
// Every signalled flag, suspend count and exit code below is guarded by KernelMutex(). Whoever
// changes one notifies KernelChanged() after letting go of the mutex; waiters re-check on wake.
#include "platform/kernel/Thread.h"

#include <condition_variable>
#include <mutex>
#include <thread>

struct KernelObject {
    enum class Kind { Event, Thread };
    explicit KernelObject(Kind k) : kind(k) {}

    const Kind kind;
    bool signalled = false;           // events: set until taken; threads: set once ended
    ThreadState* thread = nullptr;    // Kind::Thread: the thread this handle stands for
};

struct ThreadState {
    ThreadState() { handle.thread = this; }

    KernelObject handle{KernelObject::Kind::Thread};
    DWORD suspendCount = 0;           // written by Suspend/ResumeThread, read by the thread's waits
    DWORD resumeCount = 0;            // written by ResumeThread, read by AfxSuspensionPoint
    DWORD exitCode = STILL_ACTIVE;    // written by the thread at its end, read by GetExitCodeThread
    BOOL autoDelete = TRUE;           // written and read by the thread itself
    std::thread thread;               // joined or detached by the last owner of the CWinThread

    // The new thread's body; it holds one share of its CWinThread until its very end.
    static void Run(CWinThreadRef self, AFX_THREADPROC proc, LPVOID param);
};

std::mutex& KernelMutex();
std::condition_variable& KernelChanged();

// The calling thread's state when AfxBeginThread made it, else null.
ThreadState*& CurrentThreadState();
