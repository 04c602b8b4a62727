// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dropouts of one take: every run of audio the take lost on its way to the file (the ring
// overran, the device or server dropped frames, the source went quiet, the writer's queue was
// full), each with its place in the take.
//
// Thread safety: Reset runs on the UI thread while no take runs. Report is called by the capture
// thread (what the capture lost, and a run of blocks the writer's queue had no room for, once the
// next block finds room) and by CLameEncoder::Stop on the UI thread (such a run still open at the
// end); never by a device thread, as it takes a short lock. The readers may be called from any
// thread.
#include <cstddef>
#include <cstdint>
#include <mutex>

struct Dropout {
    std::uint64_t nAtFrame;   // frames of the take before the loss, at the input rate
    std::uint64_t nFrames;    // frames lost
};

class CDropouts {
public:
    // Records kept one by one; past this, dropouts still count toward the totals.
    static constexpr std::size_t kMaxRecords = 256;

    struct Summary {
        std::uint32_t nCount = 0;
        std::uint64_t nTotalFrames = 0;
        Dropout longest{0, 0};
    };

    // Forgets the previous take; positions and lengths of the next one count at nSampleRate.
    void Reset(std::uint32_t nSampleRate);
    // nFrames frames were lost after the first nAtFrame frames of the take. Zero is ignored.
    void Report(std::uint64_t nAtFrame, std::uint64_t nFrames);

    Summary GetSummary() const;
    std::uint32_t SampleRate() const;
    // Copies the records from index nFrom on (at most nMax) into pOut; returns how many.
    std::size_t CopyRecords(std::size_t nFrom, Dropout* pOut, std::size_t nMax) const;

private:
    mutable std::mutex m_mutex;
    // Guarded by m_mutex.
    std::uint32_t m_nSampleRate = 0;
    Summary m_summary;
    Dropout m_records[kMaxRecords]{};
};
