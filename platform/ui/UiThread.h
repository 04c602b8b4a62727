// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Handing work to the user-interface thread, the thread that created the QApplication.
//
// Widgets are touched on the UI thread only; other threads reach them through these calls, which
// the UI thread carries out in the order queued, from its event loop, from any modal loop, and
// while it waits in ServeUiCallsUntil or WaitForSingleObjectServing.
//
// No deadlock on shutdown: a caller waiting in RunOnUiThreadAndWait returns as soon as its
// target is closed (a window closes when its modal loop ends, before DestroyWindow runs) or the
// QApplication goes away. A UI thread that waits for another thread to end waits with
// WaitForSingleObjectServing (or ServeUiCallsUntil), never with a plain wait.
//
// Thread safety: every function may be called from any thread unless it says otherwise.
#include <atomic>
#include <functional>
#include <memory>

#include "platform/kernel/Event.h"

// What a queued call acts on (a window). Once closed, it stays closed.
class UiTarget {
public:
    bool IsClosed() const { return m_bClosed.load(std::memory_order_acquire); }

private:
    friend void CloseUiTarget(const std::shared_ptr<UiTarget>& target);
    std::atomic<bool> m_bClosed{false};   // written by the UI thread once; read by any thread
};
using UiTargetRef = std::shared_ptr<UiTarget>;

bool IsUiThread();

// Runs fn on the UI thread and returns true once it has run. Returns false, without running fn,
// when target is closed before fn starts, or when no QApplication serves calls. On the UI thread
// itself fn runs at once (unless target is closed).
bool RunOnUiThreadAndWait(const std::function<void()>& fn, const UiTargetRef& target = {});

// Queues fn for the UI thread and returns at once. fn is dropped if target is closed or the
// QApplication ends before it runs.
void PostToUiThread(std::function<void()> fn, UiTargetRef target = {});

// UI thread: closes target, drops its queued calls and releases their waiters.
void CloseUiTarget(const UiTargetRef& target);

// UI thread: runs queued calls until done() holds or the time runs out; returns done().
// On another thread it only waits.
bool ServeUiCallsUntil(const std::function<bool()>& done, DWORD milliseconds = INFINITE);

// UI thread: WaitForSingleObject that serves queued calls meanwhile. Returns WAIT_OBJECT_0,
// WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitForSingleObjectServing(HANDLE h, DWORD milliseconds = INFINITE);
