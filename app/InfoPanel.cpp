// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/InfoPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "app/RecorderDlg.h"
#include "platform/kernel/Translate.h"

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
    const double windowBlocks = c.nWindowBlocks;
    const double windowBytes = static_cast<double>(c.nWindowBytes);
    const double samplesPerBlock = c.nSamplesPerBlock;
    const double sampleRate = c.nSampleRate;

    InfoFigures f;
    f.fElapsed = static_cast<float>((blocks * samplesPerBlock) / sampleRate);
    const auto x = static_cast<float>(
        ((windowBytes * kKilobitsPerByte) / (windowBlocks * samplesPerBlock)) * sampleRate);
    f.nCurrent = InfoToInt(RoundTo(x, 0));
    const auto y = static_cast<float>((bytes / f.fElapsed) * kKilobitsPerByte);
    f.fAverage = static_cast<float>(RoundTo(y, 0));
    return f;
}

CLastSecond::Span CLastSecond::Take(std::uint32_t nBlocks, std::uint64_t nBytes,
                                    std::uint32_t nSamplesPerBlock, std::uint32_t nSampleRate)
{
    if (m_nCount > 0) {
        const Mark& newest = At(m_nCount - 1);
        if (nBlocks < newest.nBlocks || nBytes < newest.nBytes ||
            nSamplesPerBlock != m_nSamplesPerBlock || nSampleRate != m_nSampleRate) {
            m_nCount = 0;
            m_bDropped = false;
        }
    }
    m_nSamplesPerBlock = nSamplesPerBlock;
    m_nSampleRate = nSampleRate;

    const std::uint64_t previousBytes = m_nCount > 0 ? At(m_nCount - 1).nBytes : 0;
    if (m_nCount > 0 && At(m_nCount - 1).nBlocks == nBlocks) {
        // No new block since the last refresh (a Stop's refresh): only the bytes may have grown.
        Mark& newest = At(m_nCount - 1);
        newest.bOutput = newest.bOutput || nBytes > newest.nBytes;
        newest.nBytes = nBytes;
    } else {
        if (m_nCount == kCapacity) {
            m_nFirst = (m_nFirst + 1) % kCapacity;
            --m_nCount;
            m_bDropped = true;
        }
        At(m_nCount++) = Mark{nBlocks, nBytes, nBytes > previousBytes};
    }

    // Whole blocks that cover one second: 39 of 1152 frames at 44.1 kHz.
    const std::uint64_t perSecond =
        nSamplesPerBlock == 0
            ? 1
            : std::max<std::uint64_t>(1, (std::uint64_t{nSampleRate} + nSamplesPerBlock - 1) /
                                             nSamplesPerBlock);
    // Marks two seconds back are all a span can reach; one older mark stays as the start of a
    // span that finds no other.
    while (m_nCount > 2 && nBlocks - At(1).nBlocks >= 2 * perSecond) {
        m_nFirst = (m_nFirst + 1) % kCapacity;
        --m_nCount;
        m_bDropped = true;
    }

    std::size_t end = m_nCount - 1;
    for (std::size_t i = m_nCount; i-- > 0 && nBlocks - At(i).nBlocks < perSecond;) {
        if (At(i).bOutput) {
            end = i;
            break;
        }
    }
    const Mark last = At(end);
    // The start of the take is a boundary of output too, as long as no mark has been let go.
    std::optional<Span> start;
    std::optional<Span> fallback;
    for (std::size_t i = end; i-- > 0 && !start;) {
        const Mark& m = At(i);
        if (last.nBlocks - m.nBlocks < perSecond)
            continue;
        if (m.bOutput)
            start = Span{m.nBlocks, m.nBytes};
        else if (!fallback)
            fallback = Span{m.nBlocks, m.nBytes};
    }
    if (!start)
        start = m_bDropped && fallback ? *fallback : Span{};
    return Span{last.nBlocks - start->nBlocks, last.nBytes - start->nBytes};
}

void CInfoPanel::SetText(CWnd& wnd, std::size_t nSlot, int nID, const std::string& text)
{
    std::optional<std::string>& shown = m_shown.at(nSlot);
    if (shown == text)
        return;
    wnd.SetDlgItemText(nID, text.c_str());
    shown = text;
}

bool CInfoPanel::Offer(const std::optional<std::uint64_t>& freeBytes)
{
    const std::lock_guard lock(m_mutex);
    m_offered = freeBytes;
    return !std::exchange(m_bQueued, true);
}

std::optional<std::uint64_t> CInfoPanel::TakeOffered()
{
    const std::lock_guard lock(m_mutex);
    return m_offered;
}

void CInfoPanel::Release()
{
    const std::lock_guard lock(m_mutex);
    m_bQueued = false;
}

bool CInfoPanel::Claim()
{
    const std::lock_guard lock(m_mutex);
    return !std::exchange(m_bQueued, true);
}

std::uint32_t CInfoPanel::LevelsDue(std::uint32_t nQueued, double fBlockSeconds,
                                    std::chrono::steady_clock::time_point now)
{
    if (nQueued == 0)
        return 0;
    const double fSeconds =
        m_levelsAt ? std::chrono::duration<double>(now - *m_levelsAt).count() : fBlockSeconds;
    m_levelsAt = now;
    // The blocks' share of the time since the last showing; a long gap owes no more than two.
    m_fLevelsDue = std::min(2.0, m_fLevelsDue + fSeconds / fBlockSeconds);
    auto nDue = static_cast<std::uint32_t>(std::max(1.0, m_fLevelsDue));
    const auto nMaxLag = static_cast<std::uint32_t>(0.3 / fBlockSeconds);
    nDue = std::min(nQueued, std::max(nDue, nQueued > nMaxLag ? nQueued - nMaxLag : 0));
    m_fLevelsDue = std::max(0.0, m_fLevelsDue - nDue);
    return nDue;
}

namespace {

bool Due(std::optional<std::chrono::steady_clock::time_point>& last,
         std::chrono::steady_clock::time_point now, std::chrono::milliseconds period, bool bPaced)
{
    if (bPaced && last && now - *last < period)
        return false;
    last = now;
    return true;
}

}   // namespace

bool CInfoPanel::MayShowTexts(std::chrono::steady_clock::time_point now, bool bPaced)
{
    const bool bDue = Due(m_textsAt, now, std::chrono::milliseconds(250), bPaced);
    m_bTextsOwed = !bDue;
    return bDue;
}

bool CInfoPanel::MayShowTimeLeft(std::chrono::steady_clock::time_point now, bool bPaced)
{
    const bool bDue = Due(m_timeLeftAt, now, std::chrono::milliseconds(1000), bPaced);
    m_bTimeLeftOwed = !bDue;
    return bDue;
}

std::string FormatElapsed(float fElapsed)
{
    const std::int32_t s = InfoToInt(fElapsed);
    return Format(kTimeFormat, s / 3600, (s % 3600) / 60, s % 60);
}

std::string FormatFileSize(std::uint64_t nBytes)
{
    return FormatText(Tr("CInfoPanel", "%1 MB"),
                      {Format("%0.2f", static_cast<double>(nBytes) * kMegabytesPerByte)});
}

std::string FormatBitrate(std::int32_t nKbps)
{
    return FormatText(Tr("CInfoPanel", "%1 kbps"), {Format("%d", nKbps)});
}

std::string FormatTimeLeft(std::optional<std::uint64_t> freeBytes, float fAverage)
{
    if (!freeBytes)
        return Tr("CInfoPanel", "Unknown");
    const std::int32_t left = InfoToInt(static_cast<double>(*freeBytes) /
                                        (static_cast<double>(fAverage) * kBytesPerSecondPerKbps));
    return Format(kTimeLeftFormat, left / 3600, (left % 3600) / 60);
}

void CRecorderDlg::UpdateInfo()
{
    // The UI thread asks no file system: it shows the refresh thread's last answer and has that
    // thread refresh, so a share that hangs in statfs holds up no Stop and no close.
    if (IsUiThread()) {
        ShowInfo(m_panel.TakeOffered(), false);
        m_bFreeSpaceWanted.store(true);
        m_evUpdate.SetEvent();
        return;
    }
    // The free space is queried on this thread at most once a second while blocks come, and at
    // once for the UI thread's refreshes: it moves slowly, and Time left on drive shows it no
    // more often.
    const auto now = std::chrono::steady_clock::now();
    const bool bWanted = m_bFreeSpaceWanted.exchange(false);
    if (bWanted || !m_freeAskedAt || now - *m_freeAskedAt >= std::chrono::seconds(1)) {
        m_freeBytes = FreeBytesForOutput();
        m_freeAskedAt = now;
    }
    // The refresh thread queues a showing and goes back to its event: the UI thread then shows at
    // its own pace until it has caught up, and the refresh thread never waits for it. The levels
    // and the counters are read when the showing runs, so one queued before a Stop shows the
    // state the Stop left.
    if (m_panel.Offer(m_freeBytes))
        PostToUiThread([this] { ShowPaced(); }, m_uiTarget);
    // The answer the UI thread asked for is shown as soon as it comes, whatever the pace.
    if (bWanted)
        PostToUiThread([this] { ShowInfo(m_panel.TakeOffered(), false); }, m_uiTarget);
}

void CRecorderDlg::ShowPaced()
{
    ShowInfo(m_panel.TakeOffered(), true);
    if (m_bPacing)
        return;
    m_bPacing = SetTimer(kShowTimer, kShowMilliseconds) != 0;
    if (!m_bPacing) {
        m_panel.Release();
        return;
    }
    m_bShowingPaced.store(true);
}

void CRecorderDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kShowTimer)
        return;
    const bool bCaughtUp = m_levels.Size() == 0 && !m_panel.TextsOwed();
    ShowInfo(m_panel.TakeOffered(), true);
    if (!bCaughtUp)
        return;
    // Nothing new since the last showing: the next block's refresh queues one again. A block that
    // came meanwhile either found the pace still on and is shown here, or woke the refresh thread.
    m_bShowingPaced.store(false);
    m_panel.Release();
    if (m_levels.Size() > 0 && m_panel.Claim()) {
        m_bShowingPaced.store(true);
        return;
    }
    KillTimer(kShowTimer);
    m_bPacing = false;
}

void CRecorderDlg::ShowInfo(const std::optional<std::uint64_t>& freeBytes, bool bPaced)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const auto now = std::chrono::steady_clock::now();
    const std::uint32_t nSamplesPerBlock = m_nSamplesPerBlock.load(relaxed);
    const std::uint32_t nSampleRate = m_nSampleRate.load(relaxed);
    // A paced showing that sets no text reads, computes and formats none.
    if (m_panel.MayShowTexts(now, bPaced)) {
        // The bitrates count the bytes the encoder made of the blocks, taken with them: the
        // file's size runs behind them by what the writer has not written yet, and ahead of them
        // by the tag frame and the bytes that finish the take.
        const BlockCount blocks = ReadBlocks();
        InfoCounters c;
        c.nBlocks = blocks.nBlocks;
        c.nBytes = blocks.nBytes;
        c.nSamplesPerBlock = nSamplesPerBlock;
        c.nSampleRate = nSampleRate;
        const CLastSecond::Span window =
            m_panel.m_lastSecond.Take(c.nBlocks, c.nBytes, c.nSamplesPerBlock, c.nSampleRate);
        c.nWindowBlocks = window.nBlocks;
        c.nWindowBytes = window.nBytes;
        const InfoFigures f = ComputeInfoFigures(c);

        m_panel.SetText(*this, 0, IDC_TIME, FormatElapsed(f.fElapsed));
        m_panel.SetText(*this, 1, IDC_FILE_SIZE, FormatFileSize(m_nBytes.load(relaxed)));
        m_panel.SetText(*this, 2, IDC_AVERAGE_BITRATE, FormatBitrate(InfoToInt(f.fAverage)));
        m_panel.SetText(*this, 3, IDC_CURRENT_BITRATE, FormatBitrate(f.nCurrent));
        if (m_panel.MayShowTimeLeft(now, bPaced))
            m_panel.SetText(*this, 4, IDC_TIME_LEFT, FormatTimeLeft(freeBytes, f.fAverage));
        // The caption and stderr learn of new dropouts at the texts' pace.
        ShowDropouts();
    }
    // Every block's levels in capture order, each one a step of the meter's hold and fall; the
    // meter paints what they moved once this turn of the event loop is over.
    const double fBlockSeconds = nSampleRate != 0 && nSamplesPerBlock != 0
                                     ? static_cast<double>(nSamplesPerBlock) / nSampleRate
                                     : 1152.0 / 44100.0;
    std::uint32_t nLevels =
        bPaced ? m_panel.LevelsDue(m_levels.Size(), fBlockSeconds, now) : UINT32_MAX;
    std::int32_t nLeft = 0;
    std::int32_t nRight = 0;
    while (nLevels-- > 0 && m_levels.Pop(&nLeft, &nRight))
        m_meter.SetLevels(nLeft, nRight);
}

UINT InfoThreadProc(LPVOID pParam)
{
    if (pParam == nullptr)
        return 1;
    auto* pDlg = static_cast<CRecorderDlg*>(pParam);
    for (;;) {
        // m_evUpdate comes first, so with both set one more refresh runs before the thread ends.
        const DWORD nWait = pDlg->WatchesSource() ? 1000 : INFINITE;
        const DWORD r = MsgWaitForMultipleObjects(2, pDlg->m_hWait, FALSE, nWait, QS_ALLEVENTS);
        if (r == WAIT_OBJECT_0 || r == WAIT_TIMEOUT) {
            pDlg->UpdateInfo();
            continue;
        }
        // The quit event, a message or a failed wait.
        return AfxEndThread(0, TRUE);
    }
}
