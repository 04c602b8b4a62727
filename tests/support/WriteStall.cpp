// SPDX-License-Identifier: GPL-3.0-or-later
// A slow disk for the real binary: preloaded into the process, it holds back writes to files whose
// name ends in ".mp3" for STALL_SECONDS once every STALL_PERIOD seconds (both read from the
// environment; a fixture of the tests, not of the program). write, pwrite and the stdio writes
// are all held, so the stall reaches whatever way the program writes its file. Each stall is
// logged to STALL_LOG when set, one line with its start in seconds since the first held write.
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Policy {
    double period = 0;
    double stall = 0;
    const char* log = nullptr;
};

const Policy& GetPolicy()
{
    static const Policy policy = [] {
        Policy p;
        if (const char* v = std::getenv("STALL_PERIOD")) p.period = std::atof(v);
        if (const char* v = std::getenv("STALL_SECONDS")) p.stall = std::atof(v);
        p.log = std::getenv("STALL_LOG");
        return p;
    }();
    return policy;
}

bool IsTake(int fd)
{
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 4 && std::memcmp(target + n - 4, ".mp3", 4) == 0;
}

// One stall at a time, whichever thread writes; the first held write starts the clock.
void MaybeStall(int fd)
{
    const Policy& p = GetPolicy();
    if (p.period <= 0 || p.stall <= 0 || !IsTake(fd))
        return;
    static std::mutex mutex;
    static bool started = false;
    static Clock::time_point first;
    static Clock::time_point next;
    std::lock_guard lock(mutex);
    const Clock::time_point now = Clock::now();
    if (!started) {
        started = true;
        first = now;
        next = now + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(p.period));
        return;
    }
    if (now < next)
        return;
    if (p.log != nullptr) {
        if (FILE* f = std::fopen(p.log, "a")) {
            std::fprintf(f, "%.3f\n", std::chrono::duration<double>(now - first).count());
            std::fclose(f);
        }
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(p.stall));
    next = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(p.period - p.stall));
}

template <typename F>
F Next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}   // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t n)
{
    static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
    MaybeStall(fd);
    return real(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off)
{
    static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    MaybeStall(fd);
    return real(fd, buf, n, off);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off)
{
    static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
    MaybeStall(fd);
    return real(fd, buf, n, off);
}

size_t fwrite(const void* buf, size_t size, size_t count, FILE* stream)
{
    static const auto real = Next<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
    MaybeStall(fileno(stream));
    return real(buf, size, count, stream);
}

int fflush(FILE* stream)
{
    static const auto real = Next<int (*)(FILE*)>("fflush");
    if (stream != nullptr)
        MaybeStall(fileno(stream));
    return real(stream);
}

}
