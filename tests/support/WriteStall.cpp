// SPDX-License-Identifier: GPL-3.0-or-later
// A slow disk for the real binary: preloaded into the process, it holds back writes to files whose
// name ends in ".mp3" for STALL_SECONDS once every STALL_PERIOD seconds (both read from the
// environment; a fixture of the tests, not of the program). write, pwrite and the stdio writes
// are all held, so the stall reaches whatever way the program writes its file. Each stall is
// logged to STALL_LOG when set, one line with its start in seconds since the first held write.
// With STALL_STATFS=1 the file system hangs as a share whose server stopped: statfs and statvfs
// are held as well until the stall ends. A process that exits (running its exit handlers and
// static destructors) while a write is held says so on stderr.
#include <dlfcn.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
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
    bool statfs = false;
};

// Writes held right now, and when the current stall ends (steady clock, nanoseconds; 0: none yet).
std::atomic<int> g_held{0};
std::atomic<long long> g_stallEnd{0};

const Policy& GetPolicy()
{
    static const Policy policy = [] {
        Policy p;
        if (const char* v = std::getenv("STALL_PERIOD")) p.period = std::atof(v);
        if (const char* v = std::getenv("STALL_SECONDS")) p.stall = std::atof(v);
        p.log = std::getenv("STALL_LOG");
        if (const char* v = std::getenv("STALL_STATFS")) p.statfs = std::atoi(v) != 0;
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
    g_stallEnd.store((now + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(p.stall)))
                         .time_since_epoch()
                         .count());
    g_held.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::duration<double>(p.stall));
    g_held.fetch_sub(1);
    next = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(p.period - p.stall));
}

// A statfs during a stall waits for its end, as on a share whose server does not answer.
void MaybeHoldStatfs()
{
    if (!GetPolicy().statfs)
        return;
    const Clock::time_point end{Clock::duration(g_stallEnd.load())};
    if (Clock::now() < end)
        std::this_thread::sleep_until(end);
}

__attribute__((destructor)) void ReportExitUnderHeldWrite()
{
    if (g_held.load() > 0) {
        static const char text[] = "WriteStall: the process exited while a write was held\n";
        static_cast<void>(::write(2, text, sizeof text - 1));
    }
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

int statvfs(const char* path, struct statvfs* buf)
{
    static const auto real = Next<int (*)(const char*, struct statvfs*)>("statvfs");
    MaybeHoldStatfs();
    return real(path, buf);
}

int statvfs64(const char* path, struct statvfs64* buf)
{
    static const auto real = Next<int (*)(const char*, struct statvfs64*)>("statvfs64");
    MaybeHoldStatfs();
    return real(path, buf);
}

int statfs(const char* path, struct statfs* buf)
{
    static const auto real = Next<int (*)(const char*, struct statfs*)>("statfs");
    MaybeHoldStatfs();
    return real(path, buf);
}

int statfs64(const char* path, struct statfs64* buf)
{
    static const auto real = Next<int (*)(const char*, struct statfs64*)>("statfs64");
    MaybeHoldStatfs();
    return real(path, buf);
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
