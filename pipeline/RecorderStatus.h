// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the recording pipeline writes into and reads from the recorder window, kept apart from the
// window itself so that the pipeline does not depend on the UI toolkit.
#include "pipeline/Dropouts.h"
#include "platform/kernel/Event.h"

#include <atomic>
#include <cstdint>

class CRecorderStatus {
public:
    CRecorderStatus() = default;
    CRecorderStatus(const CRecorderStatus&) = delete;
    CRecorderStatus& operator=(const CRecorderStatus&) = delete;
    virtual ~CRecorderStatus() = default;

    // Level pair in dB: written by the capture thread after every block and by CDACapture::Stop,
    // read by UpdateInfo. Relaxed: a refresh may combine values of two blocks.
    std::atomic<std::int32_t> m_nLevelLeft{-90};
    std::atomic<std::int32_t> m_nLevelRight{-90};

    // Recording statistics: written by CLameEncoder::Start (UI thread) and EncodeChunk (capture
    // thread), read by UpdateInfo. Relaxed, as above. m_nBytes is 64-bit so that sizes past 4 GiB
    // count right.
    std::atomic<std::uint32_t> m_nBlocks{0};
    std::atomic<std::uint64_t> m_nBytes{0};
    std::atomic<std::uint32_t> m_nSamplesPerBlock{0};
    std::atomic<std::uint32_t> m_nSampleRate{0};

    // What the running take has lost: reset by CLameEncoder::Start, reported by the capture and
    // writer threads, read by the window.
    CDropouts m_dropouts;

    // Set by the capture thread after every block; the refresh thread waits on it.
    CEvent m_evUpdate;

    // Feeds the level pair to the meter and rewrites the info panel. Called by the refresh thread
    // and, at the end of every recording, by CDACapture::Stop on the UI thread.
    virtual void UpdateInfo() = 0;

    // The running recording has failed by itself (a write failed or the capture device stopped).
    // Called once per recording, on the capture thread: it must only hand the news to the UI
    // thread, which then calls CLameEncoder::Stop and shows CLameEncoder::TakeFault().
    virtual void OnRecordingFault() = 0;

    // A take that CLameEncoder::Stop left finishing in the background (a disk that had stopped
    // taking writes) is done. Called on the finishing thread: it must only hand the news to the
    // UI thread, which then calls CLameEncoder::CollectFinished.
    virtual void OnTakeFinished() {}
};

// The recorder window: set by the UI thread before the first recording starts and cleared only
// when none runs, so capture threads (started later) read it without further ordering.
extern CRecorderStatus* g_pRecorderDlg;
