// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/UiThread.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/ui/WindowImpl.h"

namespace {

enum class CallState { Queued, Done, Dropped };

struct Call {
    std::function<void()> fn;
    UiTargetRef target;
    std::shared_ptr<CallState> state;   // null for posted calls nobody waits for
};

struct CallQueue {
    std::mutex mutex;
    std::condition_variable finished;   // a waited-for call left the queue state
    std::condition_variable queued;     // a call was queued (for ServeUiCallsUntil)
    std::deque<Call> calls;             // guarded by mutex; pushed by any thread, popped by UI
    bool shutDown = false;              // guarded by mutex; set once the QApplication ends
    bool postRoutineAdded = false;      // guarded by mutex
};

CallQueue& Queue() {
    static CallQueue q;
    return q;
}

void Settle(CallQueue& q, const std::shared_ptr<CallState>& state, CallState result) {
    if (!state) return;
    {
        std::lock_guard lock(q.mutex);
        *state = result;
    }
    q.finished.notify_all();
}

// Drops every call and refuses new ones: nothing will serve them once the application is gone.
void ShutDownQueue() {
    CallQueue& q = Queue();
    std::deque<Call> dropped;
    {
        std::lock_guard lock(q.mutex);
        q.shutDown = true;
        dropped.swap(q.calls);
        for (Call& c : dropped)
            if (c.state) *c.state = CallState::Dropped;
    }
    q.finished.notify_all();
}

// UI thread: runs the queued calls, each one popped before it runs, so that a call may serve
// the queue again (a modal loop inside it).
void Drain() {
    CallQueue& q = Queue();
    for (;;) {
        Call call;
        {
            std::lock_guard lock(q.mutex);
            if (q.calls.empty()) return;
            call = std::move(q.calls.front());
            q.calls.pop_front();
        }
        if (call.target && call.target->IsClosed()) {
            Settle(q, call.state, CallState::Dropped);
            continue;
        }
        {
            const OwnFlushTurn turn;
            call.fn();
        }
        Settle(q, call.state, CallState::Done);
    }
}

// Queues a call and wakes the UI thread's event loop. False when nothing can serve it.
bool Enqueue(Call call) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return false;
    CallQueue& q = Queue();
    {
        std::lock_guard lock(q.mutex);
        // Checked under the lock that CloseUiTarget takes: a call is either refused here or
        // queued before the close, which then drops it.
        if (q.shutDown || (call.target && call.target->IsClosed())) return false;
        if (!q.postRoutineAdded) {
            q.postRoutineAdded = true;
            qAddPostRoutine(&ShutDownQueue);
        }
        q.calls.push_back(std::move(call));
    }
    q.queued.notify_all();
    QMetaObject::invokeMethod(app, &Drain, Qt::QueuedConnection);
    return true;
}

}  // namespace

bool IsUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

bool RunOnUiThreadAndWait(const std::function<void()>& fn, const UiTargetRef& target) {
    if (target && target->IsClosed()) return false;
    if (IsUiThread()) {
        fn();
        return true;
    }
    auto state = std::make_shared<CallState>(CallState::Queued);
    if (!Enqueue(Call{fn, target, state})) return false;
    CallQueue& q = Queue();
    std::unique_lock lock(q.mutex);
    q.finished.wait(lock, [&] { return *state != CallState::Queued; });
    return *state == CallState::Done;
}

void PostToUiThread(std::function<void()> fn, UiTargetRef target) {
    if (target && target->IsClosed()) return;
    Enqueue(Call{std::move(fn), std::move(target), nullptr});
}

void CloseUiTarget(const UiTargetRef& target) {
    if (!target) return;
    CallQueue& q = Queue();
    {
        std::lock_guard lock(q.mutex);
        target->m_bClosed.store(true, std::memory_order_release);
        for (auto it = q.calls.begin(); it != q.calls.end();) {
            if (it->target == target) {
                if (it->state) *it->state = CallState::Dropped;
                it = q.calls.erase(it);
            } else {
                ++it;
            }
        }
    }
    q.finished.notify_all();
}

bool ServeUiCallsUntil(const std::function<bool()>& done, DWORD milliseconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    CallQueue& q = Queue();
    const bool serve = IsUiThread();   // elsewhere it is only a wait: calls run on the UI thread
    for (;;) {
        if (serve) Drain();
        if (done()) return true;
        if (milliseconds != INFINITE && Clock::now() >= deadline) return false;
        // Woken by a new call; the short bound also notices done() turning true by itself.
        std::unique_lock lock(q.mutex);
        if (serve)
            q.queued.wait_for(lock, std::chrono::milliseconds(1), [&] { return !q.calls.empty(); });
        else
            q.queued.wait_for(lock, std::chrono::milliseconds(1));
    }
}

DWORD WaitForSingleObjectServing(HANDLE h, DWORD milliseconds) {
    DWORD result = WAIT_TIMEOUT;
    ServeUiCallsUntil(
        [&] {
            result = WaitForSingleObject(h, 0);
            return result != WAIT_TIMEOUT;
        },
        milliseconds);
    return result;
}
