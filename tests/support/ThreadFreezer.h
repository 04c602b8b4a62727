// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Stops a running thread wherever it happens to be (inside a system call, holding a lock, halfway
// through an update) and lets it go again, as preemption or a debugger may: a signal whose handler
// waits until thawed. One freezer at a time in a process; it takes SIGUSR1 for its lifetime.
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

class ThreadFreezer {
public:
    explicit ThreadFreezer(pthread_t thread) : m_thread(thread)
    {
        sem_init(&Frozen(), 0, 0);
        sem_init(&Thawed(), 0, 0);
        struct sigaction action = {};
        action.sa_handler = Hold;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(kSignal, &action, &m_previous);
    }
    ~ThreadFreezer()
    {
        // A freeze that never arrived may still; it must find the handler and pass.
        if (m_pending)
            return;
        sigaction(kSignal, &m_previous, nullptr);
        sem_destroy(&Frozen());
        sem_destroy(&Thawed());
    }
    ThreadFreezer(const ThreadFreezer&) = delete;
    ThreadFreezer& operator=(const ThreadFreezer&) = delete;

    // Returns once the thread is held; false when it did not stop within the time.
    bool Freeze(int milliseconds)
    {
        timespec deadline = {};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += milliseconds / 1000;
        deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000L;
        if (deadline.tv_nsec >= 1'000'000'000L) {
            deadline.tv_nsec -= 1'000'000'000L;
            ++deadline.tv_sec;
        }
        if (pthread_kill(m_thread, kSignal) != 0)
            return false;
        for (;;) {
            if (sem_timedwait(&Frozen(), &deadline) == 0)
                return true;
            if (errno != EINTR) {
                m_pending = true;
                sem_post(&Thawed());
                return false;
            }
        }
    }
    void Thaw() { sem_post(&Thawed()); }

private:
    static constexpr int kSignal = SIGUSR1;
    static sem_t& Frozen()
    {
        static sem_t s;
        return s;
    }
    static sem_t& Thawed()
    {
        static sem_t s;
        return s;
    }
    static void Hold(int)
    {
        const int saved = errno;
        sem_post(&Frozen());
        while (sem_wait(&Thawed()) != 0) {
        }
        errno = saved;
    }

    const pthread_t m_thread;
    struct sigaction m_previous = {};
    bool m_pending = false;
};
