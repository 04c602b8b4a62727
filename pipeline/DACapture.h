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
#include <memory>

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

    // Starts the capture thread, then the buffer. True when the buffer started.
    bool Start();
    // Holds or releases the capture thread; returns whether the capture is now paused. Nothing
    // captured while paused is handed on; after the pause the capture goes on with fresh audio.
    bool TogglePause();
    // True once the capture thread has seen the device stop delivering and ended by itself.
    bool DeviceLost() const { return m_bDeviceLost.load(std::memory_order_relaxed); }

private:
    friend UINT CaptureThreadProc(LPVOID pParam);

    bool Stop();
    bool InitDevice();
    void FreeDevice();

    // Capture thread: hands segment i on (lock, sink, levels, update event, unlock).
    void HandOnSegment(DWORD i);
    // Capture thread, after a pause: drops what the pause left behind.
    void SkipPausedAudio();
    DWORD SegmentBytes() const { return m_dscbd.dwBufferBytes / m_nSegments; }

    bool m_bPaused;   // UI thread only
    // Set up by the UI thread before the capture thread starts and released after it has ended;
    // the capture thread only reads them (Lock, Unlock and GetStatus go through m_pDSCB).
    DWORD m_nSegments;
    IDirectSoundCapture* m_pDSC;
    DSCBUFFERDESC m_dscbd{};
    IDirectSoundCaptureBuffer* m_pDSCB;
    HANDLE m_hEvents[kMaxSegments + 1];
    DSBPOSITIONNOTIFY m_posNotify[kMaxSegments]{};
    IDirectSoundNotify* m_pDSNotify;
    std::unique_ptr<std::int16_t[]> m_pWrap;   // S bytes; capture thread only once set up

    // Capture thread only: the segment due next in capture order, and the resume count of the
    // thread when it last looked.
    DWORD m_nNextSegment = 0;
    DWORD m_nResumes = 0;
    // Written by the capture thread, read by the UI thread.
    std::atomic<bool> m_bDeviceLost{false};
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
