#include "app/InfoPanel.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "app/RecorderDlg.h"

namespace {

constexpr float kKilobitsPerByte = 0.008f;
constexpr float kMegabytesPerByte = 9.5367431640625e-07f;   // 2^-20
constexpr float kBytesPerSecondPerKbps = 125.0f;

// printf's "%0.2d": at least two digits. The '0' flag is ignored beside a precision, so it is left
// out here to keep the format checker quiet.
constexpr const char* kTimeFormat = "%.2d:%.2d:%.2d";
constexpr const char* kTimeLeftFormat = "%.2d:%.2d";

template <typename... Args>
std::string Format(const char* format, Args... args)
{
    char text[64];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

}   // namespace

double RoundTo(float fValue, int nDigits)
{
    double factor = 1.0;
    for (int i = 0; i < nDigits; ++i)
        factor *= 10.0;
    for (int i = 0; i > nDigits; --i)
        factor *= 0.1;
    return std::floor(fValue * factor + 0.5) / static_cast<double>(static_cast<float>(factor));
}

std::int32_t InfoToInt(double value)
{
    if (!std::isfinite(value))
        return 0;
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    const double truncated = std::trunc(value);
    if (truncated >= kMax)
        return std::numeric_limits<std::int32_t>::max();
    if (truncated <= kMin)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(truncated);
}

InfoFigures ComputeInfoFigures(const InfoCounters& c)
{
    const double blocks = c.nBlocks;
    const double bytes = static_cast<double>(c.nBytes);
    const double lastBlockBytes = c.nLastBlockBytes;
    const double samplesPerBlock = c.nSamplesPerBlock;
    const double sampleRate = c.nSampleRate;

    InfoFigures f;
    f.fElapsed = static_cast<float>((blocks * samplesPerBlock) / sampleRate);
    const auto x =
        static_cast<float>(((lastBlockBytes * kKilobitsPerByte) / samplesPerBlock) * sampleRate);
    f.nCurrent = InfoToInt(RoundTo(x, 0));
    const auto y = static_cast<float>((bytes / f.fElapsed) * kKilobitsPerByte);
    f.fAverage = static_cast<float>(RoundTo(y, 0));
    return f;
}

std::string FormatElapsed(float fElapsed)
{
    const std::int32_t s = InfoToInt(fElapsed);
    return Format(kTimeFormat, s / 3600, (s % 3600) / 60, s % 60);
}

std::string FormatFileSize(std::uint64_t nBytes)
{
    return Format("%0.2f MB", static_cast<double>(nBytes) * kMegabytesPerByte);
}

std::string FormatBitrate(std::int32_t nKbps)
{
    return Format("%d kbps", nKbps);
}

std::string FormatTimeLeft(std::optional<std::uint64_t> freeBytes, float fAverage)
{
    if (!freeBytes)
        return kTimeLeftUnknown;
    const std::int32_t left = InfoToInt(static_cast<double>(*freeBytes) /
                                        (static_cast<double>(fAverage) * kBytesPerSecondPerKbps));
    return Format(kTimeLeftFormat, left / 3600, (left % 3600) / 60);
}

void CRecorderDlg::UpdateInfo()
{
    // The free space is queried first, on the calling thread, so that a slow file system holds
    // up this refresh and not the UI thread; it does not depend on the counters.
    const std::optional<std::uint64_t> freeBytes = FreeBytesForOutput();

    // The levels and the counters are read inside the visit to the UI thread, so a refresh that
    // queued before a Stop shows the state the Stop left (silence), not a block from before it.
    // One visit for the meter and the five texts: each visit wakes the UI thread and waits.
    RunOnUiThreadAndWait([&] { ShowInfo(freeBytes); }, m_uiTarget);
}

void CRecorderDlg::ShowInfo(const std::optional<std::uint64_t>& freeBytes)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    // The meter first: it is what the eye follows while a take runs.
    m_meter.SetLevels(m_nLevelLeft.load(relaxed), m_nLevelRight.load(relaxed));
    // One snapshot of the counters, so that the texts agree with one another.
    InfoCounters c;
    c.nBlocks = m_nBlocks.load(relaxed);
    c.nBytes = m_nBytes.load(relaxed);
    c.nLastBlockBytes = m_nLastBlockBytes.load(relaxed);
    c.nSamplesPerBlock = m_nSamplesPerBlock.load(relaxed);
    c.nSampleRate = m_nSampleRate.load(relaxed);
    const InfoFigures f = ComputeInfoFigures(c);
    SetDlgItemText(IDC_TIME, FormatElapsed(f.fElapsed).c_str());
    SetDlgItemText(IDC_FILE_SIZE, FormatFileSize(c.nBytes).c_str());
    SetDlgItemText(IDC_AVERAGE_BITRATE, FormatBitrate(InfoToInt(f.fAverage)).c_str());
    SetDlgItemText(IDC_CURRENT_BITRATE, FormatBitrate(f.nCurrent).c_str());
    SetDlgItemText(IDC_TIME_LEFT, FormatTimeLeft(freeBytes, f.fAverage).c_str());
    // The caption and stderr learn of new dropouts at the panel's pace.
    ShowDropouts();
}

UINT InfoThreadProc(LPVOID pParam)
{
    // The thread is started with the window; without it there is nothing to refresh.
    if (pParam == nullptr)
        return 1;
    auto* pDlg = static_cast<CRecorderDlg*>(pParam);
    for (;;) {
        // Wakes for a refresh, for the quit event or for a message sent to this thread.
        const DWORD r = MsgWaitForMultipleObjects(2, pDlg->m_hWait, FALSE, INFINITE, QS_ALLEVENTS);
        if (r == WAIT_OBJECT_0) {
            pDlg->UpdateInfo();
            continue;
        }
        // Anything but a refresh (the quit event, a message, a failed wait) ends the thread.
        return AfxEndThread(0, TRUE);
    }
}
