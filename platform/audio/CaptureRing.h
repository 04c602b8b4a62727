#pragma once
// The looping capture buffer shared by a device thread (the producer) and one consumer.
//
// The producer copies captured bytes in at the capture position and, once that position passes a
// notification offset, sets the offset's event. It never allocates, never blocks and never writes
// into the region the consumer holds locked: bytes that would land there are dropped and counted
// as an overrun, and the capture position waits at the locked region's start, so the buffer
// always holds audio in capture order.
//
// Thread safety: Write and Fail are called by the one device thread. Every other member is called
// by the consumer, one thread at a time; OverrunFrames, Status and CapturePosition from any thread.
#include "platform/audio/DirectSoundCapture.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class CaptureRing {
public:
    static constexpr DWORD kMaxNotifications = 16;

    // bufferBytes is a non-zero multiple of frameBytes.
    CaptureRing(DWORD bufferBytes, DWORD frameBytes);
    CaptureRing(const CaptureRing&) = delete;
    CaptureRing& operator=(const CaptureRing&) = delete;

    DWORD BufferBytes() const { return m_bufferBytes; }
    DWORD FrameBytes() const { return m_frameBytes; }

    // Consumer, while stopped.
    HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions);
    // Bytes between neighbouring notifications (a quarter of the buffer without any): the most a
    // device should hold back before delivering.
    DWORD FragmentBytes() const;

    // Consumer. Start resets the capture position to 0; Stop makes the producer ignore what it
    // delivers from then on.
    void Start();
    void Stop();

    HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2,
                 DWORD* bytes2, DWORD flags);
    HRESULT Unlock(const void* part1, DWORD bytes1, const void* part2, DWORD bytes2);

    DWORD Status() const;
    DWORD CapturePosition() const;
    std::uint64_t OverrunFrames() const;

    // Producer. Bytes that Write would place now before reaching the consumer's locked region.
    DWORD WritableBytes() const;
    // Producer. Appends bytes (whole frames) at the capture position; null data appends silence.
    void Write(const void* data, DWORD bytes);
    // The device failed or went away: capturing ends and every notification event is set once.
    void Fail();

private:
    struct Region {
        DWORD start;
        DWORD bytes;   // 0: none
    };
    static std::uint64_t Pack(Region r);
    static Region Unpack(std::uint64_t v);
    // Bytes from pos that can be written before reaching the locked region.
    DWORD RoomBefore(DWORD pos, Region locked) const;
    void NotifyPassed(DWORD from, DWORD to);

    const DWORD m_bufferBytes;
    const DWORD m_frameBytes;
    // Written by the producer inside Write, read by the consumer after Lock (ordered by the two
    // region atomics below).
    std::unique_ptr<std::uint8_t[]> m_data;

    // Written by the consumer while stopped, read by the producer while capturing (ordered by
    // m_status).
    std::array<DSBPOSITIONNOTIFY, kMaxNotifications> m_notify{};
    DWORD m_notifyCount = 0;

    // Written by the consumer (Start, Stop) and by the producer (Fail); read by both.
    std::atomic<DWORD> m_status{0};
    // Written by the producer (and by Start while the producer ignores the ring); read by anyone.
    std::atomic<DWORD> m_capturePos{0};
    // Written by the producer, read by anyone.
    std::atomic<std::uint64_t> m_overrunFrames{0};
    // The region the consumer holds: written by the consumer, read by the producer.
    std::atomic<std::uint64_t> m_locked{0};
    // The region the producer is copying into: written by the producer, read by the consumer,
    // which waits in Lock until an overlapping copy has finished.
    std::atomic<std::uint64_t> m_writing{0};
    // Consumer only: the pointers Lock handed out.
    const void* m_lockPart1 = nullptr;
    const void* m_lockPart2 = nullptr;
};
