// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The looping capture buffer shared by a device thread (the producer) and one consumer.
//
// The consumer sees a buffer of bufferBytes with its notification offsets, as the capture
// interfaces describe it; behind it the ring keeps a store of whole laps of that buffer, at least
// kStoreSeconds deep, so that a device delivering in large blocks or a consumer running late loses
// nothing.
//
// Positions are absolute: byte p of the capture (counted from Start) lies at store offset
// (p - base) mod StoreBytes, and is there until the capture count passes p + StoreBytes. The base
// is a whole number of laps. Once the consumer has handed on every whole segment, the producer
// moves it up to the lap the consumer reads in, and carries the part of a segment captured so far
// along: so a consumer that keeps up keeps the store's use, and the process's memory, to its first
// two laps, while one that falls behind still has the whole store. The consumer asks
// for segment n of the take by its number (LockSegment); the ring alone works out where it lies
// and, from one count read once the segment is locked, whether it is whole, not captured yet, or
// written over, and then which segment is the oldest still whole; an unlock passes the segment.
//
// The producer copies captured bytes in at the capture position and, once that position passes a
// notification offset, sets the offset's event. It never allocates, never blocks and never writes
// into the region the consumer holds locked: bytes that would land there are dropped and counted
// as an overrun, and the capture position waits at the locked region's start, so the store
// always holds audio in capture order. A producer more than a store ahead of the consumer writes
// over the oldest audio the consumer has not reached.
//
// Wake-up: the producer sets a passed notification's event itself; SetEvent takes no lock and
// never waits.
//
// Losses are kept by CaptureLosses, on the clock the ring is given.
//
// Thread safety: Write, AddLostFrames, Discard and Fail are called by the one device thread. Every
// other member is called by the consumer, one thread at a time; the counters, Status and
// CapturePosition from any thread.
#include "platform/audio/CaptureLosses.h"
#include "platform/audio/CaptureTarget.h"
#include "platform/audio/DirectSoundCapture.h"

#include <array>
#include <atomic>
#include <cstdint>

class CaptureRing final : public CaptureTarget {
public:
    static constexpr DWORD kMaxNotifications = 16;
    // How much the store holds at least (with a rate given): a device may deliver up to half of
    // it at once, and the consumer run up to half of it late, without a loss.
    static constexpr double kStoreSeconds = 4.0;

    // bufferBytes is a non-zero multiple of frameBytes. framesPerSecond 0: a store of one lap and
    // no stall detection.
    CaptureRing(DWORD bufferBytes, DWORD frameBytes, DWORD framesPerSecond = 0,
                const CaptureClock& clock = SteadyCaptureClock());
    ~CaptureRing();
    CaptureRing(const CaptureRing&) = delete;
    CaptureRing& operator=(const CaptureRing&) = delete;

    DWORD BufferBytes() const { return m_bufferBytes; }
    DWORD StoreBytes() const override { return m_storeBytes; }
    DWORD FrameBytes() const override { return m_frameBytes; }

    // Consumer, while stopped.
    HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions);
    // Bytes between neighbouring notifications (a quarter of the buffer without any): the most a
    // device should hold back before delivering.
    DWORD FragmentBytes() const;

    // Consumer. Start resets the capture position and the counters to 0; Stop makes the producer
    // ignore what it delivers from then on; only a delivery already under way may still set an
    // event, until the device has stopped.
    HRESULT Start();
    void Stop();
    // Consumer. While held, the producer goes on delivering but its frames are dropped uncounted:
    // position and content wait where they are, so what follows a release joins what came before.
    void SetHold(bool hold);
    // Consumer: the take ends here. What the producer delivers from now on is ignored, uncounted,
    // a failure of the device is none of the take's, and a stall going on stands as it is now;
    // what was captured stays for the consumer, and the status stays capturing until Stop.
    void End();
    // Consumer, after End once the producer has stopped: frames it discarded last are told.
    void SettleDiscarded();

    // Consumer. Segment n of the take: captured bytes [n * segmentBytes, (n + 1) * segmentBytes),
    // segmentBytes whole frames that tile the buffer. Locked: *data holds it whole, and the
    // producer writes nothing into it until UnlockSegment. NotYet: not all of it is captured.
    // WrittenOver: the producer has written over some of it; *oldestWhole is the oldest segment
    // still whole (later than n). One lock at a time.
    CaptureSegment LockSegment(std::uint64_t n, DWORD segmentBytes, const void** data,
                               std::uint64_t* oldestWhole);
    void UnlockSegment();
    // Consumer. What is captured of segment n, the take's last part once it has ended: Locked with
    // *bytes (whole frames, at most segmentBytes) at *data until UnlockSegment; NotYet when none
    // of it is captured; WrittenOver when the producer has written over some of it.
    CaptureSegment LockSegmentPart(std::uint64_t n, DWORD segmentBytes, const void** data,
                                   DWORD* bytes);
    // Consumer: whether a segment is locked.
    bool HoldsLock() const { return m_lockData != nullptr; }

    DWORD Status() const;
    // The capture position in the consumer's buffer.
    DWORD CapturePosition() const;
    // Bytes written in since Start (what a hold dropped not included).
    std::uint64_t CapturedBytes() const;
    // What the capture lost since Start.
    const CaptureLosses& Losses() const { return m_losses; }
    CaptureLosses& Losses() { return m_losses; }
    // Frames of a stall going on now while capturing (not while held), else 0.
    std::uint64_t StalledFrames() const;

    // Producer. Bytes that Write would place now without writing over audio the consumer has not
    // passed yet.
    DWORD WritableBytes() const override;
    // Producer. Appends bytes (whole frames) at the capture position; null data appends silence.
    // Returns the bytes placed (less after an overrun, 0 while held or stopped).
    DWORD Write(const void* data, DWORD bytes) override;
    // The device failed or went away: capturing ends and every notification event is set once.
    void Fail() override;
    // Producer. The device lost frames on its side (an xrun, a hole): counted, and the stall clock
    // starts again, as the device has just accounted for its silence.
    void AddLostFrames(std::uint64_t frames) override;
    // Producer. Frames that arrived but are not kept: counted late for the stall, and lost as one
    // piece, told once frames are written again (or the capture ends).
    void Discard(DWORD bytes) override;

private:
    struct Region {
        DWORD start;   // in the store
        DWORD bytes;   // 0: none
    };
    static std::uint64_t Pack(Region r);
    static Region Unpack(std::uint64_t v);
    // Consumer: locks the store's bytes of captured bytes [at, at + bytes) (bytes at most a
    // buffer's, not across the store's end) once no copy into them is under way; returns the
    // capture count from then on, which no later copy into them can raise past at + StoreBytes.
    std::uint64_t LockRegion(std::uint64_t at, DWORD bytes);
    // Consumer: LockRegion, then the locked bytes, or null (nothing left locked) when a copy it
    // waited out wrote them over; *captured is the count LockRegion returned.
    const void* LockCaptured(std::uint64_t at, DWORD bytes, std::uint64_t* captured);
    // Where captured byte at lies in the store under base.
    DWORD StoreOffset(std::uint64_t at, std::uint64_t base) const;
    // Producer, before placing bytes at captured: the base they go under, moved (see the top)
    // where the consumer allows it.
    std::uint64_t BeginAgain(std::uint64_t captured);
    // Bytes from pos (in the store) that can be written before reaching the locked region.
    DWORD RoomBefore(DWORD pos, Region locked) const;
    // Producer: the notification bits passed by bytes written after the first capturedBytes.
    std::uint32_t PassedBits(std::uint64_t capturedBytes, DWORD bytes) const;
    // Producer: sets the bits' events.
    void Wake(std::uint32_t bits);

    const DWORD m_bufferBytes;
    const DWORD m_frameBytes;
    const DWORD m_storeBytes;   // whole laps of m_bufferBytes
    // Written by the producer inside Write, read by the consumer after LockSegment (ordered by
    // the two region atomics below). Mapped, not allocated: the pages the capture has not reached
    // yet stay out of the process's memory.
    std::uint8_t* const m_data;

    // Written by the consumer while stopped, read by the producer while capturing (ordered by
    // m_status).
    std::array<DSBPOSITIONNOTIFY, kMaxNotifications> m_notify{};
    DWORD m_notifyCount = 0;

    // Written by the consumer (Start, Stop) and by the producer (Fail); read by both.
    std::atomic<DWORD> m_status{0};
    // Written by the producer (reset by Start while the producer ignores the ring), read by
    // anyone. Raised before the copy it counts begins, so that a consumer whose region is being
    // written over, or has been, sees it from the count; a segment it counts is whole once
    // LockSegment has waited out the copy.
    std::atomic<std::uint64_t> m_capturedBytes{0};
    // Where the store begins in the capture (see the top): written by the producer while no whole
    // segment waits and none is locked (a part is locked only once the take has ended, when the
    // producer writes nothing), published by the count raised after it; reset by Start while the
    // producer ignores the ring; read by the consumer.
    std::atomic<std::uint64_t> m_base{0};
    // The segments the consumer locks by number (0: none yet, and the base stays): written by the
    // consumer (LockSegment, Start), read by the producer.
    std::atomic<DWORD> m_segmentBytes{0};
    // What the consumer has passed (captured bytes): written by the consumer, read by the
    // producer.
    std::atomic<std::uint64_t> m_readBytes{0};
    // Written by the producer, reset by Start, read by anyone.
    CaptureLosses m_losses;
    // Written by the consumer, read by the producer.
    std::atomic<bool> m_hold{false};
    // Written by the consumer (End, Start), read by the producer.
    std::atomic<bool> m_ended{false};
    // Frames discarded since the last frames written: the producer's, reset by Start and taken by
    // End once the producer has stopped.
    std::uint64_t m_discardedFrames = 0;

    // The region the consumer holds: written by the consumer, read by the producer.
    std::atomic<std::uint64_t> m_locked{0};
    // The region the producer is copying into: written by the producer, read by the consumer,
    // which waits in LockSegment until an overlapping copy has finished.
    std::atomic<std::uint64_t> m_writing{0};
    // Consumer only: the segment LockSegment handed out and where it ends (captured bytes).
    const void* m_lockData = nullptr;
    std::uint64_t m_lockEnd = 0;
};
