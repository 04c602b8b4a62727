// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an xrun cost a device that does not count its own losses: an overrun or a suspension
// discards everything the device captured since the last read. That is read off the clock, so it
// is bounded by the take's frames: since the start, the device can have captured no more frames
// than the time allows, and what it delivered or lost before already counts against them. A device
// without timing (ALSA's null device delivers as fast as it is read) loses nothing by an xrun.
//
// Thread safety: the device thread's alone.
#include <algorithm>
#include <cstdint>

class XrunLoss {
public:
    // Capture begins at nowNs (monotonic nanoseconds), at rate frames per second.
    void Start(std::int64_t nowNs, std::uint32_t rate)
    {
        m_rate = rate;
        m_start = nowNs;
        m_lastRead = nowNs;
        m_accounted = 0;
    }
    // frames were read at nowNs.
    void Read(std::uint64_t frames, std::int64_t nowNs)
    {
        m_accounted += frames;
        m_lastRead = nowNs;
    }
    // An xrun was found at nowNs: returns the frames it lost.
    std::uint64_t Xrun(std::int64_t nowNs)
    {
        const std::uint64_t sinceRead = FramesOf(nowNs - m_lastRead);
        const std::uint64_t possible = FramesOf(nowNs - m_start);
        const std::uint64_t left = possible > m_accounted ? possible - m_accounted : 0;
        const std::uint64_t lost = std::min(sinceRead, left);
        m_accounted += lost;
        m_lastRead = nowNs;
        return lost;
    }

private:
    std::uint64_t FramesOf(std::int64_t nanoseconds) const
    {
        if (nanoseconds <= 0)
            return 0;
        return static_cast<std::uint64_t>(nanoseconds) / 1000 * m_rate / 1'000'000u;
    }

    std::uint32_t m_rate = 0;
    std::int64_t m_start = 0;
    std::int64_t m_lastRead = 0;
    std::uint64_t m_accounted = 0;   // frames read or counted lost since Start
};
