#pragma once
// The info panel's arithmetic and texts, and the refresh thread's procedure.
//
// The arithmetic is double precision over the counters; the values called float below are
// rounded to single precision when stored. Thread safety: the free functions are pure and may be
// called from any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/kernel/Types.h"

// The counters UpdateInfo reads, taken once per refresh.
struct InfoCounters {
    std::uint32_t nBlocks = 0;
    std::uint64_t nBytes = 0;
    std::uint32_t nLastBlockBytes = 0;
    std::uint32_t nSamplesPerBlock = 0;
    std::uint32_t nSampleRate = 0;
};

// What the panel derives from the counters before it formats them.
struct InfoFigures {
    float fElapsed = 0;          // seconds of audio handed to the encoder
    std::int32_t nCurrent = 0;   // kbps of the latest block
    float fAverage = 0;          // kbps over the recording, rounded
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

inline constexpr const char* kTimeLeftUnknown = "Unknown";

// The refresh thread: param is the CRecorderDlg. Exit code 1 without a window, else 0 once
// m_evQuit has been taken.
UINT InfoThreadProc(LPVOID pParam);
