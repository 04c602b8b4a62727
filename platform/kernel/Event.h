// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Kernel objects that threads wait on: auto-reset events and thread ends.
//
// Thread safety: every function here may be called from any thread. SetEvent and ResetEvent take
// no lock, never wait and never allocate (SetEvent's only system calls wake sleeping waiters), so a
// device thread may call them.
#include "Types.h"

struct KernelObject;            // opaque; defined by the kernel layer
using HANDLE = KernelObject*;   // borrowed view of a kernel object; never owns it

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 17;   // the most handles one wait takes here
constexpr DWORD QS_ALLEVENTS = 0x04BF;

// Creates an unnamed auto-reset event, initially not set. Returns nullptr on failure.
HANDLE CreateAutoResetEvent();
// Closes a handle made by CreateAutoResetEvent. A null handle is ignored.
BOOL CloseHandle(HANDLE h);

// FALSE when h is no event.
BOOL SetEvent(HANDLE h);
BOOL ResetEvent(HANDLE h);

// Waits until h is signalled (an event: taken and reset; a thread: it has ended) or the time runs
// out. Returns WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds);

// A thread suspended by SuspendThread does not return from these waits, even once its time is up.

// Waits for any one of count handles (bWaitAll must be FALSE). When several are signalled the
// lowest index wins and only that one is taken. Our threads have no message queues, so wakeMask is
// accepted and never fires. Returns WAIT_OBJECT_0 + i, WAIT_TIMEOUT or WAIT_FAILED.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL bWaitAll,
                                DWORD milliseconds, DWORD wakeMask);

// Owns one auto-reset event for its lifetime.
class CEvent {
public:
    CEvent();   // unnamed, auto-reset, not set
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    BOOL SetEvent();
    BOOL ResetEvent();
    operator HANDLE() const { return m_hObject; }

    HANDLE m_hObject;
};
