// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The info panel's arithmetic and texts, and the refresh thread's procedure.
//
// The arithmetic is double precision over the counters; the values called float below are
// rounded to single precision when stored. Thread safety: the free functions are pure and may be
// called from any thread.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/kernel/Types.h"

// The counters UpdateInfo reads, taken once per refresh, and the span of the current bitrate.
struct InfoCounters {
    std::uint32_t nBlocks = 0;
    std::uint64_t nBytes = 0;          // MP3 bytes of those blocks
    std::uint32_t nWindowBlocks = 0;   // blocks of the last second (CLastSecond)
    std::uint64_t nWindowBytes = 0;    // MP3 bytes of those blocks
    std::uint32_t nSamplesPerBlock = 0;
    std::uint32_t nSampleRate = 0;
};

// The blocks of the last second of audio and their bytes, from the running totals that
// successive refreshes read. A block may yield no MP3 frame and the next one two, so the bitrate
// of one block swings between 0 and twice the rate; over a second it reads the rate. The span
// runs from a block that yielded output to the latest block that did, so that a frame still
// inside the encoder at either end does not count against the span: in CBR it reads the bitrate.
// Not thread safe: one refresher (the window's UI thread) feeds it.
class CLastSecond {
public:
    struct Span {
        std::uint32_t nBlocks = 0;
        std::uint64_t nBytes = 0;
    };

    // Takes one refresh's totals and returns the span that ends at the latest refresh whose
    // blocks yielded output (this one when none did in the last second) and starts at the newest
    // earlier such refresh at least one second of audio before that, or at the start of the
    // recording (zero blocks and bytes) while it is younger. Totals that fall back, or a new block
    // length or rate, mean a new recording.
    Span Take(std::uint32_t nBlocks, std::uint64_t nBytes, std::uint32_t nSamplesPerBlock,
              std::uint32_t nSampleRate);

private:
    struct Mark {
        std::uint32_t nBlocks = 0;
        std::uint64_t nBytes = 0;
        bool bOutput = false;   // the blocks since the previous mark yielded bytes
    };
    // Two seconds of marks even for 576-frame blocks at 48 kHz (167); when full, the oldest goes
    // and the span shortens rather than anything being allocated.
    static constexpr std::size_t kCapacity = 256;
    Mark& At(std::size_t i) { return m_marks[(m_nFirst + i) % kCapacity]; }

    std::array<Mark, kCapacity> m_marks{};   // totals at earlier refreshes, oldest first
    std::size_t m_nFirst = 0;
    std::size_t m_nCount = 0;
    bool m_bDropped = false;   // a mark of this take has been let go: the start is out of reach
    std::uint32_t m_nSamplesPerBlock = 0;
    std::uint32_t m_nSampleRate = 0;
};

// What the panel derives from the counters before it formats them.
struct InfoFigures {
    float fElapsed = 0;          // seconds of audio handed to the encoder
    std::int32_t nCurrent = 0;   // kbps over the window's blocks
    float fAverage = 0;          // kbps over the recording, rounded
};

class CWnd;

// What the panel keeps from one refresh to the next.
class CInfoPanel {
public:
    // UI thread: sets control nID of wnd to text unless this panel's last text for the slot
    // (0 to 4) was the same: a text changes once a second (time), every few blocks (size) or never
    // (bitrates in CBR), and every set costs the UI thread a relayout and a repaint.
    void SetText(CWnd& wnd, std::size_t nSlot, int nID, const std::string& text);

    // Refresh thread: leaves the newest free-space figure for the UI thread. True when the caller
    // must queue a showing; false while the UI thread has one queued or is showing at its own
    // pace, and then shows this figure and the newest counters, so refreshes never pile up behind
    // a busy UI thread.
    bool Offer(const std::optional<std::uint64_t>& freeBytes);
    // UI thread: the newest figure offered.
    std::optional<std::uint64_t> TakeOffered();
    // UI thread: the next Offer queues a showing again (Release), or no longer does (Claim, true
    // unless an Offer had already found it released and queued one).
    void Release();
    bool Claim();

    // UI thread, on a paced showing: how many of nQueued blocks' levels go to the meter now, so
    // that blocks that arrive together (a device that hands over a fifth of a second at once)
    // still move the meter at the pace they were captured, a little behind but never more than
    // 0.3 s. At least one while any is queued.
    std::uint32_t LevelsDue(std::uint32_t nQueued, double fBlockSeconds,
                            std::chrono::steady_clock::time_point now);
    // UI thread: whether a showing sets the texts, which change more often than people read them:
    // a paced one at most four times a second, and of them Time left on drive at most once a
    // second (asked only when the texts are due); one not paced always. A paced showing that
    // leaves one out owes it, until a later showing sets it.
    bool MayShowTexts(std::chrono::steady_clock::time_point now, bool bPaced);
    bool MayShowTimeLeft(std::chrono::steady_clock::time_point now, bool bPaced);
    // UI thread: a text is owed, so the showings must go on until it is set.
    bool TextsOwed() const { return m_bTextsOwed || m_bTimeLeftOwed; }

    CLastSecond m_lastSecond;   // UI thread only

private:
    std::array<std::optional<std::string>, 5> m_shown;   // UI thread only

    // UI thread only: the pace of the levels and of the limited texts.
    std::optional<std::chrono::steady_clock::time_point> m_levelsAt;
    double m_fLevelsDue = 0;
    std::optional<std::chrono::steady_clock::time_point> m_timeLeftAt;
    std::optional<std::chrono::steady_clock::time_point> m_textsAt;
    bool m_bTextsOwed = false;
    bool m_bTimeLeftOwed = false;

    std::mutex m_mutex;
    std::optional<std::uint64_t> m_offered;   // m_mutex: written by the refresh thread, read by UI
    bool m_bQueued = false;   // m_mutex: set by the refresh thread, cleared by the UI thread
};

// floor(value * factor + 0.5) / factor, factor = 10^nDigits: halves go up.
double RoundTo(float fValue, int nDigits);

// Truncates toward zero. Not-a-number and infinities give 0; values beyond the int32 range give
// the nearer bound rather than wrapping.
std::int32_t InfoToInt(double value);

InfoFigures ComputeInfoFigures(const InfoCounters& c);

// The texts of the five value fields.
std::string FormatElapsed(float fElapsed);              // "HH:MM:SS"
std::string FormatFileSize(std::uint64_t nBytes);       // "0.00 MB"
std::string FormatBitrate(std::int32_t nKbps);          // "128 kbps"
// "HH:MM" left at the average bitrate; "Unknown" when the free space could not be read.
std::string FormatTimeLeft(std::optional<std::uint64_t> freeBytes, float fAverage);

// The refresh thread: param is the CRecorderDlg. Exit code 1 without a window, else 0 once
// m_evQuit has been taken.
UINT InfoThreadProc(LPVOID pParam);
