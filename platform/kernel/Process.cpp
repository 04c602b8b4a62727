// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/kernel/Process.h"

#include <cstdio>
#include <mutex>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct HandedOver {
    std::thread thread;
    std::function<bool()> isDone;
};

// Never destroyed: a thread still running at exit must not be destroyed joinable.
struct Leftovers {
    std::mutex mutex;
    std::vector<HandedOver> threads;   // guarded by mutex
};

Leftovers& GetLeftovers()
{
    static Leftovers* const leftovers = new Leftovers;
    return *leftovers;
}

}   // namespace

void ExitProcess(UINT uExitCode)
{
    // _exit does not flush stdio buffers, so pending output would be lost without this.
    std::fflush(nullptr);
    _exit(static_cast<int>(uExitCode));
}

void HandOverAtExit(std::thread thread, std::function<bool()> isDone)
{
    Leftovers& leftovers = GetLeftovers();
    const std::lock_guard lock(leftovers.mutex);
    leftovers.threads.push_back({std::move(thread), std::move(isDone)});
}

int EndOfMain(int nExitCode)
{
    Leftovers& leftovers = GetLeftovers();
    std::vector<HandedOver> threads;
    {
        const std::lock_guard lock(leftovers.mutex);
        // Takes the list out under the lock, so the joins below do not block a thread calling
        // HandOverAtExit.
        threads.swap(leftovers.threads);
    }
    for (HandedOver& left : threads) {
        // Asked before joining, since a join on a stuck thread would hang the exit. The first
        // unfinished thread ends the process, leaving later entries unjoined; their destructors,
        // which would terminate on a joinable thread, do not run either.
        if (!left.isDone())
            ExitProcess(static_cast<UINT>(nExitCode));
        if (left.thread.joinable())
            left.thread.join();
    }
    return nExitCode;
}
