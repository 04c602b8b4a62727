#include "pipeline/DACapture.h"

#include "pipeline/LameEncoder.h"
#include "pipeline/Levels.h"
#include "pipeline/RecorderStatus.h"
#include "platform/kernel/MessageBox.h"
#include "platform/kernel/Process.h"

#include <cstring>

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
        AfxMessageBox("Check for DirectX 8\n\nProgramm will be terminated", MB_ICONERROR);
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
    // 1.
    if (FAILED(DirectSoundCaptureCreate(nullptr, &m_pDSC, nullptr)))
        return false;
    // 2.
    DSCCAPS caps{};
    caps.dwSize = sizeof caps;
    if (FAILED(m_pDSC->GetCaps(&caps)) || caps.dwFormats == 0)
        return false;
    // 3.
    m_wfx.wFormatTag = WAVE_FORMAT_PCM;
    m_wfx.nChannels = static_cast<WORD>(m_nChannels);
    m_wfx.nSamplesPerSec = m_nSamplesPerSec;
    m_wfx.nAvgBytesPerSec = m_nBits * m_nChannels * m_nSamplesPerSec / 8;
    m_wfx.nBlockAlign = static_cast<WORD>(m_nBits * m_nChannels / 8);
    m_wfx.wBitsPerSample = static_cast<WORD>(m_nBits);
    m_wfx.cbSize = 0;
    // 4.
    const DWORD nBufferBytes = m_nBufferFrames * m_nBits * m_nChannels / 8;
    m_dscbd = DSCBUFFERDESC{};
    m_dscbd.dwSize = 28;
    m_dscbd.dwFlags = 0;
    m_dscbd.dwBufferBytes = nBufferBytes;
    m_dscbd.dwReserved = 0;
    m_dscbd.lpwfxFormat = &m_wfx;
    m_dscbd.dwFXCount = 0;
    m_dscbd.lpDSCFXDesc = nullptr;
    // 5.
    if (FAILED(m_pDSC->CreateCaptureBuffer(&m_dscbd, &m_pDSCB, nullptr)))
        return false;
    // 6.
    for (DWORD i = 0; i < m_nSegments; ++i) {
        m_hEvents[i] = CreateAutoResetEvent();
        if (m_hEvents[i] == nullptr)
            return false;
    }
    // 7.
    m_hEvents[m_nSegments] = g_evCaptureStop;
    if (m_hEvents[m_nSegments] == nullptr)
        return false;
    // 8.
    for (DWORD i = 0; i < m_nSegments; ++i) {
        m_posNotify[i].dwOffset = nBufferBytes * (i + 1) / m_nSegments - 1;
        m_posNotify[i].hEventNotify = m_hEvents[i];
    }
    // 9.
    void* pNotify = nullptr;
    if (FAILED(m_pDSCB->QueryInterface(IID_IDirectSoundNotify, &pNotify)) || pNotify == nullptr)
        return false;
    m_pDSNotify = static_cast<IDirectSoundNotify*>(pNotify);
    // 10.
    if (FAILED(m_pDSNotify->SetNotificationPositions(m_nSegments, m_posNotify))) {
        m_pDSNotify->Release();
        m_pDSNotify = nullptr;
        return false;
    }
    // 11.
    m_pWrap = std::make_unique<std::int16_t[]>(SegmentBytes() / 2);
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
    m_pWrap.reset();
}

bool CDACapture::Start()
{
    m_bPaused = false;
    // A stop signal left over from an earlier stop that timed out must not end this thread.
    g_evCaptureStop.ResetEvent();
    g_pCaptureThread = AfxBeginThread(CaptureThreadProc, static_cast<CObject*>(this),
                                      THREAD_PRIORITY_NORMAL, 0, 0, nullptr);
    return SUCCEEDED(m_pDSCB->Start(DSCBSTART_LOOPING));
}

bool CDACapture::TogglePause()
{
    if (!g_pCaptureThread)
        return m_bPaused;
    m_bPaused = !m_bPaused;
    if (m_bPaused)
        g_pCaptureThread->SuspendThread();
    else
        g_pCaptureThread->ResumeThread();
    return m_bPaused;
}

bool CDACapture::Stop()
{
    m_bPaused = false;
    const CWinThreadRef thread = g_pCaptureThread;   // stays valid whatever the slot does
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
        g_pRecorderDlg->UpdateInfo();
    }
    return true;
}

void CDACapture::HandOnSegment(DWORD i)
{
    const DWORD nSegmentBytes = SegmentBytes();
    // 4.
    void* pPart1 = nullptr;
    void* pPart2 = nullptr;
    DWORD nBytes1 = 0;
    DWORD nBytes2 = 0;
    if (FAILED(m_pDSCB->Lock(m_dscbd.dwBufferBytes * i / m_nSegments, nSegmentBytes, &pPart1,
                             &nBytes1, &pPart2, &nBytes2, 0)))
        return;   // nothing locked: nothing to hand on, measure or unlock
    // 5.
    const auto* pSamples1 = static_cast<const std::int16_t*>(pPart1);
    if (g_pfnChunkSink != nullptr) {
        if (nBytes2 > 0) {
            std::memcpy(m_pWrap.get(), pPart1, nBytes1);
            std::memcpy(reinterpret_cast<BYTE*>(m_pWrap.get()) + nBytes1, pPart2, nBytes2);
            g_pfnChunkSink(m_pWrap.get(), nSegmentBytes / 2);
        } else {
            g_pfnChunkSink(pSamples1, nBytes1 / 2);
        }
    }
    // 6.
    int nLeft = 0;
    int nRight = 0;
    MeasurePeakLevels(pSamples1, nBytes1 / 2, m_nChannels == 2, 32, &nLeft, &nRight);
    if (g_pRecorderDlg != nullptr) {
        g_pRecorderDlg->m_nLevelLeft.store(nLeft, std::memory_order_relaxed);
        g_pRecorderDlg->m_nLevelRight.store(nRight, std::memory_order_relaxed);
        // 7.
        g_pRecorderDlg->m_evUpdate.SetEvent();
    }
    // 8.
    m_pDSCB->Unlock(pPart1, nBytes1, pPart2, nBytes2);
}

void CDACapture::SkipPausedAudio()
{
    // Events first, position second: a segment that ends in between stays told.
    for (DWORD i = 0; i < m_nSegments; ++i)
        ResetEvent(m_hEvents[i]);
    DWORD nCapture = 0;
    DWORD nRead = 0;
    if (FAILED(m_pDSCB->GetCurrentPosition(&nCapture, &nRead)))
        return;
    // The segment being filled holds audio from the pause, unless the position is at its start:
    // the next segment handed on is the first to be filled wholly from now on.
    const DWORD nPosition = nCapture % m_dscbd.dwBufferBytes;
    const DWORD nFilling = nPosition / SegmentBytes();
    m_nNextSegment = nPosition % SegmentBytes() == 0 ? nFilling : (nFilling + 1) % m_nSegments;
}

UINT CaptureThreadProc(LPVOID pParam)
{
    // 1.
    auto* pObject = static_cast<CObject*>(pParam);
    if (pObject == nullptr || !pObject->IsKindOf(RUNTIME_CLASS(CDACapture)))
        return 1;
    auto* pCapture = static_cast<CDACapture*>(pObject);
    const DWORD nSegments = pCapture->m_nSegments;

    for (;;) {
        // 2.
        const DWORD r = MsgWaitForMultipleObjects(nSegments + 1, pCapture->m_hEvents, FALSE,
                                                  INFINITE, QS_ALLEVENTS);
        // 3.
        if (r >= WAIT_OBJECT_0 + nSegments)
            return AfxEndThread(0, TRUE);

        // A device that stopped delivering sets every segment event once: the recording ends.
        DWORD nStatus = 0;
        if (FAILED(pCapture->m_pDSCB->GetStatus(&nStatus)) ||
            (nStatus & DSCBSTATUS_CAPTURING) == 0) {
            pCapture->m_bDeviceLost.store(true, std::memory_order_relaxed);
            if (g_pRecorderDlg != nullptr)
                g_pRecorderDlg->OnRecordingFault();
            return AfxEndThread(0, TRUE);
        }
        // Resumed from a pause since the last look: what the pause left behind is not handed on.
        const DWORD nResumes = AfxSuspensionPoint();
        if (nResumes != pCapture->m_nResumes) {
            pCapture->m_nResumes = nResumes;
            pCapture->SkipPausedAudio();
            continue;
        }

        // 4. to 8., in capture order: segments due before r whose events are also set go first
        // (the lowest index wins the wait, which is not capture order across the buffer's end).
        // Reaching one that has not ended yet means r is older than the segment due: r was
        // filled during a pause and is dropped.
        for (DWORD i = pCapture->m_nNextSegment;; i = (i + 1) % nSegments) {
            if (i != r - WAIT_OBJECT_0 &&
                WaitForSingleObject(pCapture->m_hEvents[i], 0) != WAIT_OBJECT_0)
                break;
            pCapture->HandOnSegment(i);
            pCapture->m_nNextSegment = (i + 1) % nSegments;
            if (i == r - WAIT_OBJECT_0)
                break;
        }
    }
}

void StopWorkerThread(CWinThreadRef* pSlot, CEvent& evStop)
{
    // 1.
    if (!*pSlot)
        return;
    // 2.
    DWORD nExitCode = 0;
    if (!GetExitCodeThread((*pSlot)->m_hThread, &nExitCode))
        return;
    // 3.
    if (nExitCode != STILL_ACTIVE) {
        pSlot->reset();
        return;
    }
    // 4.
    evStop.SetEvent();
    // 5.
    if (WaitForSingleObject((*pSlot)->m_hThread, 250) == WAIT_TIMEOUT)
        return;
    // 6.
    evStop.ResetEvent();
    pSlot->reset();
}
