// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a device thread delivers into: the producer's side of the capture ring. Backends are
// loaded at run time and reach the ring only through this interface.
//
// Thread safety: Write, WritableBytes, AddLostFrames, Discard and Fail are called by the one device
// thread;
// StoreBytes and FrameBytes by anyone.
#include "platform/kernel/Types.h"

#include <cstdint>

class CaptureTarget {
public:
    // What the ring can hold for the consumer: the most a device need keep back while it lags.
    virtual DWORD StoreBytes() const = 0;
    virtual DWORD FrameBytes() const = 0;
    // Bytes that Write would place now without writing over audio the consumer has not taken.
    virtual DWORD WritableBytes() const = 0;
    // Appends bytes (whole frames) at the capture position, writing over the oldest audio the
    // consumer has not taken when there is no room; null data appends silence. Returns the bytes
    // placed (less after an overrun, 0 while held or stopped).
    virtual DWORD Write(const void* data, DWORD bytes) = 0;
    // The device failed or went away: capturing ends and every notification event is set once.
    virtual void Fail() = 0;
    // The device lost frames on its side (an xrun, a hole in a server's stream).
    virtual void AddLostFrames(std::uint64_t frames) = 0;
    // Frames that arrived but that the ring cannot keep (a backlog past what it holds): lost, as
    // one piece with those discarded right after them, placed where the next frames written go.
    // They were late, not a silence of the source.
    virtual void Discard(DWORD bytes) = 0;

protected:
    ~CaptureTarget() = default;
};
