// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/audio/CaptureRing.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

namespace {

// Works out the store's size by rounding kStoreSeconds of audio up to whole laps of the buffer.
// With 44100 frames a second, 4 bytes a frame and a 100000-byte buffer, 705600 bytes are wanted,
// so 8 laps give 800000. A rate of 0 wants nothing and still gets one lap.
DWORD StoreBytesFor(DWORD bufferBytes, DWORD frameBytes, DWORD framesPerSecond)
{
    const auto wanted = static_cast<std::uint64_t>(CaptureRing::kStoreSeconds * framesPerSecond) *
                        frameBytes;
    const std::uint64_t laps = std::max<std::uint64_t>((wanted + bufferBytes - 1) / bufferBytes, 1);
    return static_cast<DWORD>(laps * bufferBytes);
}

// Fresh anonymous pages, whatever malloc did with a store freed before: none is resident until
// written.
std::uint8_t* MapStore(DWORD bytes)
{
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null.
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<std::uint8_t*>(p);
}

}   // namespace

// Members are initialised in the order the class declares them, so m_storeBytes must stay declared
// ahead of m_data, whose mapping is sized by it.
CaptureRing::CaptureRing(DWORD bufferBytes, DWORD frameBytes, DWORD framesPerSecond,
                         const CaptureClock& clock)
    : m_bufferBytes(bufferBytes), m_frameBytes(frameBytes),
      m_storeBytes(StoreBytesFor(bufferBytes, frameBytes, framesPerSecond)),
      m_data(MapStore(m_storeBytes)), m_losses(framesPerSecond, clock)
{
}

CaptureRing::~CaptureRing()
{
    munmap(m_data, m_storeBytes);
}

DWORD CaptureRing::StoreOffset(std::uint64_t at, std::uint64_t base) const
{
    // Needs at >= base, as the subtraction is unsigned. With a store of 8000 and base 4000,
    // captured byte 13000 lies at offset 1000.
    return static_cast<DWORD>((at - base) % m_storeBytes);
}

std::uint64_t CaptureRing::Pack(Region r)
{
    // Start and length share one 64-bit word so that the other thread reads both in one atomic
    // load, never the start of one region with the length of another. Storing plain 0 means no
    // region.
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
    // Every entry is checked before one is copied, so a refused call leaves the earlier
    // notifications in place.
    for (DWORD i = 0; i < count; ++i) {
        if (positions[i].dwOffset >= m_bufferBytes || positions[i].hEventNotify == nullptr)
            return DSERR_INVALIDPARAM;
    }
    std::copy_n(positions, count, m_notify.begin());
    m_notifyCount = count;
    return DS_OK;
}

// Sorts a copy of the offsets and takes the smallest gap, the last one wrapping round to the
// first. In a buffer of 8000, offsets 0, 1000 and 5000 leave gaps of 1000, 4000 and 3000, so the
// result is 1000, below the quarter of 2000 it starts from.
DWORD CaptureRing::FragmentBytes() const
{
    std::array<DWORD, kMaxNotifications> offsets{};
    for (DWORD i = 0; i < m_notifyCount; ++i)
        offsets[i] = m_notify[i].dwOffset;
    std::sort(offsets.begin(), offsets.begin() + m_notifyCount);
    DWORD smallest = m_bufferBytes / 4;
    for (DWORD i = 0; i < m_notifyCount; ++i) {
        const DWORD next = i + 1 < m_notifyCount ? offsets[i + 1] : offsets[0] + m_bufferBytes;
        // Two notifications at the same offset leave no gap between them; counting it would bring
        // the result down to a single frame.
        if (next > offsets[i])
            smallest = std::min(smallest, next - offsets[i]);
    }
    smallest -= smallest % m_frameBytes;
    return std::max(smallest, m_frameBytes);
}

HRESULT CaptureRing::Start()
{
    m_capturedBytes.store(0);
    m_base.store(0);
    m_segmentBytes.store(0);
    m_readBytes.store(0);
    m_losses.Reset();
    m_hold.store(false);
    m_ended.store(false);
    m_discardedFrames = 0;
    // Set last: until then Write and Discard return at once, so the producer never works with
    // counters that are half reset.
    m_status.store(DSCBSTATUS_CAPTURING | DSCBSTATUS_LOOPING);
    return DS_OK;
}

void CaptureRing::Stop()
{
    m_status.store(0);
}

void CaptureRing::End()
{
    m_losses.Ended();
    m_ended.store(true);
}

void CaptureRing::SettleDiscarded()
{
    // No later Write will report these frames, so they are put at the final capture count.
    if (m_discardedFrames != 0)
        m_losses.Lost(m_discardedFrames, m_capturedBytes.load());
    m_discardedFrames = 0;
}

void CaptureRing::Discard(DWORD bytes)
{
    if ((m_status.load() & DSCBSTATUS_CAPTURING) == 0 || m_ended.load())
        return;
    if (m_hold.load()) {
        m_losses.Held();
        return;
    }
    m_losses.Delivered(bytes / m_frameBytes, m_capturedBytes.load(std::memory_order_relaxed));
    // Only summed here: three discards of 480 frames become one loss of 1440 at the next Write
    // that brings bytes.
    m_discardedFrames += bytes / m_frameBytes;
}

void CaptureRing::SetHold(bool hold)
{
    // A pause is no silence of the source: its time does not count toward a stall.
    if (!hold)
        m_losses.Released();
    // Changed only after Released has run; the other way round, StalledFrames could find the hold
    // gone while its time still counted as silence.
    m_hold.store(hold);
}

void CaptureRing::Wake(std::uint32_t bits)
{
    for (DWORD i = 0; i < m_notifyCount; ++i)
        if ((bits >> i) & 1u)
            SetEvent(m_notify[i].hEventNotify);
}

std::uint64_t CaptureRing::LockRegion(std::uint64_t at, DWORD bytes)
{
    const Region wanted{StoreOffset(at, m_base.load()), bytes};
    m_locked.store(Pack(wanted));
    // The producer checks the locked region after announcing its copy, so either it sees this lock
    // or its copy is visible here: wait for such a copy to end. It raised the count before it
    // began, so the count read after the wait covers every byte written into the region.
    for (;;) {
        const Region writing = Unpack(m_writing.load());
        // The copy is clear of the region if it ends before the region starts. A copy of 1000
        // bytes at 3000 against a region at 3500 has room for only 500, so it is waited out.
        if (writing.bytes == 0 || RoomBefore(writing.start, wanted) >= writing.bytes)
            break;
        std::this_thread::yield();
    }
    return m_capturedBytes.load();
}

CaptureSegment CaptureRing::LockSegment(std::uint64_t n, DWORD segmentBytes, const void** data,
                                        std::uint64_t* oldestWhole)
{
    // Stored even when the answer is NotYet, as BeginAgain leaves the base where it is until it
    // knows the segment size.
    m_segmentBytes.store(segmentBytes, std::memory_order_relaxed);
    const std::uint64_t at = n * segmentBytes;
    const auto gone = [&](std::uint64_t captured) {
        // Bytes before captured - store are gone: the first segment starting at or after it.
        const std::uint64_t first = captured - m_storeBytes;
        *oldestWhole = (first + segmentBytes - 1) / segmentBytes;
        // What was written over counts as passed, or WritableBytes would go on treating it as
        // unread.
        m_readBytes.store(std::max(m_readBytes.load(), *oldestWhole * segmentBytes));
        return CaptureSegment::WrittenOver;
    };
    std::uint64_t captured = m_capturedBytes.load();
    if (captured < at + segmentBytes)
        return CaptureSegment::NotYet;
    if (captured - at > m_storeBytes)
        return gone(captured);
    // The count may have risen since it was read above, so LockCaptured judges again from the
    // count read under the lock.
    const void* locked = LockCaptured(at, segmentBytes, &captured);
    if (locked == nullptr)
        return gone(captured);
    *data = locked;
    return CaptureSegment::Locked;
}

CaptureSegment CaptureRing::LockSegmentPart(std::uint64_t n, DWORD segmentBytes,
                                            const void** data, DWORD* bytes)
{
    const std::uint64_t at = n * segmentBytes;
    std::uint64_t captured = m_capturedBytes.load();
    if (captured <= at)
        return CaptureSegment::NotYet;
    if (captured - at > m_storeBytes)
        return CaptureSegment::WrittenOver;
    // With segments of 1000 and 3400 bytes captured, segment 3 yields 400 bytes.
    const auto part = static_cast<DWORD>(std::min<std::uint64_t>(captured - at, segmentBytes));
    const void* locked = LockCaptured(at, part, &captured);
    if (locked == nullptr)
        return CaptureSegment::WrittenOver;
    *data = locked;
    *bytes = part;
    return CaptureSegment::Locked;
}

const void* CaptureRing::LockCaptured(std::uint64_t at, DWORD bytes, std::uint64_t* captured)
{
    *captured = LockRegion(at, bytes);
    // Exactly one store ahead is still whole: the byte at the region's start is replaced only by
    // the byte a full store later.
    if (*captured - at > m_storeBytes) {
        m_locked.store(0);
        return nullptr;
    }
    m_lockData = m_data + StoreOffset(at, m_base.load());
    m_lockEnd = at + bytes;
    return m_lockData;
}

void CaptureRing::UnlockSegment()
{
    m_lockData = nullptr;
    // The maximum keeps the mark from moving back when an older segment is unlocked after a newer
    // one.
    m_readBytes.store(std::max(m_readBytes.load(), m_lockEnd));
    m_locked.store(0);
}

DWORD CaptureRing::Status() const
{
    return m_status.load();
}

DWORD CaptureRing::CapturePosition() const
{
    return static_cast<DWORD>(m_capturedBytes.load() % m_bufferBytes);
}

std::uint64_t CaptureRing::CapturedBytes() const
{
    return m_capturedBytes.load();
}

std::uint64_t CaptureRing::StalledFrames() const
{
    if ((m_status.load() & DSCBSTATUS_CAPTURING) == 0 || m_hold.load())
        return 0;
    return m_losses.StalledFrames();
}

void CaptureRing::AddLostFrames(std::uint64_t frames)
{
    m_losses.Lost(frames, m_capturedBytes.load(std::memory_order_relaxed));
}

// With a store of 8000 and 1000 bytes locked at 6000, position 6500 is inside the lock and gets 0,
// while 7500 gets 6500, counted round the store's end.
DWORD CaptureRing::RoomBefore(DWORD pos, Region locked) const
{
    if (locked.bytes == 0)
        return m_storeBytes;
    const DWORD intoLock = (pos + m_storeBytes - locked.start) % m_storeBytes;
    if (intoLock < locked.bytes)
        return 0;
    return (locked.start + m_storeBytes - pos) % m_storeBytes;
}

std::uint32_t CaptureRing::PassedBits(std::uint64_t capturedBytes, DWORD bytes) const
{
    const auto from = static_cast<DWORD>(capturedBytes % m_bufferBytes);
    std::uint32_t bits = 0;
    for (DWORD i = 0; i < m_notifyCount; ++i) {
        // The distance from the write's start forward to the offset, round the buffer. With a
        // buffer of 4000, writing 1000 bytes from 3500 passes offset 0 (distance 500) but not
        // offset 500 (distance 1000), whose byte comes next.
        if ((m_notify[i].dwOffset + m_bufferBytes - from) % m_bufferBytes < bytes)
            bits |= 1u << i;
    }
    return bits;
}

DWORD CaptureRing::WritableBytes() const
{
    if ((m_status.load() & DSCBSTATUS_CAPTURING) == 0 || m_ended.load())
        return 0;
    const std::uint64_t captured = m_capturedBytes.load(std::memory_order_relaxed);
    const std::uint64_t read = m_readBytes.load();
    const std::uint64_t unread = captured > read ? captured - read : 0;
    // Unread audio is capped at the store's size, since a producer that has overtaken the consumer
    // can be more than a store ahead.
    const auto free = static_cast<DWORD>(m_storeBytes - std::min<std::uint64_t>(unread, m_storeBytes));
    const DWORD room = std::min(
        free, RoomBefore(StoreOffset(captured, m_base.load(std::memory_order_relaxed)),
                         Unpack(m_locked.load())));
    return room - room % m_frameBytes;
}

std::uint64_t CaptureRing::BeginAgain(std::uint64_t captured)
{
    const std::uint64_t base = m_base.load(std::memory_order_relaxed);
    const DWORD segment = m_segmentBytes.load(std::memory_order_relaxed);
    const std::uint64_t read = m_readBytes.load();
    const std::uint64_t lap = read - read % m_bufferBytes;
    // Only while no whole segment waits, so the consumer locks nothing before the count raised
    // after the move tells it of one; what it passed is never read again.
    if (segment == 0 || lap == base || read > captured || captured - read >= segment ||
        read % segment != 0 || m_locked.load() != 0)
        return base;
    // With a buffer of 4000, base 0, 9000 read and 9300 captured, 300 bytes move from offset 9000
    // to 1000 and the base becomes 8000. The part is shorter than a segment and segments tile the
    // buffer, so it does not cross the store's end. Where the base moves by whole stores, source
    // and target are the same bytes, which memmove allows.
    std::memmove(m_data + (read - lap), m_data + StoreOffset(read, base), captured - read);
    m_base.store(lap, std::memory_order_relaxed);
    return lap;
}

DWORD CaptureRing::Write(const void* data, DWORD bytes)
{
    if ((m_status.load() & DSCBSTATUS_CAPTURING) == 0 || m_ended.load())
        return 0;
    if (m_hold.load()) {
        m_losses.Held();
        return 0;
    }
    std::uint64_t captured = m_capturedBytes.load(std::memory_order_relaxed);
    const std::uint64_t base = BeginAgain(captured);
    // What was discarded before ends here, where these frames go.
    if (m_discardedFrames != 0 && bytes != 0) {
        m_losses.Lost(m_discardedFrames, captured);
        m_discardedFrames = 0;
    }
    // Told of the whole delivery before any is placed: the source did deliver it, even if the ring
    // then drops some.
    m_losses.Delivered(bytes / m_frameBytes, captured);
    const auto* source = static_cast<const std::uint8_t*>(data);
    std::uint32_t passed = 0;
    DWORD placed = 0;
    while (bytes > 0) {
        const DWORD pos = StoreOffset(captured, base);
        // A copy stops at the store's end and the next pass goes on from offset 0: 1200 bytes at
        // 7500 in a store of 8000 go in as 500 and 700.
        const DWORD chunk = std::min(bytes, m_storeBytes - pos);
        // Announced before m_locked is read, while LockRegion stores m_locked before it reads
        // m_writing. Both sides need the default sequentially consistent order, or each could miss
        // the other's region.
        m_writing.store(Pack({pos, chunk}));
        DWORD room = std::min(chunk, RoomBefore(pos, Unpack(m_locked.load())));
        room -= room % m_frameBytes;
        if (room > 0) {
            // Counted before the copy begins: a consumer that finds its region being written,
            // or written, sees the count that says so.
            passed |= PassedBits(captured, room);
            captured += room;
            m_capturedBytes.store(captured);
            if (source != nullptr)
                std::memcpy(m_data + pos, source, room);
            else
                std::memset(m_data + pos, 0, room);
            bytes -= room;
            placed += room;
            if (source != nullptr)
                source += room;
        }
        // Cleared even when nothing was copied, as LockRegion spins for as long as an overlapping
        // region stands here.
        m_writing.store(0);
        // Only a locked region cuts a chunk short. The rest of the delivery is dropped as one
        // overrun, so nothing is placed beyond the gap.
        if (room < chunk) {
            m_losses.Overrun(bytes / m_frameBytes, captured);
            break;
        }
    }
    // Events are set after the last copy, once per Write, so a woken consumer finds the bytes
    // already in place.
    if (passed != 0)
        Wake(passed);
    return placed;
}

void CaptureRing::Fail()
{
    if (m_ended.load())
        return;
    DWORD status = m_status.load();
    while ((status & DSCBSTATUS_CAPTURING) != 0) {
        // The exchange lets only one side end the capture: if Stop has cleared the status first,
        // the loop ends and no event is set. A spurious failure reloads status and tries again.
        if (m_status.compare_exchange_weak(status, 0)) {
            // One bit for each notification: three give binary 111. kMaxNotifications keeps the
            // shift within 32 bits.
            Wake((1u << m_notifyCount) - 1u);
            return;
        }
    }
}
