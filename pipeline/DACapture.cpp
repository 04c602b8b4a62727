// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/DACapture.h"

#include "pipeline/LameEncoder.h"
#include "pipeline/Levels.h"
#include "pipeline/RecorderStatus.h"
#include "platform/audio/CaptureSources.h"
#include "platform/kernel/MessageBox.h"
#include "platform/kernel/Translate.h"
#include "platform/kernel/Process.h"

#include <chrono>
#include <string>

namespace {
// How long the capture thread goes on handing on what was captured before a stop: a backlog of
// seconds behind a slow encoder, inside the encoder object's wait for the take's end.
constexpr auto kStopDrain = std::chrono::milliseconds(400);
}   // namespace

CWinThreadRef g_pCaptureThread;
CEvent g_evCaptureStop;

IMPLEMENT_DYNAMIC(CDirectAudio, CObject)
IMPLEMENT_DYNAMIC(CDACapture, CDirectAudio)

CDirectAudio::CDirectAudio(DWORD nBufferFrames, DWORD nSamplesPerSec, DWORD nChannels)
    : m_nSamplesPerSec(nSamplesPerSec), m_nBits(16), m_nChannels(nChannels),
      m_nBufferFrames(nBufferFrames)
{
}

CDirectAudio::~CDirectAudio() = default;

CDACapture::CDACapture(DWORD nSamplesPerSegment, DWORD nSamplesPerSec, DWORD nChannels,
                       DWORD nSegments)
    : CDirectAudio(nSamplesPerSegment * nSegments, nSamplesPerSec, nChannels),
      m_bPaused(false), m_nSegments(nSegments), m_pDSC(nullptr), m_pDSCB(nullptr),
      m_hEvents{}, m_pDSNotify(nullptr)
{
    if (!InitDevice()) {
        // A device that opened but refused the buffer has no reason of the layer's to show.
        std::string reason = m_pDSC == nullptr ? GetCaptureCreateFailure() : std::string();
        if (reason.empty())
            reason = FormatText(TrN("CDACapture", "The capture device does not record 16-bit PCM "
                                                  "at %1 Hz with %n channel(s).",
                                    nullptr, static_cast<int>(nChannels)),
                                {std::to_string(nSamplesPerSec)});
        AfxMessageBox(FormatText(Tr("CDACapture", "%1\n\nThe program will be terminated"), {reason})
                          .c_str(),
                      MB_ICONERROR);
        ExitProcess(1);
    }
}

CDACapture::~CDACapture()
{
    Stop();
    FreeDevice();
}

bool CDACapture::InitDevice()
{
    if (FAILED(DirectSoundCaptureCreate(nullptr, &m_pDSC, nullptr)))
        return false;
    DSCCAPS caps{};
    caps.dwSize = sizeof caps;
    if (FAILED(m_pDSC->GetCaps(&caps)) || caps.dwFormats == 0)
        return false;
    m_wfx.wFormatTag = WAVE_FORMAT_PCM;
    m_wfx.nChannels = static_cast<WORD>(m_nChannels);
    m_wfx.nSamplesPerSec = m_nSamplesPerSec;
    m_wfx.nAvgBytesPerSec = m_nBits * m_nChannels * m_nSamplesPerSec / 8;
    m_wfx.nBlockAlign = static_cast<WORD>(m_nBits * m_nChannels / 8);
    m_wfx.wBitsPerSample = static_cast<WORD>(m_nBits);
    m_wfx.cbSize = 0;
    const DWORD nBufferBytes = m_nBufferFrames * m_nBits * m_nChannels / 8;
    m_dscbd = DSCBUFFERDESC{};
    m_dscbd.dwSize = 28;
    m_dscbd.dwFlags = 0;
    m_dscbd.dwBufferBytes = nBufferBytes;
    m_dscbd.dwReserved = 0;
    m_dscbd.lpwfxFormat = &m_wfx;
    m_dscbd.dwFXCount = 0;
    m_dscbd.lpDSCFXDesc = nullptr;
    if (FAILED(m_pDSC->CreateCaptureBuffer(&m_dscbd, &m_pDSCB, nullptr)))
        return false;
    // The wait list: one event per segment, then the borrowed stop event.
    for (DWORD i = 0; i < m_nSegments; ++i) {
        m_hEvents[i] = CreateAutoResetEvent();
        if (m_hEvents[i] == nullptr)
            return false;
    }
    m_hEvents[m_nSegments] = g_evCaptureStop;
    if (m_hEvents[m_nSegments] == nullptr)
        return false;
    // Each segment is told at its last byte.
    for (DWORD i = 0; i < m_nSegments; ++i) {
        m_posNotify[i].dwOffset = nBufferBytes * (i + 1) / m_nSegments - 1;
        m_posNotify[i].hEventNotify = m_hEvents[i];
    }
    void* pNotify = nullptr;
    if (FAILED(m_pDSCB->QueryInterface(IID_IDirectSoundNotify, &pNotify)) || pNotify == nullptr)
        return false;
    m_pDSNotify = static_cast<IDirectSoundNotify*>(pNotify);
    if (FAILED(m_pDSNotify->SetNotificationPositions(m_nSegments, m_posNotify))) {
        m_pDSNotify->Release();
        m_pDSNotify = nullptr;
        return false;
    }
    return true;
}

void CDACapture::FreeDevice()
{
    if (m_pDSNotify != nullptr) {
        m_pDSNotify->Release();
        m_pDSNotify = nullptr;
    }
    for (DWORD i = 0; i < m_nSegments; ++i) {
        CloseHandle(m_hEvents[i]);
        m_hEvents[i] = nullptr;
    }
    if (m_pDSCB != nullptr) {
        m_pDSCB->Release();
        m_pDSCB = nullptr;
    }
    if (m_pDSC != nullptr) {
        m_pDSC->Release();
        m_pDSC = nullptr;
    }
}

bool CDACapture::Start()
{
    m_bPaused = false;
    m_bStopped = false;
    // A stop signal left over from an earlier stop that timed out must not end this thread.
    g_evCaptureStop.ResetEvent();
    g_pCaptureThread = AfxBeginThread(CaptureThreadProc, static_cast<CObject*>(this),
                                      THREAD_PRIORITY_NORMAL, 0, 0, nullptr);
    // Without a thread nothing would ever be handed on: a start that records nothing fails.
    if (!g_pCaptureThread)
        return false;
    return SUCCEEDED(m_pDSCB->Start(DSCBSTART_LOOPING));
}

bool CDACapture::TogglePause()
{
    if (!g_pCaptureThread)
        return m_bPaused;
    m_bPaused = !m_bPaused;
    // The buffer drops what the pause captures and keeps what came before: the thread may lag by
    // any number of segments, and what it has not handed on yet waits for it in the buffer.
    if (m_bPaused) {
        HoldCaptureBuffer(m_pDSCB, true);
        g_pCaptureThread->SuspendThread();
    } else {
        HoldCaptureBuffer(m_pDSCB, false);
        g_pCaptureThread->ResumeThread();
    }
    return m_bPaused;
}

bool CDACapture::Stop()
{
    if (m_bStopped)
        return true;
    m_bStopped = true;
    m_bPaused = false;
    const CWinThreadRef thread = g_pCaptureThread;   // stays valid whatever the slot does
    // The take ends here: what the device captured so far is handed on, nothing after it.
    EndCaptureBuffer(m_pDSCB);
    if (thread)
        thread->ResumeThread();
    StopWorkerThread(&g_pCaptureThread, g_evCaptureStop);
    if (thread) {
        // Past the bounded wait, wait on: the sink, the buffer and the events go right after.
        WaitForSingleObject(thread->m_hThread, INFINITE);
        g_evCaptureStop.ResetEvent();
        g_pCaptureThread.reset();
    }
    if (FAILED(m_pDSCB->Stop()))
        return false;
    if (g_pRecorderDlg != nullptr) {
        g_pRecorderDlg->m_nLevelLeft.store(static_cast<int>(LEVEL_SILENCE_DB),
                                           std::memory_order_relaxed);
        g_pRecorderDlg->m_nLevelRight.store(static_cast<int>(LEVEL_SILENCE_DB),
                                            std::memory_order_relaxed);
        g_pRecorderDlg->m_levels.Push(static_cast<int>(LEVEL_SILENCE_DB),
                                      static_cast<int>(LEVEL_SILENCE_DB));
        g_pRecorderDlg->UpdateInfo();
    }
    return true;
}

CaptureSegment CDACapture::HandOnSegment(std::uint64_t nSegment, std::uint64_t* pFirstWhole)
{
    const void* pAudio = nullptr;
    CaptureSegment found = CaptureSegment::NotYet;
    // The buffer says, from one count, whether this segment is whole; nothing else decides it.
    if (FAILED(LockCaptureSegment(m_pDSCB, nSegment, SegmentBytes(), &pAudio, &found,
                                  pFirstWhole)) ||
        found != CaptureSegment::Locked)
        return found;   // nothing locked: nothing to hand on, measure or unlock
    HandOnBlock(pAudio, SegmentBytes());
    UnlockCaptureSegment(m_pDSCB);
    return CaptureSegment::Locked;
}

void CDACapture::HandOnLastPart()
{
    const void* pAudio = nullptr;
    DWORD nBytes = 0;
    CaptureSegment found = CaptureSegment::NotYet;
    if (FAILED(LockCaptureSegmentPart(m_pDSCB, m_nNextSegment, SegmentBytes(), &pAudio, &nBytes,
                                      &found)) ||
        found != CaptureSegment::Locked)
        return;
    HandOnBlock(pAudio, nBytes);
    UnlockCaptureSegment(m_pDSCB);
    m_nFramesHandedOn += nBytes / m_wfx.nBlockAlign;
}

void CDACapture::HandOnBlock(const void* pAudio, DWORD nBytes)
{
    const auto* pSamples = static_cast<const std::int16_t*>(pAudio);
    const DWORD nSamples = nBytes / 2;
    if (g_pfnChunkSink != nullptr)
        g_pfnChunkSink(pSamples, nSamples);
    int nLeft = 0;
    int nRight = 0;
    MeasurePeakLevels(pSamples, nSamples, m_nChannels == 2, 32, &nLeft, &nRight);
    if (g_pRecorderDlg != nullptr)
        g_pRecorderDlg->PublishLevels(nLeft, nRight);
}

bool CDACapture::HandOnCaptured(bool bStopSeen)
{
    using Clock = std::chrono::steady_clock;
    // Once the stop is seen the take ends at what was captured by then: every whole segment up to
    // there goes on, for as long as the drain's bound allows; what is left is told.
    std::uint64_t nEndSegment = ~std::uint64_t{0};
    std::uint64_t nLastPartFrames = 0;   // behind the last whole segment
    Clock::time_point drainDeadline = Clock::time_point::max();
    const auto seeStop = [&] {
        CaptureCounters counters;
        GetCaptureCounters(m_pDSCB, &counters);
        nEndSegment = counters.nCapturedBytes / SegmentBytes();
        nLastPartFrames = counters.nCapturedBytes % SegmentBytes() / m_wfx.nBlockAlign;
        drainDeadline = Clock::now() + kStopDrain;
    };
    if (bStopSeen)
        seeStop();
    // The stop is looked for before every segment, as the lowest index wins the wait and
    // segments that keep arriving would hide it there.
    while (m_nNextSegment < nEndSegment) {
        if (!bStopSeen && WaitForSingleObject(m_hEvents[m_nSegments], 0) == WAIT_OBJECT_0) {
            bStopSeen = true;
            seeStop();
            continue;
        }
        if (bStopSeen && Clock::now() >= drainDeadline) {
            const std::uint64_t nLeft =
                (nEndSegment - m_nNextSegment) * SegmentFrames() + nLastPartFrames;
            ReportWrittenOver();
            ReportDropout(m_nFramesHandedOn, nLeft);
            m_nSkippedFrames += nLeft;
            m_nNextSegment = nEndSegment;
            nLastPartFrames = 0;
            break;
        }
        // A thread more than the buffer's store behind finds the oldest segments written over:
        // they are lost, and the capture goes on with the oldest one still whole.
        // Laps lost one after another, with nothing handed on between them, are one dropout.
        std::uint64_t nFirstWhole = 0;
        const CaptureSegment found = HandOnSegment(m_nNextSegment, &nFirstWhole);
        if (found == CaptureSegment::NotYet)
            break;
        if (found == CaptureSegment::WrittenOver) {
            const std::uint64_t nSkipped = (nFirstWhole - m_nNextSegment) * SegmentFrames();
            m_nWrittenOverFrames += nSkipped;
            m_nSkippedFrames += nSkipped;
            m_nNextSegment = nFirstWhole;
            continue;
        }
        ReportWrittenOver();
        ++m_nNextSegment;
        m_nFramesHandedOn += SegmentFrames();
        ReportLosses(false);
    }
    if (bStopSeen && m_nNextSegment == nEndSegment && nLastPartFrames > 0)
        HandOnLastPart();
    ReportLosses(false);
    return bStopSeen;
}

void CDACapture::ReportWrittenOver()
{
    ReportDropout(m_nFramesHandedOn, m_nWrittenOverFrames);
    m_nWrittenOverFrames = 0;
}

std::uint64_t CDACapture::StalledFrames() const
{
    CaptureCounters counters;
    if (m_pDSCB == nullptr || FAILED(GetCaptureCounters(m_pDSCB, &counters)))
        return 0;
    return counters.nStalledFrames;
}

void CDACapture::ReportDropout(std::uint64_t nAtFrame, std::uint64_t nFrames)
{
    if (g_pRecorderDlg != nullptr)
        g_pRecorderDlg->m_dropouts.Report(nAtFrame, nFrames);
}

std::uint64_t CDACapture::TakeFrameAt(std::uint64_t nCapturedBytes) const
{
    const std::uint64_t nFrame = nCapturedBytes / m_wfx.nBlockAlign;
    return nFrame > m_nSkippedFrames ? nFrame - m_nSkippedFrames : 0;
}

void CDACapture::ReportLosses(bool bEnding)
{
    if (bEnding)
        ReportWrittenOver();
    CaptureCounters counters;
    if (FAILED(TakeCaptureLosses(m_pDSCB, &counters)))
        return;
    // A loss's place is noted when it happens; one noted before its frames are counted waits.
    const auto report = [&](std::uint64_t nNow, std::uint64_t& nSeen, std::uint64_t& nAt,
                            std::uint64_t nTakenAt) {
        if (nAt == CaptureCounters::kCaptureNoLoss)
            nAt = nTakenAt;
        if (nNow <= nSeen)
            return;
        const std::uint64_t nAtBytes =
            nAt != CaptureCounters::kCaptureNoLoss ? nAt : counters.nCapturedBytes;
        ReportDropout(TakeFrameAt(nAtBytes), nNow - nSeen);
        nSeen = nNow;
        nAt = CaptureCounters::kCaptureNoLoss;
    };
    report(counters.nOverrunFrames, m_nOverrunSeen, m_nOverrunAt, counters.nOverrunAtBytes);
    report(counters.nLostFrames, m_nLostSeen, m_nLostAt, counters.nLostAtBytes);
    if (!bEnding)
        return;
    // A silence that ended too shortly before the take to be settled counts as it stands.
    if (counters.nUnsettledFrames > 0)
        ReportDropout(TakeFrameAt(counters.nUnsettledAtBytes), counters.nUnsettledFrames);
    // A silence still going on when the take ends lies after everything captured.
    if (counters.nStalledFrames > 0)
        ReportDropout(TakeFrameAt(counters.nCapturedBytes), counters.nStalledFrames);
}

UINT CaptureThreadProc(LPVOID pParam)
{
    auto* pObject = static_cast<CObject*>(pParam);
    if (pObject == nullptr || !pObject->IsKindOf(RUNTIME_CLASS(CDACapture)))
        return 1;
    auto* pCapture = static_cast<CDACapture*>(pObject);
    const DWORD nSegments = pCapture->m_nSegments;

    for (;;) {
        // Any one event wakes the thread; which segments are due is read from the buffer's count
        // of captured bytes, so the lowest index winning the wait decides nothing.
        const DWORD r = MsgWaitForMultipleObjects(nSegments + 1, pCapture->m_hEvents, FALSE,
                                                  INFINITE, QS_ALLEVENTS);
        // The stop event, a message or a failed wait ends the thread.
        const bool bEnd = r >= WAIT_OBJECT_0 + nSegments;
        // However the thread ends, what was captured before goes on first.
        const bool bStopSeen = pCapture->HandOnCaptured(r == WAIT_OBJECT_0 + nSegments);
        if (g_pfnChunkBatchEnd != nullptr)
            g_pfnChunkBatchEnd();
        // A device that stopped delivering sets every segment event once: the recording ends.
        // One lost before the take ended is a loss too, however the thread learnt of the end: the
        // buffer reports capturing after a stop's end.
        DWORD nStatus = 0;
        const bool bLost = r <= WAIT_OBJECT_0 + nSegments &&
                           (FAILED(pCapture->m_pDSCB->GetStatus(&nStatus)) ||
                            (nStatus & DSCBSTATUS_CAPTURING) == 0);
        if (bStopSeen || bEnd || bLost) {
            // A lost device captures no more: what it captured up to there, the part of a block
            // behind the last whole one too, goes on as at a stop.
            if (bLost && !bStopSeen) {
                pCapture->HandOnCaptured(true);
                if (g_pfnChunkBatchEnd != nullptr)
                    g_pfnChunkBatchEnd();
            }
            pCapture->ReportLosses(true);
            if (bLost) {
                pCapture->m_bDeviceLost.store(true, std::memory_order_relaxed);
                if (g_pRecorderDlg != nullptr)
                    g_pRecorderDlg->OnRecordingFault();
            }
            return AfxEndThread(0, TRUE);
        }
    }
}

void StopWorkerThread(CWinThreadRef* pSlot, CEvent& evStop)
{
    if (!*pSlot)
        return;
    DWORD nExitCode = 0;
    if (!GetExitCodeThread((*pSlot)->m_hThread, &nExitCode))
        return;
    if (nExitCode != STILL_ACTIVE) {
        pSlot->reset();
        return;
    }
    evStop.SetEvent();
    // After a time-out the slot and the event stay set: the caller decides how to go on.
    if (WaitForSingleObject((*pSlot)->m_hThread, 250) == WAIT_TIMEOUT)
        return;
    evStop.ResetEvent();
    pSlot->reset();
}
