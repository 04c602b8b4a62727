// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The capture engine: a looping capture buffer in equal segments and the thread that hands every
// filled segment to the chunk sink, measures its levels and tells the window.
//
// Thread safety: the UI thread constructs, starts, pauses and destroys a CDACapture; only the
// capture thread runs CaptureThreadProc. At most one capture exists at a time.
#include "platform/audio/DirectSoundCapture.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Object.h"
#include "platform/kernel/Thread.h"

#include <atomic>
#include <cstdint>

// The format of a PCM stream.
class CDirectAudio : public CObject {
    DECLARE_DYNAMIC(CDirectAudio)

public:
    CDirectAudio(DWORD nBufferFrames, DWORD nSamplesPerSec, DWORD nChannels);
    ~CDirectAudio() override;

    DWORD m_nSamplesPerSec;   // frames per second
    DWORD m_nBits;            // bits per sample, always 16
    DWORD m_nChannels;        // 1 or 2
    DWORD m_nBufferFrames;    // frames of the whole capture buffer
    WAVEFORMATEX m_wfx{};     // handed to the device; filled by the set-up
};

class CDACapture : public CDirectAudio {
    DECLARE_DYNAMIC(CDACapture)

public:
    static constexpr DWORD kMaxSegments = 16;

    // Opens the default capture device with nSegments (1 to 16) segments of nSamplesPerSegment
    // frames. Without a usable device it shows its message and ends the process with exit code 1.
    CDACapture(DWORD nSamplesPerSegment, DWORD nSamplesPerSec, DWORD nChannels, DWORD nSegments);
    // Returns only once the capture thread has ended.
    ~CDACapture() override;

    // Starts the capture thread, then the buffer. True when both started: without a thread the
    // buffer is not started either.
    bool Start();
    // Holds or releases the capture thread and the buffer; returns whether the capture is now
    // paused. Nothing captured while paused is handed on, and nothing captured before the pause or
    // after it is lost: the audio after the resume follows on from the audio before the pause.
    bool TogglePause();
    // True once the capture thread has seen the device stop delivering, by itself or at the
    // stop; final once Stop has returned.
    bool DeviceLost() const { return m_bDeviceLost.load(std::memory_order_relaxed); }
    // UI thread while it runs: frames of a silence of the source going on now, 0 when none.
    std::uint64_t StalledFrames() const;
    // Ends the take where it stands: the device stops delivering, what it captured is handed on
    // (or, past the drain's bound, told as a dropout), then the capture thread and the buffer
    // end; once.
    bool Stop();

private:
    friend UINT CaptureThreadProc(LPVOID pParam);

    bool InitDevice();
    void FreeDevice();

    // Capture thread: hands on segment nSegment of the take (lock, sink, levels, unlock) when the
    // buffer finds it whole (Locked); NotYet, or WrittenOver with the oldest segment still whole
    // in *pFirstWhole, hand nothing on.
    CaptureSegment HandOnSegment(std::uint64_t nSegment, std::uint64_t* pFirstWhole);
    // Capture thread, once the take has ended with every whole segment handed on: hands on what
    // was captured behind them as the take's last block, shorter than the others.
    void HandOnLastPart();
    // Capture thread: one block to the chunk sink, then its levels to the window.
    void HandOnBlock(const void* pAudio, DWORD nBytes);
    // Capture thread: hands on, in capture order, every whole segment captured so far. Once the
    // stop is seen (or bStopSeen) the take ends at what was captured by then, its last part
    // included: what the drain's bound leaves of it is told as one dropout. Returns whether the
    // stop was seen.
    bool HandOnCaptured(bool bStopSeen);
    // Capture thread: reports what the buffer and the device lost since the last look to the
    // window's dropouts; bEnding counts a silence of the source still going on as well.
    void ReportLosses(bool bEnding);
    void ReportDropout(std::uint64_t nAtFrame, std::uint64_t nFrames);
    // Capture thread: reports the segments written over since the last one handed on.
    void ReportWrittenOver();
    // The take's frame at nCapturedBytes of the buffer: what was skipped before does not count.
    std::uint64_t TakeFrameAt(std::uint64_t nCapturedBytes) const;
    DWORD SegmentFrames() const { return m_nBufferFrames / m_nSegments; }
    DWORD SegmentBytes() const { return m_dscbd.dwBufferBytes / m_nSegments; }

    bool m_bPaused;   // UI thread only
    // Set up by the UI thread before the capture thread starts and released after it has ended;
    // the capture thread only reads them (segment locks and GetStatus go through m_pDSCB).
    DWORD m_nSegments;
    IDirectSoundCapture* m_pDSC;
    DSCBUFFERDESC m_dscbd{};
    IDirectSoundCaptureBuffer* m_pDSCB;
    HANDLE m_hEvents[kMaxSegments + 1];
    DSBPOSITIONNOTIFY m_posNotify[kMaxSegments]{};
    IDirectSoundNotify* m_pDSNotify;

    // Capture thread only: the segment due next, counted from the start in capture order; the
    // frames handed on so far and those skipped as written over, in all and since the last
    // segment handed on; the buffer's loss counts last reported.
    std::uint64_t m_nNextSegment = 0;
    std::uint64_t m_nFramesHandedOn = 0;
    std::uint64_t m_nSkippedFrames = 0;
    std::uint64_t m_nWrittenOverFrames = 0;
    std::uint64_t m_nOverrunSeen = 0;
    std::uint64_t m_nLostSeen = 0;
    // Capture thread only: where a loss not yet in the counts happened (captured bytes).
    std::uint64_t m_nOverrunAt = CaptureCounters::kCaptureNoLoss;
    std::uint64_t m_nLostAt = CaptureCounters::kCaptureNoLoss;
    // Written by the capture thread, read by the UI thread.
    std::atomic<bool> m_bDeviceLost{false};
    bool m_bStopped = false;   // UI thread only: Stop has run since the last Start

};

// The capture thread's procedure; its argument is the CDACapture as a CObject*.
UINT CaptureThreadProc(LPVOID pParam);

// Ends the worker thread in *pSlot, which waits on evStop: sets the event and waits at most 250 ms.
// The slot is emptied when the thread has ended; after a time-out the slot and the event stay set.
void StopWorkerThread(CWinThreadRef* pSlot, CEvent& evStop);

// The running capture thread, or empty: set by CDACapture::Start, emptied by StopWorkerThread
// and CDACapture::Stop. UI thread only.
extern CWinThreadRef g_pCaptureThread;
// The capture thread's stop event; lives as long as the process.
extern CEvent g_evCaptureStop;
