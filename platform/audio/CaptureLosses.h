// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a capture lost and where, in captured bytes: frames the ring had no room for (overruns),
// frames the device lost before they reached it (xruns, holes in a server's stream), and a source
// that delivered nothing for longer than a stall, less what of that silence was only late.
//
// A device thread held back (a frozen or overloaded process) finds the gap's audio waiting and
// hands it over faster than real time: that part was late, not lost. So a silence is settled only
// once the source has delivered for kStallSeconds after it, as the gap less how far the deliveries
// got ahead of the clock. A source that delivers in blocks (a second or two at once, as a sine
// source, a network or Bluetooth one does) is silent between them by nature: the largest block it
// has delivered, up to kMaxBlockSeconds, adds to the silence that counts as a stall; the block of
// late audio that makes up a stall does not.
//
// Thread safety: Delivered, Held, Overrun and Lost are called by the one producer; Reset,
// Released and Ended by the consumer while the producer ignores the capture or between its
// deliveries; the Take* members by the one consumer; the readers from any thread.
#include "platform/kernel/Types.h"

#include <atomic>
#include <cstdint>

// Monotonic time for loss accounting, injectable so that tests of silences need not sleep.
class CaptureClock {
public:
    virtual std::int64_t Nanoseconds() const = 0;

protected:
    ~CaptureClock() = default;
};

// The steady clock every real capture runs on.
const CaptureClock& SteadyCaptureClock();

class CaptureLosses {
public:
    static constexpr double kStallSeconds = 0.5;
    // A device may take a while to deliver its first frames (a source waking from suspend); nothing
    // of the take exists before them, so only a start slower than this counts as a stall.
    static constexpr double kStartSeconds = 2.0;
    static constexpr double kMaxBlockSeconds = 2.0;
    static constexpr std::uint64_t kNoLoss = ~std::uint64_t{0};

    // framesPerSecond 0: no stall detection.
    CaptureLosses(DWORD framesPerSecond, const CaptureClock& clock);
    CaptureLosses(const CaptureLosses&) = delete;
    CaptureLosses& operator=(const CaptureLosses&) = delete;

    // Forgets everything; the stall clock starts now.
    void Reset();

    // Producer: frames about to be placed after capturedBytes. Ends a stall and settles an
    // earlier one.
    void Delivered(std::uint64_t frames, std::uint64_t capturedBytes);
    // Producer: a delivery dropped uncounted (a hold): no silence of the source.
    void Held();
    // Producer: frames with no room in the ring, after capturedBytes.
    void Overrun(std::uint64_t frames, std::uint64_t capturedBytes);
    // Producer: frames the device lost on its side, after capturedBytes; the stall clock starts
    // again, as the device has just accounted for its silence.
    void Lost(std::uint64_t frames, std::uint64_t capturedBytes);
    // Consumer: a hold ended; its time does not count toward a stall.
    void Released();
    // Consumer: the capture ended; a stall going on stands from now on as it is now.
    void Ended();

    std::uint64_t OverrunFrames() const;
    // Frames lost before the ring: device losses and settled stalls.
    std::uint64_t LostFrames() const;
    // LostFrames, with the loss of an ended stall not yet settled and where it began (kNoLoss
    // when there is none), read together: a stall moves from the second to the first at once.
    void Snapshot(std::uint64_t* lost, std::uint64_t* unsettled, std::uint64_t* unsettledAt) const;
    // Frames of a stall still going on now (nothing delivered for longer than a stall), else 0.
    std::uint64_t StalledFrames() const;

    // Consumer: where the first overrun and the first loss since the last call happened; kNoLoss
    // when none did. Taking them starts the next period.
    std::uint64_t TakeOverrunAt();
    std::uint64_t TakeLostAt();

private:
    std::uint64_t FramesOf(std::int64_t nanoseconds) const;
    static std::int64_t StallNanoseconds();
    // The silence that counts as a stall now: longer before the first delivery, and longer for a
    // source that delivers in blocks.
    std::int64_t StallAllowance() const;
    // Producer: the frames of the stall being settled not made up by late audio so far.
    std::uint64_t GapLoss() const;
    void PublishUnsettled();
    void SettleGap();
    // Producer: notes where a loss happened unless one is noted already.
    static void MarkLoss(std::atomic<std::uint64_t>& at, std::uint64_t capturedBytes);

    const DWORD m_framesPerSecond;
    const CaptureClock& m_clock;

    // Written by the producer (and by Reset), read by anyone.
    std::atomic<std::uint64_t> m_overrunFrames{0};
    std::atomic<std::uint64_t> m_lostFrames{0};
    // The stall being settled, its loss so far and where it began: written by the producer
    // between two bumps of m_lossSeq (as are the changes of m_lostFrames), read by anyone.
    std::atomic<std::uint64_t> m_unsettledFrames{0};
    std::atomic<std::uint64_t> m_unsettledAt{kNoLoss};
    std::atomic<std::uint32_t> m_lossSeq{0};
    // Producer only (and Reset): the stall being settled, in frames (0: none); when it ended;
    // frames delivered since; how far those got ahead of the clock at most; where it began.
    std::uint64_t m_gapFrames = 0;
    std::int64_t m_gapEnd = 0;
    std::uint64_t m_framesSinceGap = 0;
    std::int64_t m_mostAhead = 0;
    std::uint64_t m_gapAtBytes = 0;
    // Where a loss happened: set by the producer when empty, taken by the consumer.
    std::atomic<std::uint64_t> m_overrunAt{kNoLoss};
    std::atomic<std::uint64_t> m_lostAt{kNoLoss};
    // When the producer last delivered: written by the producer, by Reset and Released; read by
    // anyone.
    std::atomic<std::int64_t> m_lastDelivery{0};
    // When the capture ended, once m_ended is set: written by the consumer (Ended, Reset), read by
    // anyone.
    std::atomic<std::int64_t> m_endedAt{0};
    std::atomic<bool> m_ended{false};
    // Whether the producer has delivered since Reset: written by the producer (and Reset), read by
    // anyone.
    std::atomic<bool> m_delivering{false};
    // Producer only (and Reset): the frames of the block being delivered, one delivery hard on the
    // heels of another.
    std::uint64_t m_blockFrames = 0;
    // Producer only (and Reset): that block began while a stall was being settled.
    bool m_bLateBlock = false;
    // The longest block delivered, in ns of audio (at most kMaxBlockSeconds): written by the
    // producer (and Reset), read by anyone.
    std::atomic<std::int64_t> m_longestBlock{0};
};
