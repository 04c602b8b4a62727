// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/kernel/Event.h"

#include "platform/kernel/KernelObject.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <bit>
#include <climits>
#include <functional>
#include <new>

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected, const timespec* deadline)
{
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_BITSET_PRIVATE, expected,
            deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void FutexWakeAll(std::atomic<std::uint32_t>& word)
{
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX,
            nullptr, nullptr, 0);
}

namespace {

constexpr int kWakeSlots = KernelObject::kWakeSlots;
constexpr std::uint64_t kSignalled = KernelObject::kSignalled;
constexpr std::uint64_t kAllSlots = kSignalled - 1;

struct alignas(64) WakeSlot {
    // Bumped by every signal of an object marked with this slot; the futex word its owner sleeps on.
    std::atomic<std::uint32_t> seq{0};
    // Threads between marking objects with this slot and leaving their wait: incremented and
    // decremented by them, read by signallers, which skip the wake-up call while it is 0.
    std::atomic<std::uint32_t> sleepers{0};
};

WakeSlot g_slots[kWakeSlots];
// Threads made elsewhere (the UI thread, a library's) share the first kSharedSlots slots by a hash
// of their id: they cannot give a slot back when they end, which only a thread-local destructor
// would see, and registering one may take the loader's lock. The others each own one while they
// run.
constexpr int kSharedSlots = 16;
constexpr std::uint64_t kOwnedSlots = kAllSlots & ~((std::uint64_t{1} << kSharedSlots) - 1);
// Bit i set: slot i has no owner. Taken and given back by the threads that own slots.
std::atomic<std::uint64_t> g_freeSlots{kOwnedSlots};

constexpr int kNoSlot = -1;
// The calling thread's slot, kNoSlot until its first wait that sleeps; whether it owns it.
thread_local int t_slot = kNoSlot;
thread_local bool t_ownsSlot = false;

int SharedSlot(int count)
{
    return static_cast<int>(std::hash<std::thread::id>{}(std::this_thread::get_id()) %
                            static_cast<unsigned>(count));
}

int WakeSlotOfThisThread()
{
    if (t_slot != kNoSlot)
        return t_slot;
    if (CurrentThreadState() == nullptr) {
        t_slot = SharedSlot(kSharedSlots);
        return t_slot;
    }
    std::uint64_t free = g_freeSlots.load();
    while (free != 0) {
        const int i = std::countr_zero(free);
        if (g_freeSlots.compare_exchange_weak(free, free & ~(std::uint64_t{1} << i))) {
            t_slot = i;
            t_ownsSlot = true;
            return i;
        }
    }
    // More threads asleep at once than slots: share one, paying with spurious wake-ups.
    t_slot = SharedSlot(kWakeSlots);
    return t_slot;
}

timespec MonotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

timespec After(DWORD milliseconds)
{
    timespec t = MonotonicNow();
    t.tv_sec += static_cast<time_t>(milliseconds / 1000);
    t.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000L;
    if (t.tv_nsec >= 1'000'000'000L) {
        t.tv_nsec -= 1'000'000'000L;
        ++t.tv_sec;
    }
    return t;
}

bool Reached(const timespec& deadline)
{
    const timespec now = MonotonicNow();
    return now.tv_sec > deadline.tv_sec ||
           (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// Takes object if it is signalled: an event is reset by the taking, a thread's end stays.
bool Take(KernelObject& object)
{
    std::uint64_t state = object.state.load();
    if (object.kind == KernelObject::Kind::Thread)
        return (state & kSignalled) != 0;
    while ((state & kSignalled) != 0) {
        if (object.state.compare_exchange_weak(state, state & ~kSignalled))
            return true;
    }
    return false;
}

bool Suspended(const ThreadState* self)
{
    return self != nullptr && self->suspendCount.load() > 0;
}

}   // namespace

// Every step is sequentially consistent: a waiter marks its slot, counts itself a sleeper, reads
// the slot's word and then checks the objects; a signaller sets the object, learning its marks,
// then bumps the word and reads the sleepers. So either the waiter sees the object set, or the
// signaller sees the mark and the sleeper and the waiter's futex wait finds its word moved.
void Signal(KernelObject& object)
{
    const std::uint64_t before = object.state.fetch_or(kSignalled);
    if ((before & kSignalled) != 0)
        return;   // whoever takes it was woken by the set that found it clear
    std::uint64_t marks = before & kAllSlots;
    while (marks != 0) {
        WakeSlot& slot = g_slots[std::countr_zero(marks)];
        marks &= marks - 1;
        slot.seq.fetch_add(1);
        if (slot.sleepers.load() != 0)
            FutexWakeAll(slot.seq);
    }
}

void ReleaseWakeSlot()
{
    if (t_ownsSlot)
        g_freeSlots.fetch_or(std::uint64_t{1} << t_slot);
    t_ownsSlot = false;
    t_slot = kNoSlot;
}

void WaitWhileSuspended(ThreadState& state)
{
    for (;;) {
        const std::uint32_t count = state.suspendCount.load();
        if (count == 0)
            return;
        FutexWait(state.suspendCount, count, nullptr);
    }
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

BOOL SetEvent(HANDLE h)
{
    if (h == nullptr || h->kind != KernelObject::Kind::Event)
        return FALSE;
    Signal(*h);
    return TRUE;
}

BOOL ResetEvent(HANDLE h)
{
    if (h == nullptr || h->kind != KernelObject::Kind::Event)
        return FALSE;
    h->state.fetch_and(~kSignalled);
    return TRUE;
}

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

    const bool timed = milliseconds != INFINITE;
    const timespec deadline = timed ? After(milliseconds) : timespec{};
    ThreadState* const self = CurrentThreadState();
    // Set from the first time this wait is about to sleep until it returns.
    WakeSlot* slot = nullptr;
    // The slot's word as read before the objects were last looked at: a signal after the look
    // has moved it, so the sleep on it returns at once.
    std::uint32_t seen = 0;
    const auto leave = [&](DWORD result) {
        if (slot != nullptr)
            slot->sleepers.fetch_sub(1);
        return result;
    };
    for (;;) {
        // A suspended thread takes nothing and does not return, however long it is held.
        if (Suspended(self)) {
            WaitWhileSuspended(*self);
            continue;
        }
        for (DWORD i = 0; i < count; ++i) {
            if (!Take(*handles[i]))
                continue;
            // A suspension that came while taking wins: the event goes back for later.
            if (Suspended(self)) {
                if (handles[i]->kind == KernelObject::Kind::Event)
                    Signal(*handles[i]);
                break;
            }
            return leave(WAIT_OBJECT_0 + i);
        }
        if (Suspended(self))
            continue;
        if (timed && Reached(deadline))
            return leave(WAIT_TIMEOUT);
        if (slot == nullptr) {
            const int index = WakeSlotOfThisThread();
            const std::uint64_t bit = std::uint64_t{1} << index;
            for (DWORD i = 0; i < count; ++i)
                if ((handles[i]->state.load() & bit) == 0)
                    handles[i]->state.fetch_or(bit);
            slot = &g_slots[index];
            slot->sleepers.fetch_add(1);
            seen = slot->seq.load();
            continue;   // look again now that a signal would wake this wait
        }
        FutexWait(slot->seq, seen, timed ? &deadline : nullptr);
        seen = slot->seq.load();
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
