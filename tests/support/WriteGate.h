// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A write(2) for the take writer that a test can hold back: while the gate is shut, every write
// waits. One gate per process.
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>

struct WriteGate {
    static inline std::mutex s_mutex;
    static inline std::condition_variable s_cv;
    static inline bool s_shut = false;   // guarded by s_mutex

    static ssize_t Write(int fd, const void* data, std::size_t n)
    {
        std::unique_lock lock(s_mutex);
        s_cv.wait(lock, [] { return !s_shut; });
        lock.unlock();
        return ::write(fd, data, n);
    }
    static void Shut(bool shut)
    {
        {
            const std::lock_guard lock(s_mutex);
            s_shut = shut;
        }
        s_cv.notify_all();
    }
};
