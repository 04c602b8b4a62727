// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hands a server's record fragments to the ring in whole frames: a frame split across two fragments
// is kept until its rest arrives, and a hole (a fragment without data: audio the server no longer
// has) becomes silence, so that later audio keeps its time, and is counted as lost. A fragment the
// ring cannot keep is discarded in whole frames.
//
// Thread safety: the device thread's alone.
#include "platform/audio/CaptureTarget.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

class FragmentWriter {
public:
    // Forgets a partial frame; the next fragment begins a frame.
    void Reset() { m_partialBytes = 0; }

    // data null: a hole of bytes.
    void Write(CaptureTarget& ring, const std::uint8_t* data, DWORD bytes)
    {
        const DWORD frame = ring.FrameBytes();
        if (data == nullptr)
            ring.AddLostFrames(bytes / frame);
        if (m_partialBytes > 0) {
            const DWORD take = std::min(bytes, frame - m_partialBytes);
            Keep(data, take);
            bytes -= take;
            if (data != nullptr)
                data += take;
            if (m_partialBytes < frame)
                return;
            ring.Write(m_partial, frame);
            m_partialBytes = 0;
        }
        const DWORD whole = bytes - bytes % frame;
        if (whole > 0)
            ring.Write(data, whole);
        Keep(data != nullptr ? data + whole : nullptr, bytes - whole);
    }

    // A fragment that arrived but is not kept: whole frames go to ring.Discard, and the frame
    // boundaries stay where they were.
    void Discard(CaptureTarget& ring, const std::uint8_t* data, DWORD bytes)
    {
        const DWORD frame = ring.FrameBytes();
        const DWORD total = m_partialBytes + bytes;
        if (total < frame) {
            Keep(data, bytes);
            return;
        }
        const DWORD rest = total % frame;
        ring.Discard(total - rest);
        m_partialBytes = 0;
        Keep(data != nullptr ? data + bytes - rest : nullptr, rest);
    }

private:
    void Keep(const std::uint8_t* data, DWORD bytes)
    {
        if (data != nullptr)
            std::memcpy(m_partial + m_partialBytes, data, bytes);
        else
            std::memset(m_partial + m_partialBytes, 0, bytes);
        m_partialBytes += bytes;
    }

    std::uint8_t m_partial[4] = {};   // at most one frame of 16-bit stereo
    DWORD m_partialBytes = 0;
};
