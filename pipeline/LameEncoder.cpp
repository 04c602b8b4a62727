#include "pipeline/LameEncoder.h"

#include "pipeline/DACapture.h"
#include "pipeline/RecorderStatus.h"
#include "pipeline/SettingsRefusal.h"
#include "platform/kernel/MessageBox.h"
#include "platform/kernel/Process.h"

#include <cerrno>
#include <cstring>

CLameEncoder* g_pEncoder = nullptr;
CHUNKSINKPROC g_pfnChunkSink = nullptr;

namespace {

template <typename Proc>
Proc EntryPoint(HMODULE hModule, const char* szName)
{
    return reinterpret_cast<Proc>(GetProcAddress(hModule, szName));
}

void ShowStartFailure(const std::string& strText) { AfxMessageBox(strText.c_str(), MB_ICONERROR); }

}   // namespace

CLameEncoder::CLameEncoder()
{
    // 1.
    g_pEncoder = this;
    g_pfnChunkSink = EncodeChunk;
    // 2.
    m_hLameDll = LoadLibraryA("lame_enc.dll");
    // 3.
    m_beInitStream = EntryPoint<BEINITSTREAM>(m_hLameDll, TEXT_BEINITSTREAM);
    m_beEncodeChunk = EntryPoint<BEENCODECHUNK>(m_hLameDll, TEXT_BEENCODECHUNK);
    m_beDeinitStream = EntryPoint<BEDEINITSTREAM>(m_hLameDll, TEXT_BEDEINITSTREAM);
    m_beCloseStream = EntryPoint<BECLOSESTREAM>(m_hLameDll, TEXT_BECLOSESTREAM);
    m_beWriteVBRHeader = EntryPoint<BEWRITEVBRHEADER>(m_hLameDll, TEXT_BEWRITEVBRHEADER);
    // A library without all five entry points is as useless as none.
    if (m_hLameDll == nullptr || m_beInitStream == nullptr || m_beEncodeChunk == nullptr ||
        m_beDeinitStream == nullptr || m_beCloseStream == nullptr ||
        m_beWriteVBRHeader == nullptr) {
        AfxMessageBox("lame_enc.dll wasn't found!\n\nProgramm will be terminated", MB_ICONERROR);
        ExitProcess(1);
    }
    // 4.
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
    // 5.
    m_hStream = 0;
    m_dwSamples = 0;
    m_dwBufferSize = 0;
    m_pFile = nullptr;
    std::memset(m_szFileName, 0, sizeof m_szFileName);
    std::strcpy(m_szFileName, "outfile.mp3");
}

CLameEncoder::~CLameEncoder()
{
    if (m_pCapture)
        Stop();
    FreeLibrary(m_hLameDll);
}

bool CLameEncoder::Start(std::string strFileName)
{
    // 1.
    if (m_pCapture)
        return true;
    // The limit counts bytes of the 8-bit name, which a character outside ASCII takes several of.
    if (strFileName.size() >= MAX_PATH) {
        ShowStartFailure("The file name is too long: " + std::to_string(strFileName.size()) +
                         " bytes, at most " + std::to_string(MAX_PATH - 1) + " bytes:\n" +
                         strFileName);
        return false;
    }
    // 2.
    std::memset(m_szFileName, 0, sizeof m_szFileName);
    std::memcpy(m_szFileName, strFileName.data(), strFileName.size());
    // 4. before 3.: settings the encoder refuses must not empty an existing file.
    m_dwSamples = 0;
    m_dwBufferSize = 0;
    m_hStream = 0;
    const BE_ERR err = m_beInitStream(&m_config, &m_dwSamples, &m_dwBufferSize, &m_hStream);
    if (err != BE_ERR_SUCCESSFUL || m_dwSamples == 0 || m_dwBufferSize == 0) {
        if (m_hStream != 0)
            m_beCloseStream(m_hStream);
        m_hStream = 0;
        ShowStartFailure("\"" + strFileName + "\" cannot be recorded:\n" +
                         ExplainRefusedSettings(m_config, err, m_beInitStream, m_beCloseStream)
                             .text);
        return false;
    }
    // 3.
    m_pFile = std::fopen(m_szFileName, "wb+");
    if (m_pFile == nullptr) {
        const int nErrno = errno;
        m_beCloseStream(m_hStream);
        m_hStream = 0;
        ShowStartFailure("\"" + strFileName + "\" cannot be opened for writing:\n" +
                         std::strerror(nErrno));
        return false;
    }
    // 5.
    m_pOutBuffer = std::make_unique<BYTE[]>(m_dwBufferSize);
    m_fault.store(Fault::None, std::memory_order_relaxed);
    // 6.
    if (g_pRecorderDlg != nullptr) {
        g_pRecorderDlg->m_nBlocks.store(0, std::memory_order_relaxed);
        g_pRecorderDlg->m_nBytes.store(0, std::memory_order_relaxed);
        g_pRecorderDlg->m_nSamplesPerBlock.store(m_dwSamples, std::memory_order_relaxed);
        g_pRecorderDlg->m_nSampleRate.store(m_config.format.LHV1.dwSampleRate,
                                            std::memory_order_relaxed);
    }
    // 7.
    const DWORD nChannels = m_config.format.LHV1.nMode == BE_MP3_MODE_MONO ? 1 : 2;
    // 8.
    m_pCapture = std::make_unique<CDACapture>(m_dwSamples, m_config.format.LHV1.dwSampleRate,
                                              nChannels, 4);
    // 9. A device that cannot start would leave a recording that never receives a block.
    if (!m_pCapture->Start()) {
        Stop();
        TakeFault();
        ShowStartFailure("\"" + strFileName +
                         "\" cannot be recorded:\nthe capture device does not start");
        return false;
    }
    return true;
}

void CLameEncoder::Stop()
{
    // 1.
    if (!m_pCapture)
        return;
    // 2. Once the capture is gone, no EncodeChunk runs or will run.
    const bool bDeviceLost = m_pCapture->DeviceLost();
    m_pCapture.reset();
    if (bDeviceLost)
        RecordFault(Fault::Device, 0);
    const bool bWritable = m_fault.load(std::memory_order_relaxed) != Fault::Write;
    // 3.
    DWORD n = 0;
    m_beDeinitStream(m_hStream, m_pOutBuffer.get(), &n);
    // 4. After a failed write the file keeps what reached it, without a gap.
    if (n > m_dwBufferSize)
        n = m_dwBufferSize;
    if (n != 0 && bWritable && std::fwrite(m_pOutBuffer.get(), 1, n, m_pFile) != n)
        RecordFault(Fault::Write, errno);
    // 5.
    if (m_hStream != 0)
        m_beCloseStream(m_hStream);
    m_hStream = 0;
    // 6.
    m_pOutBuffer.reset();
    // 7. Buffered bytes meet the disk here at the latest.
    if (std::fclose(m_pFile) != 0)
        RecordFault(Fault::Write, errno);
    m_pFile = nullptr;
    // 8.
    m_beWriteVBRHeader(m_szFileName);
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
        return "Writing \"" + strFile + "\" failed:\n" +
               std::strerror(m_nFaultErrno.load(std::memory_order_relaxed)) +
               "\n\nThe recording was stopped; the file keeps what was written.";
    case Fault::Device:
        return "The capture device stopped delivering audio.\n\nThe recording into \"" + strFile +
               "\" was stopped; the file keeps what was recorded.";
    }
    return {};
}

void EncodeChunk(const std::int16_t* pSamples, std::uint32_t nSamples)
{
    CLameEncoder* pEncoder = g_pEncoder;
    // A recording whose file failed takes no more blocks: the file ends where it is good.
    if (pEncoder->m_fault.load(std::memory_order_relaxed) == CLameEncoder::Fault::Write)
        return;
    // 1.
    DWORD n = 0;
    // 2.
    pEncoder->m_beEncodeChunk(pEncoder->m_hStream, nSamples, pSamples,
                              pEncoder->m_pOutBuffer.get(), &n);
    if (n > pEncoder->m_dwBufferSize)
        n = pEncoder->m_dwBufferSize;
    // 3.
    if (std::fwrite(pEncoder->m_pOutBuffer.get(), 1, n, pEncoder->m_pFile) != n) {
        if (pEncoder->RecordFault(CLameEncoder::Fault::Write, errno) && g_pRecorderDlg != nullptr)
            g_pRecorderDlg->OnRecordingFault();
        return;
    }
    // 4.
    if (g_pRecorderDlg != nullptr) {
        g_pRecorderDlg->m_nBlocks.fetch_add(1, std::memory_order_relaxed);
        g_pRecorderDlg->m_nBytes.fetch_add(n, std::memory_order_relaxed);
        g_pRecorderDlg->m_nLastBlockBytes.store(n, std::memory_order_relaxed);
    }
}
