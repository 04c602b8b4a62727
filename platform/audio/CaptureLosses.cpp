// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/audio/CaptureLosses.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Deliveries closer together than this are one block of the source.
constexpr std::int64_t kBlockGapNs = 5'000'000;
// How far the measure of late audio may be off.
constexpr std::int64_t kLateSlackNs = 50'000'000;

// A steady clock does not jump when the system time is set, so the difference of two readings is
// real elapsed time.
class SteadyClock final : public CaptureClock {
public:
    std::int64_t Nanoseconds() const override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

}   // namespace

const CaptureClock& SteadyCaptureClock()
{
    static const SteadyClock clock;
    return clock;
}

CaptureLosses::CaptureLosses(DWORD framesPerSecond, const CaptureClock& clock)
    : m_framesPerSecond(framesPerSecond), m_clock(clock)
{
    Reset();
}

// Restarts the measurement from now, with the start-up allowance in force until the first
// delivery. The other gap fields and m_endedAt may keep old values: they are read only while
// m_gapFrames is nonzero or m_ended is set, and both are cleared here.
void CaptureLosses::Reset()
{
    m_overrunFrames.store(0);
    m_lostFrames.store(0);
    m_unsettledFrames.store(0);
    m_unsettledAt.store(kNoLoss);
    m_gapFrames = 0;
    m_overrunAt.store(kNoLoss);
    m_lostAt.store(kNoLoss);
    m_delivering.store(false);
    m_blockFrames = 0;
    m_bLateBlock = false;
    m_longestBlock.store(0);
    m_ended.store(false);
    m_lastDelivery.store(m_clock.Nanoseconds());
}

// Rounds down, and a span that is zero or negative gives 0. At 48000 frames per second, 50 ms is
// 50,000,000 * 48000 / 1,000,000,000 = 2400 frames.
std::uint64_t CaptureLosses::FramesOf(std::int64_t nanoseconds) const
{
    if (nanoseconds <= 0)
        return 0;
    return static_cast<std::uint64_t>(nanoseconds) * m_framesPerSecond / 1'000'000'000u;
}

// Serves twice: as the base of the allowance between deliveries, and as the time after a gap
// during which late audio may still make up for it.
std::int64_t CaptureLosses::StallNanoseconds()
{
    return static_cast<std::int64_t>(kStallSeconds * 1e9);
}

// A source that delivers in large blocks is silent for about a block's length between them, so the
// longest block seen is added to the limit.
std::int64_t CaptureLosses::StallAllowance() const
{
    if (!m_delivering.load())
        return static_cast<std::int64_t>(kStartSeconds * 1e9);
    return StallNanoseconds() + m_longestBlock.load();
}

// Stores only over kNoLoss, so the first position stands until it is taken: losses at 1000 and
// then 5000 leave 1000.
void CaptureLosses::MarkLoss(std::atomic<std::uint64_t>& at, std::uint64_t capturedBytes)
{
    std::uint64_t none = kNoLoss;
    at.compare_exchange_strong(none, capturedBytes);
}

void CaptureLosses::Delivered(std::uint64_t frames, std::uint64_t capturedBytes)
{
    const std::int64_t now = m_clock.Nanoseconds();
    if (m_framesPerSecond != 0) {
        const std::int64_t gap = now - m_lastDelivery.load();
        const bool bNewBlock = !m_delivering.load() || gap >= kBlockGapNs;
        if (gap > StallAllowance()) {
            // An earlier gap still open is settled first, since the lines below overwrite its
            // figures.
            SettleGap();
            m_gapFrames = FramesOf(gap);
            m_gapEnd = now;
            m_framesSinceGap = 0;
            m_mostAhead = 0;
            m_gapAtBytes = capturedBytes;
        }
        // A block that makes up a stall (a frozen device thread handing over what waited) is
        // late audio, not the source's way of delivering: it widens no allowance.
        if (bNewBlock) {
            m_blockFrames = 0;
            m_bLateBlock = m_gapFrames != 0;
        }
        // Deliveries under 5 ms apart add up: two of 480 frames at 48000 make one block of 20 ms.
        m_blockFrames += frames;
        const auto block = static_cast<std::int64_t>(
            std::min(static_cast<double>(m_blockFrames) / m_framesPerSecond, kMaxBlockSeconds) *
            1e9);
        if (m_gapFrames != 0) {
            // How far the deliveries since the gap got ahead of the clock is what of it was late.
            m_framesSinceGap += frames;
            const auto ahead = static_cast<std::int64_t>(m_framesSinceGap) -
                               static_cast<std::int64_t>(FramesOf(now - m_gapEnd));
            // The peak is kept, so that deliveries slowing down later do not turn audio that did
            // arrive back into loss.
            m_mostAhead = std::max(m_mostAhead, ahead);
            if (now - m_gapEnd >= StallNanoseconds())
                SettleGap();
            else
                PublishUnsettled();
        }
        if (!m_bLateBlock && block > m_longestBlock.load())
            m_longestBlock.store(block);
    }
    // Stored only now, because the gap above is measured from the previous delivery.
    m_lastDelivery.store(now);
    m_delivering.store(true);
}

// Moves the starting point of the next gap to now, so that the time before this call counts
// neither as a gap nor as a stall.
void CaptureLosses::Held()
{
    m_lastDelivery.store(m_clock.Nanoseconds());
}

void CaptureLosses::Released()
{
    m_lastDelivery.store(m_clock.Nanoseconds());
}

void CaptureLosses::Ended()
{
    // The time is stored before the flag, so a reader that sees m_ended set also finds the time
    // that goes with it.
    m_endedAt.store(m_clock.Nanoseconds());
    m_ended.store(true);
}

void CaptureLosses::Overrun(std::uint64_t frames, std::uint64_t capturedBytes)
{
    MarkLoss(m_overrunAt, capturedBytes);
    m_overrunFrames.fetch_add(frames);
}

// For a loss the caller has already counted. Moving m_lastDelivery keeps the same silence from
// being counted again as a gap.
void CaptureLosses::Lost(std::uint64_t frames, std::uint64_t capturedBytes)
{
    m_lossSeq.fetch_add(1);
    MarkLoss(m_lostAt, capturedBytes);
    m_lostFrames.fetch_add(frames);
    m_lossSeq.fetch_add(1);
    m_lastDelivery.store(m_clock.Nanoseconds());
}

// A gap of 96000 frames followed by a lead of 90000 leaves 6000 lost; a lead of 94000 leaves 2000,
// which at 48000 is within the 2400 of slack and gives 0.
std::uint64_t CaptureLosses::GapLoss() const
{
    const auto late = static_cast<std::uint64_t>(std::max<std::int64_t>(m_mostAhead, 0));
    const std::uint64_t lost = m_gapFrames > late ? m_gapFrames - late : 0;
    // The gap and the lead are measured from deliveries, a packet apart at best: what late audio
    // leaves of a gap within that is no loss.
    return lost > FramesOf(kLateSlackNs) ? lost : 0;
}

// A provisional figure, which can shrink with later deliveries as the lead grows.
void CaptureLosses::PublishUnsettled()
{
    m_lossSeq.fetch_add(1);
    m_unsettledFrames.store(GapLoss());
    m_unsettledAt.store(m_gapAtBytes);
    m_lossSeq.fetch_add(1);
}

void CaptureLosses::SettleGap()
{
    if (m_gapFrames == 0)
        return;
    const std::uint64_t lost = GapLoss();
    // The sequence is odd while the loss moves from unsettled to lost, so Snapshot cannot see it
    // in both or in neither.
    m_lossSeq.fetch_add(1);
    if (lost > 0) {
        MarkLoss(m_lostAt, m_gapAtBytes);
        m_lostFrames.fetch_add(lost);
    }
    m_unsettledFrames.store(0);
    m_unsettledAt.store(kNoLoss);
    m_lossSeq.fetch_add(1);
    m_gapFrames = 0;
}

std::uint64_t CaptureLosses::OverrunFrames() const
{
    return m_overrunFrames.load();
}

// Settled losses only; Snapshot also gives what is still open.
std::uint64_t CaptureLosses::LostFrames() const
{
    return m_lostFrames.load();
}

// Retries until the sequence is even and unchanged across the three loads. This relies on writers
// not overlapping, as two at once would make it even in the middle of an update.
void CaptureLosses::Snapshot(std::uint64_t* lost, std::uint64_t* unsettled,
                             std::uint64_t* unsettledAt) const
{
    for (;;) {
        const std::uint32_t seq = m_lossSeq.load();
        if ((seq & 1u) != 0) {
            std::this_thread::yield();
            continue;
        }
        *lost = m_lostFrames.load();
        *unsettled = m_unsettledFrames.load();
        *unsettledAt = m_unsettledAt.load();
        if (m_lossSeq.load() == seq)
            return;
    }
}

// Gives the whole silence once it exceeds the allowance, not just the excess, and adds it to no
// total. After Ended the figure stops growing.
std::uint64_t CaptureLosses::StalledFrames() const
{
    if (m_framesPerSecond == 0)
        return 0;
    const std::int64_t now = m_ended.load() ? m_endedAt.load() : m_clock.Nanoseconds();
    const std::uint64_t frames = FramesOf(now - m_lastDelivery.load());
    return frames > FramesOf(StallAllowance()) ? frames : 0;
}

// Reads and clears in one step, so a loss marked at the same moment is either returned now or kept
// for the next call.
std::uint64_t CaptureLosses::TakeOverrunAt()
{
    return m_overrunAt.exchange(kNoLoss);
}

std::uint64_t CaptureLosses::TakeLostAt()
{
    return m_lostAt.exchange(kNoLoss);
}
