// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/audio/CaptureRing.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <system_error>

namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

std::uint32_t* FutexWord(std::atomic<std::uint32_t>& word)
{
    return reinterpret_cast<std::uint32_t*>(&word);
}

// Sleeps while word still holds expected; may return early (the caller re-checks).
void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected)
{
    syscall(SYS_futex, FutexWord(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWake(std::atomic<std::uint32_t>& word)
{
    syscall(SYS_futex, FutexWord(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}   // namespace

CaptureRing::CaptureRing(DWORD bufferBytes, DWORD frameBytes, DWORD framesPerSecond)
    : m_bufferBytes(bufferBytes), m_frameBytes(frameBytes), m_framesPerSecond(framesPerSecond),
      m_data(std::make_unique<std::uint8_t[]>(bufferBytes))
{
}

CaptureRing::~CaptureRing()
{
    EndRelay();
}

std::int64_t CaptureRing::Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

std::uint64_t CaptureRing::FramesOf(std::int64_t nanoseconds) const
{
    if (nanoseconds <= 0)
        return 0;
    return static_cast<std::uint64_t>(nanoseconds) * m_framesPerSecond / 1'000'000'000u;
}

std::uint64_t CaptureRing::Pack(Region r)
{
    return (std::uint64_t{r.start} << 32) | r.bytes;
}

CaptureRing::Region CaptureRing::Unpack(std::uint64_t v)
{
    return {static_cast<DWORD>(v >> 32), static_cast<DWORD>(v & 0xFFFFFFFFu)};
}

HRESULT CaptureRing::SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions)
{
    if (m_status.load() != 0)
        return DSERR_INVALIDCALL;
    if (count > kMaxNotifications || (count > 0 && positions == nullptr))
        return DSERR_INVALIDPARAM;
    for (DWORD i = 0; i < count; ++i) {
        if (positions[i].dwOffset >= m_bufferBytes || positions[i].hEventNotify == nullptr)
            return DSERR_INVALIDPARAM;
    }
    std::copy_n(positions, count, m_notify.begin());
    m_notifyCount = count;
    return DS_OK;
}

DWORD CaptureRing::FragmentBytes() const
{
    std::array<DWORD, kMaxNotifications> offsets{};
    for (DWORD i = 0; i < m_notifyCount; ++i)
        offsets[i] = m_notify[i].dwOffset;
    std::sort(offsets.begin(), offsets.begin() + m_notifyCount);
    DWORD smallest = m_bufferBytes / 4;
    for (DWORD i = 0; i < m_notifyCount; ++i) {
        const DWORD next = i + 1 < m_notifyCount ? offsets[i + 1] : offsets[0] + m_bufferBytes;
        if (next > offsets[i])
            smallest = std::min(smallest, next - offsets[i]);
    }
    smallest -= smallest % m_frameBytes;
    return std::max(smallest, m_frameBytes);
}

HRESULT CaptureRing::Start()
{
    EndRelay();
    m_capturePos.store(0);
    m_capturedBytes.store(0);
    m_overrunFrames.store(0);
    m_lostFrames.store(0);
    m_unsettledFrames.store(0);
    m_unsettledAt.store(kNoLoss);
    m_gapFrames = 0;
    m_overrunAt.store(kNoLoss);
    m_lostAt.store(kNoLoss);
    m_passed.store(0);
    m_relayedSeq.store(m_wakeSeq.load());
    m_hold.store(false);
    m_delivering.store(false);
    m_lastDelivery.store(Now());
    m_relayQuit.store(false);
    try {
        m_relay = std::thread(&CaptureRing::Relay, this);
    } catch (const std::system_error&) {
        return DSERR_GENERIC;
    }
    m_status.store(DSCBSTATUS_CAPTURING | DSCBSTATUS_LOOPING);
    return DS_OK;
}

void CaptureRing::Stop()
{
    m_status.store(0);
    EndRelay();
}

void CaptureRing::SetHold(bool hold)
{
    // A pause is no silence of the source: its time does not count toward a stall.
    if (!hold)
        m_lastDelivery.store(Now());
    m_hold.store(hold);
}

void CaptureRing::Relay()
{
    for (;;) {
        const std::uint32_t seq = m_wakeSeq.load();
        const std::uint32_t bits = m_passed.exchange(0);
        for (DWORD i = 0; i < m_notifyCount; ++i)
            if ((bits >> i) & 1u)
                SetEvent(m_notify[i].hEventNotify);
        m_relayedSeq.store(seq);
        if (bits == 0) {
            if (m_relayQuit.load())
                return;
            FutexWait(m_wakeSeq, seq);
        }
    }
}

void CaptureRing::WaitRelayed() const
{
    const std::uint32_t target = m_wakeSeq.load();
    while (static_cast<std::int32_t>(m_relayedSeq.load() - target) < 0)
        std::this_thread::yield();
}

void CaptureRing::EndRelay()
{
    if (!m_relay.joinable())
        return;
    m_relayQuit.store(true);
    m_wakeSeq.fetch_add(1);
    FutexWake(m_wakeSeq);
    m_relay.join();
}

void CaptureRing::Wake(std::uint32_t bits)
{
    // Most of the time the kernel's lock is free and the consumer wakes straight from here; only
    // what cannot be set at once takes the detour through the relay.
    std::uint32_t left = 0;
    for (DWORD i = 0; i < m_notifyCount; ++i)
        if (((bits >> i) & 1u) != 0 && !TrySetEvent(m_notify[i].hEventNotify))
            left |= 1u << i;
    if (left == 0)
        return;
    m_passed.fetch_or(left);
    m_wakeSeq.fetch_add(1);
    FutexWake(m_wakeSeq);
}

HRESULT CaptureRing::Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2,
                          DWORD* bytes2, DWORD flags)
{
    if ((flags & ~DSCBLOCK_ENTIREBUFFER) != 0 || part1 == nullptr || bytes1 == nullptr)
        return DSERR_INVALIDPARAM;
    if (flags & DSCBLOCK_ENTIREBUFFER)
        bytes = m_bufferBytes;
    if (offset >= m_bufferBytes || bytes == 0 || bytes > m_bufferBytes)
        return DSERR_INVALIDPARAM;
    const DWORD first = std::min(bytes, m_bufferBytes - offset);
    if (first < bytes && (part2 == nullptr || bytes2 == nullptr))
        return DSERR_INVALIDPARAM;
    if (m_lockPart1 != nullptr)
        return DSERR_INVALIDCALL;

    const Region wanted{offset, bytes};
    m_locked.store(Pack(wanted));
    // The producer checks the locked region after announcing its copy, so either it sees this lock
    // or its copy is visible here: wait for such a copy to end.
    for (;;) {
        const Region writing = Unpack(m_writing.load());
        if (writing.bytes == 0 || RoomBefore(writing.start, wanted) >= writing.bytes)
            break;
        std::this_thread::yield();
    }

    *part1 = m_data.get() + offset;
    *bytes1 = first;
    if (part2 != nullptr)
        *part2 = first < bytes ? m_data.get() : nullptr;
    if (bytes2 != nullptr)
        *bytes2 = bytes - first;
    m_lockPart1 = *part1;
    m_lockPart2 = first < bytes ? m_data.get() : nullptr;
    return DS_OK;
}

HRESULT CaptureRing::Unlock(const void* part1, DWORD /*bytes1*/, const void* part2,
                            DWORD /*bytes2*/)
{
    if (m_lockPart1 == nullptr || part1 != m_lockPart1 || part2 != m_lockPart2)
        return DSERR_INVALIDPARAM;
    m_lockPart1 = nullptr;
    m_lockPart2 = nullptr;
    m_locked.store(0);
    return DS_OK;
}

DWORD CaptureRing::Status() const
{
    return m_status.load();
}

DWORD CaptureRing::CapturePosition() const
{
    return m_capturePos.load();
}

std::uint64_t CaptureRing::OverrunFrames() const
{
    return m_overrunFrames.load(std::memory_order_relaxed);
}

std::uint64_t CaptureRing::CapturedBytes() const
{
    return m_capturedBytes.load();
}

std::uint64_t CaptureRing::LostFrames() const
{
    return m_lostFrames.load();
}

std::uint64_t CaptureRing::StalledFrames() const
{
    if (m_framesPerSecond == 0 || (m_status.load() & DSCBSTATUS_CAPTURING) == 0 || m_hold.load())
        return 0;
    const std::uint64_t frames = FramesOf(Now() - m_lastDelivery.load());
    return frames > FramesOf(StallAllowance()) ? frames : 0;
}

std::uint64_t CaptureRing::TakeOverrunAt()
{
    return m_overrunAt.exchange(kNoLoss);
}

std::uint64_t CaptureRing::TakeLostAt()
{
    return m_lostAt.exchange(kNoLoss);
}

void CaptureRing::MarkLoss(std::atomic<std::uint64_t>& at)
{
    std::uint64_t none = kNoLoss;
    at.compare_exchange_strong(none, m_capturedBytes.load());
}

void CaptureRing::Delivered(std::uint64_t frames)
{
    const std::int64_t now = Now();
    if (m_framesPerSecond != 0) {
        const std::int64_t gap = now - m_lastDelivery.load();
        if (gap > StallAllowance()) {
            SettleGap();
            m_gapFrames = FramesOf(gap);
            m_gapEnd = now;
            m_framesSinceGap = 0;
            m_mostAhead = 0;
            m_gapAtBytes = m_capturedBytes.load();
        }
        if (m_gapFrames != 0) {
            // A device thread held back finds the gap's audio waiting and hands it over faster
            // than real time: how far it gets ahead of the clock is what of the gap was only late.
            m_framesSinceGap += frames;
            const auto ahead = static_cast<std::int64_t>(m_framesSinceGap) -
                               static_cast<std::int64_t>(FramesOf(now - m_gapEnd));
            m_mostAhead = std::max(m_mostAhead, ahead);
            if (now - m_gapEnd >= StallNanoseconds())
                SettleGap();
            else
                PublishUnsettled();
        }
    }
    m_lastDelivery.store(now);
    m_delivering.store(true);
}

std::int64_t CaptureRing::StallNanoseconds()
{
    return static_cast<std::int64_t>(kStallSeconds * 1e9);
}

std::int64_t CaptureRing::StallAllowance() const
{
    return m_delivering.load() ? StallNanoseconds() : static_cast<std::int64_t>(kStartSeconds * 1e9);
}

std::uint64_t CaptureRing::GapLoss() const
{
    const auto late = static_cast<std::uint64_t>(std::max<std::int64_t>(m_mostAhead, 0));
    return m_gapFrames > late ? m_gapFrames - late : 0;
}

void CaptureRing::PublishUnsettled()
{
    m_lossSeq.fetch_add(1);
    m_unsettledFrames.store(GapLoss());
    m_unsettledAt.store(m_gapAtBytes);
    m_lossSeq.fetch_add(1);
}

void CaptureRing::SettleGap()
{
    if (m_gapFrames == 0)
        return;
    const std::uint64_t lost = GapLoss();
    m_lossSeq.fetch_add(1);
    if (lost > 0) {
        std::uint64_t none = kNoLoss;
        m_lostAt.compare_exchange_strong(none, m_gapAtBytes);
        m_lostFrames.fetch_add(lost);
    }
    m_unsettledFrames.store(0);
    m_unsettledAt.store(kNoLoss);
    m_lossSeq.fetch_add(1);
    m_gapFrames = 0;
}

void CaptureRing::LossSnapshot(std::uint64_t* lost, std::uint64_t* unsettled,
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

void CaptureRing::AddLostFrames(std::uint64_t frames)
{
    m_lossSeq.fetch_add(1);
    MarkLoss(m_lostAt);
    m_lostFrames.fetch_add(frames);
    m_lossSeq.fetch_add(1);
    m_lastDelivery.store(Now());
}

DWORD CaptureRing::RoomBefore(DWORD pos, Region locked) const
{
    if (locked.bytes == 0)
        return m_bufferBytes;
    const DWORD intoLock = (pos + m_bufferBytes - locked.start) % m_bufferBytes;
    if (intoLock < locked.bytes)
        return 0;
    return (locked.start + m_bufferBytes - pos) % m_bufferBytes;
}

std::uint32_t CaptureRing::PassedBits(DWORD from, DWORD to) const
{
    std::uint32_t bits = 0;
    for (DWORD i = 0; i < m_notifyCount; ++i) {
        if (m_notify[i].dwOffset >= from && m_notify[i].dwOffset < to)
            bits |= 1u << i;
    }
    return bits;
}

DWORD CaptureRing::WritableBytes() const
{
    if ((m_status.load() & DSCBSTATUS_CAPTURING) == 0)
        return 0;
    const DWORD room = RoomBefore(m_capturePos.load(std::memory_order_relaxed),
                                  Unpack(m_locked.load()));
    return room - room % m_frameBytes;
}

DWORD CaptureRing::Write(const void* data, DWORD bytes)
{
    if ((m_status.load() & DSCBSTATUS_CAPTURING) == 0)
        return 0;
    if (m_hold.load()) {
        m_lastDelivery.store(Now());
        return 0;
    }
    Delivered(bytes / m_frameBytes);
    const auto* source = static_cast<const std::uint8_t*>(data);
    DWORD pos = m_capturePos.load(std::memory_order_relaxed);
    std::uint32_t passed = 0;
    DWORD placed = 0;
    while (bytes > 0) {
        const DWORD chunk = std::min(bytes, m_bufferBytes - pos);
        m_writing.store(Pack({pos, chunk}));
        DWORD room = std::min(chunk, RoomBefore(pos, Unpack(m_locked.load())));
        room -= room % m_frameBytes;
        if (room > 0) {
            if (source != nullptr)
                std::memcpy(m_data.get() + pos, source, room);
            else
                std::memset(m_data.get() + pos, 0, room);
        }
        m_writing.store(0);
        if (room > 0) {
            const DWORD next = (pos + room) % m_bufferBytes;
            m_capturePos.store(next);
            m_capturedBytes.fetch_add(room);
            passed |= PassedBits(pos, pos + room);
            pos = next;
            bytes -= room;
            placed += room;
            if (source != nullptr)
                source += room;
        }
        if (room < chunk) {
            MarkLoss(m_overrunAt);
            m_overrunFrames.fetch_add(bytes / m_frameBytes, std::memory_order_relaxed);
            break;
        }
    }
    if (passed != 0)
        Wake(passed);
    return placed;
}

void CaptureRing::Fail()
{
    DWORD status = m_status.load();
    while ((status & DSCBSTATUS_CAPTURING) != 0) {
        if (m_status.compare_exchange_weak(status, 0)) {
            Wake(m_notifyCount >= 32 ? ~0u : (1u << m_notifyCount) - 1u);
            return;
        }
    }
}
