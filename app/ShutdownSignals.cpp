// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ShutdownSignals.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>


namespace {

// Carries a caught signal from the handler through a pipe to a watcher thread and on to a posted
// callback, with a second pipe that tells the watcher to end. The constructor has both pipes and
// the watcher ready before it installs the first handler, and the destructor puts the old handlers
// back before it closes a descriptor. The handler has no object to work on, so it finds its pipe
// through a file-wide atomic.
constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

// Write end of the signal pipe; written by the UI thread, read by the handler on any thread.
std::atomic<int> g_fdSignalWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free load");

struct sigaction g_previous[kSignals.size()];

void OnSignal(int signo)
{
    // write may change errno, and the interrupted code may be about to read its own value.
    const int saved = errno;
    const int fd = g_fdSignalWrite.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signo);
        [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);   // full pipe: already pending
    }
    errno = saved;
}

bool MakePipe(int& readEnd, int& writeEnd)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    readEnd = fds[0];
    writeEnd = fds[1];
    return true;
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

}   // namespace

CShutdownSignals::CShutdownSignals(std::function<void(int)> onSignal, UiTargetRef target)
    : m_onSignal(std::move(onSignal)), m_target(std::move(target))
{
    int fdWrite = -1;
    if (!MakePipe(m_fdRead, fdWrite))
        return;
    if (!MakePipe(m_fdStopRead, m_fdStop)) {
        CloseFd(m_fdRead);
        CloseFd(fdWrite);
        return;
    }
    fcntl(fdWrite, F_SETFL, O_NONBLOCK);   // the handler must never block
    g_fdSignalWrite.store(fdWrite, std::memory_order_relaxed);
    m_watcher = std::thread([this] { Watch(); });

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        sigaction(kSignals[i], &sa, &g_previous[i]);
    m_bInstalled = true;
}

CShutdownSignals::~CShutdownSignals()
{
    if (m_bInstalled) {
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            sigaction(kSignals[i], &g_previous[i], nullptr);
    }
    if (m_watcher.joinable()) {
        const unsigned char stop = 0;
        [[maybe_unused]] const ssize_t n = write(m_fdStop, &stop, 1);
        m_watcher.join();
    }
    int fdWrite = g_fdSignalWrite.exchange(-1, std::memory_order_relaxed);
    CloseFd(fdWrite);
    CloseFd(m_fdRead);
    CloseFd(m_fdStop);
    CloseFd(m_fdStopRead);
}

void CShutdownSignals::Watch()
{
    pollfd fds[2] = {{m_fdRead, POLLIN, 0}, {m_fdStopRead, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            // SA_RESTART does not cover poll, so a handler that runs on this thread ends the wait
            // with EINTR; the next round finds the byte it wrote.
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at before the signal pipe, so a stop wins over signals still queued there.
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            return;
        unsigned char byte = 0;
        if (read(m_fdRead, &byte, 1) != 1)
            return;
        const int signo = byte;
        // The closure holds its own copy of the callback, so a call that runs late does not reach
        // back into this object.
        PostToUiThread([fn = m_onSignal, signo] { fn(signo); }, m_target);
    }
}
