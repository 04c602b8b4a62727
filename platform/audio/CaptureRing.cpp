#include "platform/audio/CaptureRing.h"

#include <algorithm>
#include <cstring>
#include <thread>

CaptureRing::CaptureRing(DWORD bufferBytes, DWORD frameBytes)
    : m_bufferBytes(bufferBytes), m_frameBytes(frameBytes),
      m_data(std::make_unique<std::uint8_t[]>(bufferBytes))
{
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

void CaptureRing::Start()
{
    m_capturePos.store(0);
    m_status.store(DSCBSTATUS_CAPTURING | DSCBSTATUS_LOOPING);
}

void CaptureRing::Stop()
{
    m_status.store(0);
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

DWORD CaptureRing::RoomBefore(DWORD pos, Region locked) const
{
    if (locked.bytes == 0)
        return m_bufferBytes;
    const DWORD intoLock = (pos + m_bufferBytes - locked.start) % m_bufferBytes;
    if (intoLock < locked.bytes)
        return 0;
    return (locked.start + m_bufferBytes - pos) % m_bufferBytes;
}

void CaptureRing::NotifyPassed(DWORD from, DWORD to)
{
    for (DWORD i = 0; i < m_notifyCount; ++i) {
        if (m_notify[i].dwOffset >= from && m_notify[i].dwOffset < to)
            SetEvent(m_notify[i].hEventNotify);
    }
}

DWORD CaptureRing::WritableBytes() const
{
    if ((m_status.load() & DSCBSTATUS_CAPTURING) == 0)
        return 0;
    const DWORD room = RoomBefore(m_capturePos.load(std::memory_order_relaxed),
                                  Unpack(m_locked.load()));
    return room - room % m_frameBytes;
}

void CaptureRing::Write(const void* data, DWORD bytes)
{
    if ((m_status.load() & DSCBSTATUS_CAPTURING) == 0)
        return;
    const auto* source = static_cast<const std::uint8_t*>(data);
    DWORD pos = m_capturePos.load(std::memory_order_relaxed);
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
            NotifyPassed(pos, pos + room);
            pos = next;
            bytes -= room;
            if (source != nullptr)
                source += room;
        }
        if (room < chunk) {
            m_overrunFrames.fetch_add(bytes / m_frameBytes, std::memory_order_relaxed);
            return;
        }
    }
}

void CaptureRing::Fail()
{
    DWORD status = m_status.load();
    while ((status & DSCBSTATUS_CAPTURING) != 0) {
        if (m_status.compare_exchange_weak(status, 0)) {
            for (DWORD i = 0; i < m_notifyCount; ++i)
                SetEvent(m_notify[i].hEventNotify);
            return;
        }
    }
}
