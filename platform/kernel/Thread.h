// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Worker threads with exit codes, bounded waits and cooperative suspension.
//
// Linux cannot suspend another thread, so SuspendThread only raises a count that the thread
// honours: while its count is above zero, the thread does not return from the waits of Event.h
// and blocks in AfxSuspensionPoint. AfxEndThread cannot end a thread from inside either: a thread
// procedure ends by returning AfxEndThread(code, bDelete).
//
// Ownership: a CWinThread is shared between its running thread and whoever keeps the CWinThreadRef
// that AfxBeginThread returns, so a holder never touches a destroyed object, whether the thread
// ended by itself or not. The OS thread is joined when the last owner lets go (detached only when
// that last owner is the thread itself, which then touches nothing more).
//
// Thread safety: all functions may be called from any thread.
#include <memory>
#include "Event.h"

using AFX_THREADPROC = UINT (*)(LPVOID);

constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD CREATE_SUSPENDED = 0x4;

struct ThreadState;   // opaque; defined by the kernel layer

class CWinThread {
public:
    ~CWinThread();
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // Signalled once the thread has ended; valid as long as this object lives.
    HANDLE m_hThread = nullptr;

    DWORD SuspendThread();
    DWORD ResumeThread();

private:
    friend struct ThreadState;
    CWinThread() = default;
    std::shared_ptr<ThreadState> m_state;
    friend std::shared_ptr<CWinThread> AfxBeginThread(AFX_THREADPROC, LPVOID, int, UINT, DWORD,
                                                      void*);
};
using CWinThreadRef = std::shared_ptr<CWinThread>;

// Starts proc(param) on a new thread (held until resumed with CREATE_SUSPENDED); returns an empty
// ref when the thread cannot be created. Priority and stack size are left to the system.
CWinThreadRef AfxBeginThread(AFX_THREADPROC proc, LPVOID param,
                             int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0,
                             DWORD dwCreateFlags = 0, void* lpSecurityAttrs = nullptr);

// For tests: the next nCount calls of AfxBeginThread, from any thread, fail as if the system could
// not create a thread. 0 takes back what is left.
void AfxFailThreadCreation(unsigned nCount);

// Returns nExitCode for the procedure to return. The thread always gives up its own share of its
// CWinThread when it ends and the object goes with its last owner, so bDelete changes nothing.
UINT AfxEndThread(UINT nExitCode, BOOL bDelete = TRUE);

// Suspend counts of a thread made by AfxBeginThread. Both return the previous count, or
// 0xFFFFFFFF when h is not such a thread. Neither takes a lock or waits.
DWORD SuspendThread(HANDLE h);
DWORD ResumeThread(HANDLE h);

// STILL_ACTIVE while the thread runs, its exit code after. FALSE when h is not a thread.
BOOL GetExitCodeThread(HANDLE h, DWORD* lpExitCode);

// Blocks the calling worker thread while it is suspended.
void AfxSuspensionPoint();
