// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The looping capture buffer shared by a device thread (the producer) and one consumer.
//
// The producer copies captured bytes in at the capture position and, once that position passes a
// notification offset, sets the offset's event. It never allocates, never blocks and never writes
// into the region the consumer holds locked: bytes that would land there are dropped and counted
// as an overrun, and the capture position waits at the locked region's start, so the buffer
// always holds audio in capture order.
//
// Wake-up: the producer never waits for the kernel's one lock. It sets a passed notification's
// event only when that lock is free at once (TrySetEvent); otherwise it marks the notification in
// an atomic and wakes the ring's own relay thread through a futex, and the relay sets the event.
// The relay runs from Start to Stop.
//
// Losses: besides overruns the ring counts frames lost before they reached it (a device's xrun,
// reported by AddLostFrames) and a source that delivers nothing for more than kStallSeconds while
// capturing, or for more than kStartSeconds before its first frames (settled once it has delivered
// again for a while, or read as still going by StalledFrames).
//
// Thread safety: Write, AddLostFrames and Fail are called by the one device thread. Every other
// member is called by the consumer, one thread at a time; the counters, Status and
// CapturePosition from any thread.
#include "platform/audio/CaptureTarget.h"
#include "platform/audio/DirectSoundCapture.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

class CaptureRing final : public CaptureTarget {
public:
    static constexpr DWORD kMaxNotifications = 16;

    static constexpr double kStallSeconds = 0.5;
    // A device may take a while to deliver its first frames (a source waking from suspend); nothing
    // of the take exists before them, so only a start slower than this counts as a stall.
    static constexpr double kStartSeconds = 2.0;

    // bufferBytes is a non-zero multiple of frameBytes. framesPerSecond 0: no stall detection.
    CaptureRing(DWORD bufferBytes, DWORD frameBytes, DWORD framesPerSecond = 0);
    ~CaptureRing();
    CaptureRing(const CaptureRing&) = delete;
    CaptureRing& operator=(const CaptureRing&) = delete;

    DWORD BufferBytes() const override { return m_bufferBytes; }
    DWORD FrameBytes() const override { return m_frameBytes; }

    // Consumer, while stopped.
    HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions);
    // Bytes between neighbouring notifications (a quarter of the buffer without any): the most a
    // device should hold back before delivering.
    DWORD FragmentBytes() const;

    // Consumer. Start resets the capture position and the counters to 0 and starts the relay;
    // Stop makes the producer ignore what it delivers from then on and ends the relay; only a
    // delivery already under way may still set an event, until the device has stopped. Start
    // fails only when the relay cannot be started.
    HRESULT Start();
    void Stop();
    // Consumer. While held, the producer goes on delivering but its frames are dropped uncounted:
    // position and content wait where they are, so what follows a release joins what came before.
    void SetHold(bool hold);

    HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2,
                 DWORD* bytes2, DWORD flags);
    HRESULT Unlock(const void* part1, DWORD bytes1, const void* part2, DWORD bytes2);

    DWORD Status() const;
    DWORD CapturePosition() const;
    std::uint64_t OverrunFrames() const;
    // Bytes written in since Start (what a hold dropped not included).
    std::uint64_t CapturedBytes() const;
    // Frames lost before reaching the ring: device xruns and settled stalls.
    std::uint64_t LostFrames() const;
    // LostFrames, with the loss of an ended stall not yet settled and where (in captured bytes) it
    // began (kNoLoss when there is none), read together: a stall moves from the second to the
    // first at once. A stall is settled once the source has delivered for kStallSeconds after it,
    // as the audio it hands over faster than real time then was only late.
    void LossSnapshot(std::uint64_t* lost, std::uint64_t* unsettled,
                      std::uint64_t* unsettledAt) const;
    // Frames of a stall still going on now (the source silent for more than kStallSeconds), else 0.
    std::uint64_t StalledFrames() const;
    // Consumer. Where (in captured bytes) the first overrun and the first loss since the last call
    // happened; kNoLoss when none did. Taking them starts the next period.
    static constexpr std::uint64_t kNoLoss = ~std::uint64_t{0};
    std::uint64_t TakeOverrunAt();
    std::uint64_t TakeLostAt();

    // Producer. Bytes that Write would place now before reaching the consumer's locked region.
    DWORD WritableBytes() const override;
    // Producer. Appends bytes (whole frames) at the capture position; null data appends silence.
    // Returns the bytes placed (less after an overrun, 0 while held or stopped).
    DWORD Write(const void* data, DWORD bytes) override;
    // The device failed or went away: capturing ends and every notification event is set once.
    void Fail() override;
    // Producer. The device lost frames on its side (an xrun): counted, and the stall clock starts
    // again, as the device has just accounted for its silence.
    void AddLostFrames(std::uint64_t frames) override;
    // Producer, for a device that must see its events set before it goes on (the in-process test
    // source, whose caller checks them at once): waits until the relay has set every event passed
    // so far. A real device thread never calls it.
    void WaitRelayed() const;

private:
    using Clock = std::chrono::steady_clock;
    static std::int64_t Now();
    struct Region {
        DWORD start;
        DWORD bytes;   // 0: none
    };
    static std::uint64_t Pack(Region r);
    static Region Unpack(std::uint64_t v);
    // Bytes from pos that can be written before reaching the locked region.
    DWORD RoomBefore(DWORD pos, Region locked) const;
    // Producer: the notification bits passed between from and to.
    std::uint32_t PassedBits(DWORD from, DWORD to) const;
    // Producer: sets the bits' events, or hands them to the relay, without waiting on a lock.
    void Wake(std::uint32_t bits);
    // Producer: a delivery of frames ends any stall and settles an earlier one.
    void Delivered(std::uint64_t frames);
    static std::int64_t StallNanoseconds();
    // The silence that counts as a stall now: longer before the first delivery.
    std::int64_t StallAllowance() const;
    // Producer: the frames of the stall being settled not made up by late audio so far.
    std::uint64_t GapLoss() const;
    void PublishUnsettled();
    void SettleGap();
    std::uint64_t FramesOf(std::int64_t nanoseconds) const;
    // Producer: notes where a loss happened unless one is noted already.
    void MarkLoss(std::atomic<std::uint64_t>& at);
    void Relay();
    void EndRelay();

    const DWORD m_bufferBytes;
    const DWORD m_frameBytes;
    const DWORD m_framesPerSecond;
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
    // Written by the producer (reset by Start while the producer ignores the ring), read by anyone.
    std::atomic<std::uint64_t> m_overrunFrames{0};
    std::atomic<std::uint64_t> m_capturedBytes{0};
    std::atomic<std::uint64_t> m_lostFrames{0};
    // The stall being settled, its loss so far and where it began: written by the producer
    // between two bumps of m_lossSeq (as are the changes of m_lostFrames), read by anyone.
    std::atomic<std::uint64_t> m_unsettledFrames{0};
    std::atomic<std::uint64_t> m_unsettledAt{kNoLoss};
    std::atomic<std::uint32_t> m_lossSeq{0};
    // Producer only (reset by Start while the producer ignores the ring): the stall being settled,
    // in frames (0: none); when it ended; frames delivered since; how far those got ahead of the
    // clock at most; the captured bytes before it.
    std::uint64_t m_gapFrames = 0;
    std::int64_t m_gapEnd = 0;
    std::uint64_t m_framesSinceGap = 0;
    std::int64_t m_mostAhead = 0;
    std::uint64_t m_gapAtBytes = 0;
    // Where a loss happened: set by the producer when empty, taken by the consumer.
    std::atomic<std::uint64_t> m_overrunAt{kNoLoss};
    std::atomic<std::uint64_t> m_lostAt{kNoLoss};
    // When the producer last delivered (steady clock, ns): written by the producer, by Start and
    // by a release of the hold; read by anyone.
    std::atomic<std::int64_t> m_lastDelivery{0};
    // Written by the consumer, read by the producer.
    std::atomic<bool> m_hold{false};
    // Whether the producer has delivered since Start: written by the producer (reset by Start while
    // the producer ignores the ring), read by anyone.
    std::atomic<bool> m_delivering{false};

    // Notifications passed and not yet relayed: set by the producer, taken by the relay.
    std::atomic<std::uint32_t> m_passed{0};
    // The relay's futex word: bumped by the producer after setting m_passed and by EndRelay.
    std::atomic<std::uint32_t> m_wakeSeq{0};
    // The last m_wakeSeq whose bits the relay has set: written by the relay, read by WaitRelayed.
    std::atomic<std::uint32_t> m_relayedSeq{0};
    // Written by the consumer (EndRelay), read by the relay.
    std::atomic<bool> m_relayQuit{false};
    // Consumer only: started by Start, joined by Stop.
    std::thread m_relay;
    // The region the consumer holds: written by the consumer, read by the producer.
    std::atomic<std::uint64_t> m_locked{0};
    // The region the producer is copying into: written by the producer, read by the consumer,
    // which waits in Lock until an overlapping copy has finished.
    std::atomic<std::uint64_t> m_writing{0};
    // Consumer only: the pointers Lock handed out.
    const void* m_lockPart1 = nullptr;
    const void* m_lockPart2 = nullptr;
};
