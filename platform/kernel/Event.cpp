#include "platform/kernel/Event.h"

#include "platform/kernel/KernelObject.h"

#include <chrono>
#include <new>

std::mutex& KernelMutex()
{
    static std::mutex& mutex = *new std::mutex;   // never destroyed: threads may outlive statics
    return mutex;
}

std::condition_variable& KernelChanged()
{
    static std::condition_variable& changed = *new std::condition_variable;
    return changed;
}

ThreadState*& CurrentThreadState()
{
    thread_local ThreadState* current = nullptr;
    return current;
}

HANDLE CreateAutoResetEvent()
{
    return new (std::nothrow) KernelObject(KernelObject::Kind::Event);
}

BOOL CloseHandle(HANDLE h)
{
    if (h == nullptr)
        return TRUE;
    if (h->kind != KernelObject::Kind::Event)
        return FALSE;   // a thread's handle belongs to its CWinThread
    delete h;
    return TRUE;
}

static BOOL SetSignalled(HANDLE h, bool signalled)
{
    if (h == nullptr || h->kind != KernelObject::Kind::Event)
        return FALSE;
    {
        std::lock_guard lock(KernelMutex());
        h->signalled = signalled;
    }
    if (signalled)
        KernelChanged().notify_all();
    return TRUE;
}

BOOL SetEvent(HANDLE h) { return SetSignalled(h, true); }
BOOL ResetEvent(HANDLE h) { return SetSignalled(h, false); }

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds)
{
    return MsgWaitForMultipleObjects(1, &h, FALSE, milliseconds, 0);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL bWaitAll,
                                DWORD milliseconds, DWORD /*wakeMask*/)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr || bWaitAll)
        return WAIT_FAILED;
    for (DWORD i = 0; i < count; ++i)
        if (handles[i] == nullptr)
            return WAIT_FAILED;

    using Clock = std::chrono::steady_clock;
    const bool timed = milliseconds != INFINITE;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    ThreadState* const self = CurrentThreadState();

    std::unique_lock lock(KernelMutex());
    for (;;) {
        // A suspended thread takes nothing and does not return, however long it is held.
        if (self != nullptr && self->suspendCount > 0) {
            KernelChanged().wait(lock);
            continue;
        }
        for (DWORD i = 0; i < count; ++i) {
            KernelObject* object = handles[i];
            if (object->signalled) {
                if (object->kind == KernelObject::Kind::Event)
                    object->signalled = false;
                return WAIT_OBJECT_0 + i;
            }
        }
        if (!timed)
            KernelChanged().wait(lock);
        else if (Clock::now() >= deadline)
            return WAIT_TIMEOUT;
        else
            KernelChanged().wait_until(lock, deadline);
    }
}

CEvent::CEvent() : m_hObject(CreateAutoResetEvent())
{
    if (m_hObject == nullptr)
        throw std::bad_alloc();
}

CEvent::~CEvent() { CloseHandle(m_hObject); }

BOOL CEvent::SetEvent() { return ::SetEvent(m_hObject); }
BOOL CEvent::ResetEvent() { return ::ResetEvent(m_hObject); }
