// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/kernel/Event.h"

#include "platform/kernel/KernelObject.h"

#include <chrono>
#include <new>

std::mutex& KernelMutex()
{
    static std::mutex& mutex = *new std::mutex;   // never destroyed: threads may outlive statics
    return mutex;
}

void Listen(KernelObject& object, WaitLink& link)
{
    link.next = object.waiters;
    object.waiters = &link;
}

void StopListening(KernelObject& object, WaitLink& link)
{
    for (WaitLink** at = &object.waiters; *at != nullptr; at = &(*at)->next) {
        if (*at == &link) {
            *at = link.next;
            return;
        }
    }
}

void WakeWaiters(const KernelObject& object)
{
    for (const WaitLink* link = object.waiters; link != nullptr; link = link->next)
        link->waiter->wake.notify_one();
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

// Sets or resets event h under the kernel's lock; with onlyIfFree only if that lock is free at
// once.
static BOOL SetSignalled(HANDLE h, bool signalled, bool onlyIfFree = false)
{
    if (h == nullptr || h->kind != KernelObject::Kind::Event)
        return FALSE;
    std::unique_lock lock(KernelMutex(), std::defer_lock);
    if (!onlyIfFree)
        lock.lock();
    else if (!lock.try_lock())
        return FALSE;
    h->signalled = signalled;
    if (signalled)
        WakeWaiters(*h);
    return TRUE;
}

BOOL SetEvent(HANDLE h) { return SetSignalled(h, true); }
BOOL TrySetEvent(HANDLE h) { return SetSignalled(h, true, true); }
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
    // Listed from the first time this wait blocks until it returns.
    Waiter waiter;
    WaitLink links[MAXIMUM_WAIT_OBJECTS];
    bool listening = false;
    const auto stopListening = [&] {
        if (!listening)
            return;
        for (DWORD i = 0; i < count; ++i)
            StopListening(*handles[i], links[i]);
        if (self != nullptr)
            self->waiter = nullptr;
    };
    for (;;) {
        // A suspended thread takes nothing and does not return, however long it is held.
        const bool suspended = self != nullptr && self->suspendCount > 0;
        if (!suspended) {
            for (DWORD i = 0; i < count; ++i) {
                KernelObject* object = handles[i];
                if (object->signalled) {
                    if (object->kind == KernelObject::Kind::Event)
                        object->signalled = false;
                    stopListening();
                    return WAIT_OBJECT_0 + i;
                }
            }
            if (timed && Clock::now() >= deadline) {
                stopListening();
                return WAIT_TIMEOUT;
            }
        }
        if (!listening) {
            for (DWORD i = 0; i < count; ++i) {
                links[i].waiter = &waiter;
                Listen(*handles[i], links[i]);
            }
            if (self != nullptr)
                self->waiter = &waiter;
            listening = true;
        }
        if (timed && !suspended)
            waiter.wake.wait_until(lock, deadline);
        else
            waiter.wake.wait(lock);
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
