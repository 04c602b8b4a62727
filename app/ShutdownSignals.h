// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SIGTERM, SIGINT and SIGHUP turned into a call on the user-interface thread.
//
// The handler only writes the signal's number into a pipe (async-signal-safe); an owned watcher
// thread reads it and posts the call, so the program ends through its ordinary close path rather
// than from inside a handler. Thread safety: construct and destroy on the UI thread; at most one
// instance at a time.
#include <functional>
#include <thread>

#include "platform/ui/UiThread.h"

class CShutdownSignals {
public:
    // onSignal(signo) runs on the UI thread, once for every signal received, until target closes.
    CShutdownSignals(std::function<void(int)> onSignal, UiTargetRef target);
    // Restores the previous dispositions, then ends and joins the watcher.
    ~CShutdownSignals();
    CShutdownSignals(const CShutdownSignals&) = delete;
    CShutdownSignals& operator=(const CShutdownSignals&) = delete;

    bool IsInstalled() const { return m_bInstalled; }

private:
    void Watch();

    std::function<void(int)> m_onSignal;   // set before the watcher starts; read by it
    UiTargetRef m_target;                  // likewise
    int m_fdRead = -1;                     // read by the watcher only, closed after it is joined
    int m_fdStop = -1;                     // write end of the watcher's stop pipe; UI thread only
    int m_fdStopRead = -1;                 // its read end; the watcher polls it
    bool m_bInstalled = false;
    std::thread m_watcher;                 // joined by the destructor
};
