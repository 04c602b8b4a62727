// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/LameEncoder.h"

#include "pipeline/DACapture.h"
#include "pipeline/RecorderStatus.h"
#include "pipeline/SettingsRefusal.h"
#include "platform/kernel/MessageBox.h"
#include "platform/kernel/Translate.h"
#include "platform/kernel/Process.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <sys/stat.h>

CLameEncoder* g_pEncoder = nullptr;
CHUNKSINKPROC g_pfnChunkSink = nullptr;
CHUNKBATCHPROC g_pfnChunkBatchEnd = nullptr;

namespace {

template <typename Proc>
Proc EntryPoint(HMODULE hModule, const char* szName)
{
    return reinterpret_cast<Proc>(GetProcAddress(hModule, szName));
}

void ShowStartFailure(const std::string& strText) { AfxMessageBox(strText.c_str(), MB_ICONERROR); }

}   // namespace

// What the writer thread and a finishing take report to, until AbandonFinishing cuts them off.
struct CLameEncoder::StatusLink {
    std::mutex mutex;
    // Guarded by mutex: set by Start, cleared by AbandonFinishing (UI thread); used by the writer
    // and finishing threads.
    CRecorderStatus* pStatus = nullptr;
    CLameEncoder* pEncoder = nullptr;

    template <typename Fn>
    void With(Fn fn)
    {
        const std::lock_guard lock(mutex);
        if (pStatus != nullptr)
            fn(*pStatus);
    }
};

// A take being finished: the writer drains its queue and the final bytes into the file, has the
// final tag written and closes it. It owns all it touches, so that it may outlive the encoder
// object when the disk never takes the last blocks; the end of main then has it.
struct CLameEncoder::Finishing {
    std::unique_ptr<CTakeWriter> pWriter;
    std::unique_ptr<BYTE[]> pFinal;
    DWORD nFinal = 0;
    std::string strFileName;
    std::shared_ptr<StatusLink> pLink;
    std::thread thread;   // UI thread only

    std::mutex mutex;
    std::condition_variable cv;
    bool bDone = false;         // guarded by mutex: set by the finishing thread, read by the UI
    bool bBackground = false;   // guarded by mutex: set by the UI thread once Stop stops waiting
    CTakeWriter::Result result;   // written by the finishing thread before bDone

    void Run()
    {
        result = pWriter->Finish(pFinal.get(), nFinal);
        bool bTell = false;
        {
            const std::lock_guard lock(mutex);
            bDone = true;
            bTell = bBackground;
        }
        cv.notify_all();
        if (bTell)
            pLink->With([](CRecorderStatus& status) { status.OnTakeFinished(); });
    }
};

CLameEncoder::CLameEncoder() : m_pLink(std::make_shared<StatusLink>())
{
    g_pEncoder = this;
    g_pfnChunkSink = EncodeChunk;
    g_pfnChunkBatchEnd = EndChunkBatch;
    m_hLameDll = LoadLibraryA("lame_enc.dll");
    m_beInitStream = EntryPoint<BEINITSTREAM>(m_hLameDll, TEXT_BEINITSTREAM);
    m_beEncodeChunk = EntryPoint<BEENCODECHUNK>(m_hLameDll, TEXT_BEENCODECHUNK);
    m_beDeinitStream = EntryPoint<BEDEINITSTREAM>(m_hLameDll, TEXT_BEDEINITSTREAM);
    m_beCloseStream = EntryPoint<BECLOSESTREAM>(m_hLameDll, TEXT_BECLOSESTREAM);
    m_beWriteVBRHeader = EntryPoint<BEWRITEVBRHEADER>(m_hLameDll, TEXT_BEWRITEVBRHEADER);
    // A library without all five entry points is as useless as none.
    if (m_hLameDll == nullptr || m_beInitStream == nullptr || m_beEncodeChunk == nullptr ||
        m_beDeinitStream == nullptr || m_beCloseStream == nullptr ||
        m_beWriteVBRHeader == nullptr) {
        const std::string what =
            m_hLameDll == nullptr
                ? FormatText(Tr("CLameEncoder", "The encoder library was not found: %1."),
                             {DescribeLibrarySearch("lame_enc.dll")})
                : FormatText(Tr("CLameEncoder", "The encoder library %1 that was found lacks the "
                                                "encoder's entry points."),
                             {GetLibrarySearch("lame_enc.dll").file});
        AfxMessageBox(FormatText(Tr("CLameEncoder", "%1 Reinstall the program.\n\nThe program "
                                                    "will be terminated"),
                                 {what})
                          .c_str(),
                      MB_ICONERROR);
        ExitProcess(1);
    }
    // The settings of the first recording.
    std::memset(&m_config, 0, sizeof m_config);
    m_config.dwConfig = BE_CONFIG_LAME;
    auto& lhv1 = m_config.format.LHV1;
    lhv1.dwStructVersion = 1;
    lhv1.dwStructSize = sizeof m_config;
    lhv1.dwSampleRate = 44100;
    lhv1.dwReSampleRate = 0;
    lhv1.nMode = BE_MP3_MODE_JSTEREO;
    lhv1.dwBitrate = 128;
    lhv1.dwMaxBitrate = 320;
    lhv1.nPreset = LQP_NOPRESET;
    lhv1.dwMpegVersion = 1;
    lhv1.dwPsyModel = 0;
    lhv1.dwEmphasis = 0;
    lhv1.bOriginal = TRUE;
    lhv1.bWriteVBRHeader = TRUE;
    lhv1.nVBRQuality = 5;
    lhv1.bNoRes = TRUE;
    m_hStream = 0;
    m_dwSamples = 0;
    m_dwBufferSize = 0;
    std::memset(m_szFileName, 0, sizeof m_szFileName);
    std::strcpy(m_szFileName, "outfile.mp3");
}

CLameEncoder::~CLameEncoder()
{
    if (m_pCapture)
        Stop();
    // A take left to the process keeps the library's code in use.
    AbandonFinishing();
    if (!m_bFinishingLeft)
        FreeLibrary(m_hLameDll);
    // A capture that outlives this object tells no batch's end to it.
    if (g_pEncoder == this) {
        g_pEncoder = nullptr;
        g_pfnChunkBatchEnd = nullptr;
    }
}

bool CLameEncoder::Start(std::string strFileName, const FileIdentity* pExpected)
{
    m_bNameChanged = false;
    // A second Rec goes on into the same take.
    if (m_pCapture)
        return true;
    // The library keeps one closed stream's tag at a time: the take before goes first.
    if (!CollectFinished()) {
        ShowStartFailure(FormatText(
            Tr("CLameEncoder", "\"%1\" is still being finished: its disk has not taken the last "
                               "of it yet.\n\nRec starts a new recording once that is done."),
            {m_pFinishing->strFileName}));
        return false;
    }
    // The limit counts bytes of the 8-bit name, which a character outside ASCII takes several of.
    if (strFileName.size() >= MAX_PATH) {
        ShowStartFailure(FormatText(
            Tr("CLameEncoder", "The file name is too long: %1 bytes, at most %2 bytes:\n%3"),
            {std::to_string(strFileName.size()), std::to_string(MAX_PATH - 1), strFileName}));
        return false;
    }
    std::memset(m_szFileName, 0, sizeof m_szFileName);
    std::memcpy(m_szFileName, strFileName.data(), strFileName.size());

    // Nothing below touches the file until the device runs: the settings are tried first, the
    // device is opened (a missing one ends the process) before the file is, and the file is
    // emptied only once capture has started.
    m_dwSamples = 0;
    m_dwBufferSize = 0;
    m_hStream = 0;
    const BE_ERR err = m_beInitStream(&m_config, &m_dwSamples, &m_dwBufferSize, &m_hStream);
    if (err != BE_ERR_SUCCESSFUL || m_dwSamples == 0 || m_dwBufferSize == 0) {
        CloseStream();
        ShowStartFailure(FormatText(
            Tr("CLameEncoder", "\"%1\" cannot be recorded:\n%2"),
            {strFileName,
             ExplainRefusedSettings(m_config, err, m_beInitStream, m_beCloseStream).text}));
        return false;
    }
    const auto& lhv1 = m_config.format.LHV1;
    const DWORD nChannels = lhv1.nMode == BE_MP3_MODE_MONO ? 1 : 2;
    m_nChannels = nChannels;
    auto pCapture = std::make_unique<CDACapture>(m_dwSamples, lhv1.dwSampleRate, nChannels, 4);

    struct stat st{};
    const char* pszKind = ::stat(m_szFileName, &st) == 0 ? NonRegularFileKind(st.st_mode) : nullptr;
    if (pszKind != nullptr) {
        pCapture.reset();
        CloseStream();
        ShowStartFailure(NonRegularFileRefusal(strFileName, pszKind));
        return false;
    }
    m_pWriter = std::make_unique<CTakeWriter>(QueueSlots(lhv1.dwSampleRate), m_dwBufferSize,
                                              QueueBytes(), lhv1.bEnableVBR != FALSE,
                                              WriterHooks(), m_pfnWrite, m_pfnSync);
    if (const int nErrno = m_pWriter->Open(m_szFileName, pExpected); nErrno != 0) {
        m_pWriter.reset();
        pCapture.reset();
        CloseStream();
        if (nErrno == CTakeWriter::kOpenChanged)
            m_bNameChanged = true;
        else if (nErrno == CTakeWriter::kOpenLocked)
            ShowStartFailure(BeingRecordedRefusal(strFileName));
        else
            ShowStartFailure(FormatText(
                Tr("CLameEncoder", "\"%1\" cannot be opened for writing:\n%2"),
                {strFileName, std::strerror(nErrno)}));
        return false;
    }

    m_pOutBuffer = std::make_unique<BYTE[]>(m_dwBufferSize);
    {
        const std::lock_guard lock(m_pLink->mutex);
        m_pLink->pStatus = g_pRecorderDlg;
        m_pLink->pEncoder = this;
    }
    m_fault.store(Fault::None, std::memory_order_relaxed);
    m_nTakeFrames = 0;
    m_nLostFrames = 0;
    if (g_pRecorderDlg != nullptr) {
        g_pRecorderDlg->m_nTagStaleErrno.store(0, std::memory_order_relaxed);
        g_pRecorderDlg->m_nBlocks.store(0, std::memory_order_relaxed);
        g_pRecorderDlg->m_nBytes.store(0, std::memory_order_relaxed);
        g_pRecorderDlg->ResetBlockCount();
        g_pRecorderDlg->m_nSamplesPerBlock.store(m_dwSamples, std::memory_order_relaxed);
        g_pRecorderDlg->m_nSampleRate.store(lhv1.dwSampleRate, std::memory_order_relaxed);
        g_pRecorderDlg->m_dropouts.Reset(lhv1.dwSampleRate);
    }

    // Blocks that arrive before Begin wait in the queue.
    m_pCapture = std::move(pCapture);
    const bool bStarted = m_pCapture->Start();
    const int nBeginErrno = bStarted ? m_pWriter->Begin() : 0;
    if (!bStarted || nBeginErrno != 0) {
        m_pCapture.reset();
        m_pWriter->Abandon();
        m_pWriter.reset();
        m_pOutBuffer.reset();
        CloseStream();
        m_fault.store(Fault::None, std::memory_order_relaxed);
        ShowStartFailure(FormatText(
            Tr("CLameEncoder", "\"%1\" cannot be recorded:\n%2"),
            {strFileName,
             bStarted ? FormatText(Tr("CLameEncoder", "emptying the file failed: %1"),
                                   {std::strerror(nBeginErrno)})
                      : Tr("CLameEncoder", "the capture device does not start")}));
        return false;
    }
    return true;
}

void CLameEncoder::Stop()
{
    if (!m_pCapture)
        return;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
    // Once the capture has stopped, no EncodeChunk runs or will run, and a device lost on the
    // way is known.
    m_pCapture->Stop();
    const bool bDeviceLost = m_pCapture->DeviceLost();
    m_pCapture.reset();
    if (bDeviceLost)
        RecordFault(Fault::Device, 0);
    ReportLostRun();

    auto pJob = std::make_unique<Finishing>();
    m_beDeinitStream(m_hStream, m_pOutBuffer.get(), &pJob->nFinal);
    if (pJob->nFinal > m_dwBufferSize)
        pJob->nFinal = m_dwBufferSize;
    // Closing the stream keeps its final tag for the writer's last step.
    CloseStream();
    pJob->pWriter = std::move(m_pWriter);
    pJob->pFinal = std::move(m_pOutBuffer);
    pJob->strFileName = m_szFileName;
    pJob->pLink = m_pLink;
    Finishing& job = *pJob;
    m_pFinishing = std::move(pJob);
    try {
        job.thread = std::thread([&job] { job.Run(); });
    } catch (const std::system_error&) {
        job.Run();
    }
    {
        std::unique_lock lock(job.mutex);
        if (!job.cv.wait_until(lock, deadline, [&] { return job.bDone; })) {
            job.bBackground = true;
            return;
        }
    }
    CollectFinished();
}

bool CLameEncoder::CollectFinished()
{
    if (!m_pFinishing)
        return true;
    {
        const std::lock_guard lock(m_pFinishing->mutex);
        if (!m_pFinishing->bDone)
            return false;
    }
    if (m_pFinishing->thread.joinable())
        m_pFinishing->thread.join();
    const CTakeWriter::Result result = m_pFinishing->result;
    m_pFinishing.reset();
    m_dTagSeconds = result.dTagSeconds;
    m_dFileSeconds = result.dFileSeconds;
    // Whatever else befell it, a take with no name left is gone: that is what the user must hear.
    if (result.bDeleted)
        m_fault.store(Fault::Deleted, std::memory_order_relaxed);
    else if (result.nErrno != 0)
        RecordFault(Fault::Write, result.nErrno);
    else if (result.bComplete && result.bTagReserved && !result.bFinalTag)
        RecordFault(Fault::Tag, 0);
    if (g_pRecorderDlg != nullptr) {
        g_pRecorderDlg->m_nBytes.store(result.nBytes, std::memory_order_relaxed);
        // A take cut short by its file counts what the file holds.
        if (!result.bComplete) {
            g_pRecorderDlg->m_nBlocks.store(result.nBlocks, std::memory_order_relaxed);
            g_pRecorderDlg->ResetBlockCount(result.nBlocks, result.nBytes);
        }
    }
    return true;
}

bool CLameEncoder::WaitFinished(DWORD nMilliseconds)
{
    if (!m_pFinishing)
        return true;
    {
        std::unique_lock lock(m_pFinishing->mutex);
        m_pFinishing->cv.wait_for(lock, std::chrono::milliseconds(nMilliseconds),
                                  [&] { return m_pFinishing->bDone; });
    }
    return CollectFinished();
}

std::string CLameEncoder::Unwritten()
{
    if (CollectFinished())
        return {};
    return "\"" + m_pFinishing->strFileName + "\" is not finished: " +
           std::to_string(m_pFinishing->pWriter->PendingBytes()) +
           " bytes of the take had not been written when the program ended, the disk took no "
           "more; the file keeps what reached it.";
}

void CLameEncoder::AbandonFinishing()
{
    if (!m_pFinishing)
        return;
    {
        const std::lock_guard lock(m_pLink->mutex);
        m_pLink->pStatus = nullptr;
        m_pLink->pEncoder = nullptr;
    }
    if (CollectFinished())
        return;
    // Blocked in write(2) for all anyone knows: the end of main joins it if it is done by then,
    // or ends the process without the static destructors it may still need (the library's tag).
    m_bFinishingLeft = true;
    const std::shared_ptr<Finishing> pJob(m_pFinishing.release());
    std::thread thread = std::move(pJob->thread);
    HandOverAtExit(std::move(thread), [pJob] {
        const std::lock_guard lock(pJob->mutex);
        return pJob->bDone;
    });
}

void CLameEncoder::ReportLostRun()
{
    const std::uint64_t nFrames = m_nLostFrames.exchange(0, std::memory_order_relaxed);
    if (nFrames != 0 && g_pRecorderDlg != nullptr)
        g_pRecorderDlg->m_dropouts.Report(m_nLostFrom.load(std::memory_order_relaxed), nFrames);
}

Dropout CLameEncoder::OpenLoss() const
{
    return {m_nLostFrom.load(std::memory_order_relaxed),
            m_nLostFrames.load(std::memory_order_relaxed)};
}

void CLameEncoder::CloseStream()
{
    if (m_hStream != 0)
        m_beCloseStream(m_hStream);
    m_hStream = 0;
}

// Long enough that a write stall of ten seconds loses nothing, with room to spare.
constexpr std::uint64_t kQueueSeconds = 12;

std::size_t CLameEncoder::QueueSlots(DWORD nSampleRate) const
{
    return static_cast<std::size_t>((kQueueSeconds * nSampleRate + m_dwSamples - 1) / m_dwSamples);
}

std::size_t CLameEncoder::QueueBytes() const
{
    // No MP3 frame carries more than 320 kbit/s, so the blocks of a span hand on no more than
    // that, give or take the few frames the encoder holds back; two blocks of the largest size
    // cover those.
    constexpr std::uint64_t kMaxBytesPerSecond = 320000 / 8;
    return static_cast<std::size_t>(kQueueSeconds * kMaxBytesPerSecond + 2 * m_dwBufferSize);
}

CTakeWriter::Hooks CLameEncoder::WriterHooks()
{
    CTakeWriter::Hooks hooks;
    hooks.onWritten = [pLink = m_pLink](std::uint64_t nBytes) {
        pLink->With([&](CRecorderStatus& status) {
            status.m_nBytes.store(nBytes, std::memory_order_relaxed);
        });
    };
    hooks.onFault = [pLink = m_pLink](int nErrno) {
        const std::lock_guard lock(pLink->mutex);
        if (pLink->pEncoder != nullptr && pLink->pEncoder->RecordFault(Fault::Write, nErrno) &&
            pLink->pStatus != nullptr)
            pLink->pStatus->OnRecordingFault();
    };
    hooks.onTagStale = [pLink = m_pLink](int nErrno) {
        pLink->With([&](CRecorderStatus& status) {
            status.m_nTagStaleErrno.store(nErrno, std::memory_order_relaxed);
        });
    };
    // The encoder's final tag counts every frame it made; a file that lost some keeps the
    // interim tag, which counts what it holds.
    hooks.writeFinalTag = [pfnWriteVBRHeader = m_beWriteVBRHeader](const char* pszOwnFile) {
        return pfnWriteVBRHeader(pszOwnFile) == BE_ERR_SUCCESSFUL;
    };
    return hooks;
}

BE_CONFIG* CLameEncoder::GetConfig() { return m_pCapture ? nullptr : &m_config; }

std::string CLameEncoder::GetFileName() const { return m_szFileName; }

bool CLameEncoder::RecordFault(Fault fault, int nErrno)
{
    Fault none = Fault::None;
    if (!m_fault.compare_exchange_strong(none, fault, std::memory_order_relaxed))
        return false;
    m_nFaultErrno.store(nErrno, std::memory_order_relaxed);
    return true;
}

std::string CLameEncoder::TakeFault()
{
    const Fault fault = m_fault.exchange(Fault::None, std::memory_order_relaxed);
    const std::string strFile = m_szFileName;
    switch (fault) {
    case Fault::None:
        break;
    case Fault::Write:
        return FormatText(Tr("CLameEncoder", "Writing \"%1\" failed:\n%2\n\nThe recording was "
                                             "stopped; the file keeps what was written."),
                          {strFile, std::strerror(m_nFaultErrno.load(std::memory_order_relaxed))});
    case Fault::Tag: {
        const auto seconds = [](double value) {
            char text[32];
            std::snprintf(text, sizeof text, "%.1f", value);
            return std::string(text);
        };
        const std::string counts =
            m_dTagSeconds + 0.05 >= m_dFileSeconds
                ? FormatText(Tr("CLameEncoder", "counts all %1 s the file holds"),
                             {seconds(m_dFileSeconds)})
                : FormatText(Tr("CLameEncoder", "counts only %1 s of the %2 s the file holds"),
                             {seconds(m_dTagSeconds), seconds(m_dFileSeconds)});
        return FormatText(Tr("CLameEncoder", "The final tag could not be written into \"%1\".\n\n"
                                             "The recording is whole; its tag, written while "
                                             "recording, %2 and lacks the encoder's last details "
                                             "(its end padding)."),
                          {strFile, counts});
    }
    case Fault::Deleted:
        return FormatText(Tr("CLameEncoder", "\"%1\" was deleted while it was being recorded: the "
                                             "recording is gone with it.\n\nRecord again under a "
                                             "name nothing removes."),
                          {strFile});
    case Fault::Device:
        return FormatText(Tr("CLameEncoder", "The capture device stopped delivering audio.\n\nThe "
                                             "recording into \"%1\" was stopped; the file keeps "
                                             "what was recorded."),
                          {strFile});
    }
    return {};
}

void EncodeChunk(const std::int16_t* pSamples, std::uint32_t nSamples)
{
    CLameEncoder* pEncoder = g_pEncoder;
    const std::uint64_t nAtFrame = pEncoder->m_nTakeFrames;
    const std::uint32_t nFrames = nSamples / pEncoder->m_nChannels;
    pEncoder->m_nTakeFrames += nFrames;
    // A recording whose file failed takes no more blocks: the file ends where it is good.
    if (pEncoder->m_fault.load(std::memory_order_relaxed) == CLameEncoder::Fault::Write)
        return;
    BYTE* pSlot = pEncoder->m_pWriter->Reserve();
    if (pSlot == nullptr) {
        // The writer is stalled past its queue: this block is lost, and the user is told; the
        // window shows the run while it grows (OpenLoss), the dropouts get it once it ends.
        if (pEncoder->m_nLostFrames.load(std::memory_order_relaxed) == 0)
            pEncoder->m_nLostFrom.store(nAtFrame, std::memory_order_relaxed);
        pEncoder->m_nLostFrames.fetch_add(nFrames, std::memory_order_relaxed);
        return;
    }
    pEncoder->ReportLostRun();
    DWORD n = 0;
    pEncoder->m_beEncodeChunk(pEncoder->m_hStream, nSamples, pSamples, pSlot, &n);
    if (n > pEncoder->m_dwBufferSize)
        n = pEncoder->m_dwBufferSize;
    pEncoder->m_pWriter->Commit(n);
    if (g_pRecorderDlg != nullptr)
        g_pRecorderDlg->CountBlock(n);
}

void EndChunkBatch()
{
    CLameEncoder* pEncoder = g_pEncoder;
    if (pEncoder != nullptr && pEncoder->m_pWriter)
        pEncoder->m_pWriter->WakeWriter();
}
