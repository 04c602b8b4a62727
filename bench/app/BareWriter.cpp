// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of the recorder's writer thread: one thread doing only the writer's job at a given
// rate. Woken by a timerfd every PERIOD_US microseconds (the rate the capture thread hands on its
// batches), it appends what 128 kbit/s encodes in that time in one write and, once a second,
// makes the file's data durable (fdatasync) and then rewrites a tag's worth of bytes at its head,
// in that order, as the writer does. It runs until killed.
//
//   tapvox_bare_writer PERIOD_US FILE
#include <fcntl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const long periodUs = std::strtol(argv[1], nullptr, 10);
    if (periodUs <= 0 || periodUs >= 1'000'000)
        return 2;
    const int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    const itimerspec period{{0, periodUs * 1000}, {0, periodUs * 1000}};
    if (fd < 0 || timer < 0 || timerfd_settime(timer, 0, &period, nullptr) != 0)
        return 1;
    constexpr std::size_t kBytesPerSecond = 128'000 / 8;
    constexpr std::size_t kTagBytes = 208;
    const std::vector<std::uint8_t> bytes(kBytesPerSecond * static_cast<std::size_t>(periodUs) /
                                          1'000'000);
    auto unsyncedSince = std::chrono::steady_clock::now();
    for (;;) {
        std::uint64_t n = 0;
        if (read(timer, &n, sizeof n) != static_cast<ssize_t>(sizeof n))
            return 1;
        if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            return 1;
        const auto now = std::chrono::steady_clock::now();
        if (now - unsyncedSince >= std::chrono::seconds(1)) {
            if (fdatasync(fd) != 0 || pwrite(fd, bytes.data(), kTagBytes, 0) != kTagBytes)
                return 1;
            unsyncedSince = now;
        }
    }
}
