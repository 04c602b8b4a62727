// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/kernel/Thread.h"

#include "platform/kernel/KernelObject.h"

#include <atomic>
#include <system_error>

namespace {
// Creations still to fail: set by AfxFailThreadCreation, taken by AfxBeginThread (any threads).
std::atomic<unsigned> g_nFailCreations{0};

bool TakeFailedCreation()
{
    // A failed exchange reloads n, and a successful one leaves it at the value before the
    // decrement. With a count of 1 and two callers, one gets 1 and returns true; the other reloads
    // 0 and returns false.
    unsigned n = g_nFailCreations.load();
    while (n > 0 && !g_nFailCreations.compare_exchange_weak(n, n - 1)) {
    }
    return n > 0;
}
}   // namespace

void AfxFailThreadCreation(unsigned nCount)
{
    g_nFailCreations.store(nCount);
}

void ThreadState::Run(CWinThreadRef self, AFX_THREADPROC proc, LPVOID param)
{
    ThreadState* const state = self->m_state.get();
    // Must come before AfxSuspensionPoint, which finds the thread's suspend count through this
    // pointer.
    CurrentThreadState() = state;
    AfxSuspensionPoint();   // holds a thread created suspended
    // Stored before the signal, so a thread woken by the handle reads the final code and not
    // STILL_ACTIVE.
    state->exitCode.store(proc(param));
    Signal(state->handle);
    ReleaseWakeSlot();
    CurrentThreadState() = nullptr;
    // When this is the last share, ~CWinThread runs here and detaches; nothing is touched after.
    self.reset();
}

CWinThreadRef AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int /*nPriority*/,
                             UINT /*nStackSize*/, DWORD dwCreateFlags, void* /*lpSecurityAttrs*/)
{
    if (proc == nullptr || TakeFailedCreation())
        return {};
    CWinThreadRef thread(new CWinThread);
    thread->m_state = std::make_shared<ThreadState>();
    thread->m_hThread = &thread->m_state->handle;
    // Set before the thread starts; otherwise proc could begin before the count was raised.
    if (dwCreateFlags & CREATE_SUSPENDED)
        thread->m_state->suspendCount.store(1);
    try {
        // Passing the ref by value gives the new thread its own share, so the object outlives a
        // caller that drops the result at once.
        thread->m_state->thread = std::thread(ThreadState::Run, thread, proc, param);
    } catch (const std::system_error&) {
        return {};
    }
    return thread;
}

CWinThread::~CWinThread()
{
    if (!m_state || !m_state->thread.joinable())
        return;
    // A thread cannot join itself, so when it holds the last share it detaches instead. A state
    // whose thread never started is not joinable and returned above.
    if (m_state->thread.get_id() == std::this_thread::get_id())
        m_state->thread.detach();
    else
        m_state->thread.join();
}

DWORD CWinThread::SuspendThread() { return ::SuspendThread(m_hThread); }
DWORD CWinThread::ResumeThread() { return ::ResumeThread(m_hThread); }

UINT AfxEndThread(UINT nExitCode, BOOL /*bDelete*/)
{
    return nExitCode;
}

static ThreadState* ThreadOf(HANDLE h)
{
    // Null handles and events give null, which the callers turn into their failure values.
    return h != nullptr && h->kind == KernelObject::Kind::Thread ? h->thread : nullptr;
}

DWORD SuspendThread(HANDLE h)
{
    ThreadState* state = ThreadOf(h);
    if (state == nullptr)
        return 0xFFFFFFFFu;
    return state->suspendCount.fetch_add(1);
}

DWORD ResumeThread(HANDLE h)
{
    ThreadState* state = ThreadOf(h);
    if (state == nullptr)
        return 0xFFFFFFFFu;
    // Lowers the count but never below zero: resuming a running thread returns 0 and changes
    // nothing.
    std::uint32_t previous = state->suspendCount.load();
    while (previous > 0 && !state->suspendCount.compare_exchange_weak(previous, previous - 1)) {
    }
    // Only the step from 1 to 0 wakes the thread; after two suspends the first resume returns 2
    // and leaves it held.
    if (previous == 1)
        FutexWakeAll(state->suspendCount);
    return previous;
}

BOOL GetExitCodeThread(HANDLE h, DWORD* lpExitCode)
{
    ThreadState* state = ThreadOf(h);
    if (state == nullptr || lpExitCode == nullptr)
        return FALSE;
    *lpExitCode = state->exitCode.load();
    return TRUE;
}

void AfxSuspensionPoint()
{
    // Threads not started by AfxBeginThread have no state and pass straight through.
    if (ThreadState* state = CurrentThreadState())
        WaitWhileSuspended(*state);
}
