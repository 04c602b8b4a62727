// SPDX-License-Identifier: GPL-3.0-or-later
// The info panel's numbers and texts for the counters a refresh reads.
#include "app/InfoPanel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

struct PanelCase {
    const char* name;
    InfoCounters counters;
    std::optional<std::uint64_t> freeBytes;
    const char* time;
    const char* size;
    const char* average;
    const char* current;
    const char* left;
};

constexpr std::uint64_t kFree16GB = 16'000'000'000ULL;

// The current bitrate's span is given here as the window would give it; CLastSecond's own table
// below covers how it is found.
const PanelCase kPanelCases[] = {
    {"AllZero", {0, 0, 0, 0, 0, 0}, kFree16GB, "00:00:00", "0.00 MB", "0 kbps", "0 kbps", "00:00"},
    {"HundredBlocks", {100, 100 * 418, 1, 418, 1152, 44100}, kFree16GB, "00:00:02", "0.04 MB",
     "128 kbps", "128 kbps", "277:46"},
    // 425 * 0.008 / 1152 * 43200 = 127.5: halves go up.
    {"CurrentHalfUp", {1, 425, 1, 425, 1152, 43200}, kFree16GB, "00:00:00", "0.00 MB", "128 kbps",
     "128 kbps", "277:46"},
    {"CurrentBelowHalf", {1, 424, 1, 424, 1152, 43200}, kFree16GB, "00:00:00", "0.00 MB",
     "127 kbps", "127 kbps", "279:57"},
    {"NoBytesYet", {100, 0, 39, 0, 1152, 44100}, kFree16GB, "00:00:02", "0.00 MB", "0 kbps", "0 kbps",
     "00:00"},
    {"HundredHours", {13'781'250, 0, 39, 0, 1152, 44100}, kFree16GB, "100:00:00", "0.00 MB", "0 kbps",
     "0 kbps", "00:00"},
    {"PastFourGiB", {11'962'891, 5'000'000'000ULL, 1, 418, 1152, 44100}, kFree16GB, "86:48:20",
     "4768.37 MB", "128 kbps", "128 kbps", "277:46"},
    {"FreeSpaceUnknown", {100, 100 * 418, 1, 418, 1152, 44100}, std::nullopt, "00:00:02", "0.04 MB",
     "128 kbps", "128 kbps", "Unknown"},
    // 1000 bytes a second is 8 kbps; 2^62 bytes at that rate is far past the int32 range.
    {"TimeLeftClamped", {100, 2612, 1, 418, 1152, 44100}, 1ULL << 62, "00:00:02", "0.00 MB",
     "8 kbps", "128 kbps", "596523:14"},
    {"NoSamplesPerBlock", {5, 2000, 1, 418, 0, 44100}, kFree16GB, "00:00:00", "0.00 MB", "0 kbps",
     "0 kbps", "00:00"},
    {"NoSampleRate", {5, 2000, 1, 418, 1152, 0}, kFree16GB, "00:00:00", "0.00 MB", "0 kbps", "0 kbps",
     "00:00"},
};

void PrintTo(const PanelCase& c, std::ostream* os) { *os << c.name; }

class PanelTexts : public testing::TestWithParam<PanelCase> {};

TEST_P(PanelTexts, MatchTheCounters)
{
    const PanelCase& p = GetParam();
    const InfoFigures f = ComputeInfoFigures(p.counters);
    EXPECT_EQ(FormatElapsed(f.fElapsed), p.time);
    EXPECT_EQ(FormatFileSize(p.counters.nBytes), p.size);
    EXPECT_EQ(FormatBitrate(InfoToInt(f.fAverage)), p.average);
    EXPECT_EQ(FormatBitrate(f.nCurrent), p.current);
    EXPECT_EQ(FormatTimeLeft(p.freeBytes, f.fAverage), p.left);
}

INSTANTIATE_TEST_SUITE_P(InfoPanel, PanelTexts, testing::ValuesIn(kPanelCases),
                         [](const testing::TestParamInfo<PanelCase>& param) {
                             return std::string(param.param.name);
                         });

// "Current bitrate" over a take: the MP3 bytes each block yields, one refresh after every
// `every` blocks, and from block `from` on every refresh must read `reads` (or lie strictly
// between `low` and `high` kbps when reads is null).
struct BitrateCase {
    const char* name;
    std::function<std::uint32_t(std::uint32_t block)> bytesOfBlock;   // block counts from 1
    std::uint32_t blocks;
    std::uint32_t every;
    std::uint32_t from;
    const char* reads;
    int low;
    int high;
};

void PrintTo(const BitrateCase& c, std::ostream* os) { *os << c.name; }

// 128 kbps at 44.1 kHz: 417 or 418 bytes a frame, one padded frame in about 49 of 50.
std::uint32_t Frame128(std::uint32_t n) { return (n * 417'959 / 1000) - ((n - 1) * 417'959 / 1000); }
// 32 kbps at 44.1 kHz: 104 or 105 bytes a frame.
std::uint32_t Frame32(std::uint32_t n) { return (n * 104'490 / 1000) - ((n - 1) * 104'490 / 1000); }

const BitrateCase kBitrateCases[] = {
    {"CbrOneFramePerBlock", [](std::uint32_t b) { return Frame128(b); }, 400, 1, 1, "128 kbps", 0, 0},
    // Blocks that alternately yield no frame and two: the latest block alone reads 0 or 64.
    {"CbrNoFrameThenTwo",
     [](std::uint32_t b) { return b % 2 == 1 ? 0u : Frame32(b - 1) + Frame32(b); }, 400, 1, 40,
     "32 kbps", 0, 0},
    // Two frames in every three blocks, as when a block is two thirds of a frame.
    {"CbrTwoFramesInThreeBlocks",
     [](std::uint32_t b) { return b % 3 == 0 ? 0u : Frame32(b - b / 3); }, 400, 1, 80, nullptr,
     19, 23},
    // The encoder holds the first block back: nothing is encoded yet, so 0 is the truth.
    {"FirstBlockYieldsNothing", [](std::uint32_t b) { return b == 1 ? 0u : Frame128(b - 1); }, 1,
     1, 1, "0 kbps", 0, 0},
    {"RefreshesThatSkipBlocks", [](std::uint32_t b) { return Frame128(b); }, 400, 3, 1,
     "128 kbps", 0, 0},
    // A second of 64 kbps after 128: the whole second then reads 64.
    {"WindowIsOneSecond",
     [](std::uint32_t b) { return b <= 200 ? Frame128(b) : Frame128(b) / 2; }, 200 + 39, 1, 239,
     "64 kbps", 0, 0},
    // Half a second into the change it reads between the two.
    {"HalfASecondIn",
     [](std::uint32_t b) { return b <= 200 ? Frame128(b) : Frame128(b) / 2; }, 200 + 20, 1, 220,
     nullptr, 80, 112},
    // Audio that stops yielding bytes reads 0 once a second has passed.
    {"OutputStops", [](std::uint32_t b) { return b <= 200 ? Frame128(b) : 0u; }, 200 + 39, 1, 239,
     "0 kbps", 0, 0},
};

class CurrentBitrate : public testing::TestWithParam<BitrateCase> {};

TEST_P(CurrentBitrate, ReadsOverTheLastSecond)
{
    const BitrateCase& c = GetParam();
    CLastSecond window;
    InfoCounters counters;
    counters.nSamplesPerBlock = 1152;
    counters.nSampleRate = 44100;
    for (std::uint32_t b = 1; b <= c.blocks; ++b) {
        counters.nBlocks = b;
        counters.nBytes += c.bytesOfBlock(b);
        if (b % c.every != 0 && b != c.blocks)
            continue;
        const CLastSecond::Span span = window.Take(counters.nBlocks, counters.nBytes,
                                                   counters.nSamplesPerBlock, counters.nSampleRate);
        if (b < c.from)
            continue;
        counters.nWindowBlocks = span.nBlocks;
        counters.nWindowBytes = span.nBytes;
        const std::int32_t current = ComputeInfoFigures(counters).nCurrent;
        if (c.reads != nullptr) {
            ASSERT_EQ(FormatBitrate(current), c.reads) << "after block " << b;
        } else {
            ASSERT_GT(current, c.low) << "after block " << b;
            ASSERT_LT(current, c.high) << "after block " << b;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(InfoPanel, CurrentBitrate, testing::ValuesIn(kBitrateCases),
                         [](const testing::TestParamInfo<BitrateCase>& param) {
                             return std::string(param.param.name);
                         });

// A new take's totals start again from zero: nothing of the last take's second is mixed in.
TEST(CurrentBitrateAcrossTakes, NewTakeStartsAfresh)
{
    struct Case {
        const char* name;
        std::uint32_t nFirstBlocks;
        std::uint32_t nFirstBytesPerBlock;
        std::uint32_t nSecondSampleRate;
        const char* reads;
    };
    // After a 320 kbps take, a 128 kbps take's first blocks read 128; so after a take of other
    // rate whose totals had not fallen back.
    const Case cases[] = {
        {"TotalsFallBack", 400, 1045, 44100, "128 kbps"},
        {"RateChanges", 2, 1045, 48000, "139 kbps"},
    };
    for (const Case& c : cases) {
        CLastSecond window;
        std::uint64_t bytes = 0;
        for (std::uint32_t b = 1; b <= c.nFirstBlocks; ++b) {
            bytes += c.nFirstBytesPerBlock;
            window.Take(b, bytes, 1152, 44100);
        }
        bytes = 0;
        InfoCounters counters;
        counters.nSamplesPerBlock = 1152;
        counters.nSampleRate = c.nSecondSampleRate;
        for (std::uint32_t b = 1; b <= 5; ++b) {
            bytes += 418;
            const CLastSecond::Span span = window.Take(b, bytes, 1152, c.nSecondSampleRate);
            counters.nBlocks = b;
            counters.nBytes = bytes;
            counters.nWindowBlocks = span.nBlocks;
            counters.nWindowBytes = span.nBytes;
            EXPECT_EQ(FormatBitrate(ComputeInfoFigures(counters).nCurrent), c.reads)
                << c.name << ", block " << b;
        }
    }
}

TEST(RoundTo, HalvesGoUpAndDigitsScale)
{
    struct Case {
        float value;
        int digits;
        double expected;
    };
    const Case cases[] = {
        {127.5f, 0, 128.0}, {-2.5f, 0, -2.0}, {127.49f, 0, 127.0}, {0.0f, 0, 0.0},
        {3.14159f, 2, 3.14},  {1234.5f, -1, 1230.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(RoundTo(c.value, c.digits), c.expected, 1e-4)
            << c.value << " to " << c.digits << " digits";
    EXPECT_TRUE(std::isnan(RoundTo(std::numeric_limits<float>::quiet_NaN(), 0)));
}

TEST(InfoToInt, TruncatesAndNeverWraps)
{
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    struct Case {
        double value;
        std::int32_t expected;
    };
    const Case cases[] = {
        {2.99, 2},
        {-80.77, -80},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
        {-std::numeric_limits<double>::infinity(), 0},
        {3e9, kMax},
        {-3e9, kMin},
        {2147483647.5, kMax},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InfoToInt(c.value), c.expected) << c.value;
}

}   // namespace

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

}   // namespace

// Showings 25 times a second set the texts at most four times a second and Time left on drive at
// most once, never starving either; a showing that leaves one out owes it until one sets it, and
// a showing not paced sets everything at once.
TEST(TextPace, AtMostFourTimesASecondAndTimeLeftOnce)
{
    CInfoPanel panel;
    const Clock::time_point start{};
    std::vector<int> texts;      // ms of the showings that set the texts
    std::vector<int> timeLeft;   // ms of those that set Time left on drive
    for (int ms = 0; ms < 3000; ms += 40) {
        const Clock::time_point now = start + milliseconds(ms);
        if (!panel.MayShowTexts(now, true)) {
            EXPECT_TRUE(panel.TextsOwed()) << ms;
            continue;
        }
        texts.push_back(ms);
        if (panel.MayShowTimeLeft(now, true))
            timeLeft.push_back(ms);
    }
    // nSlack: how late a due text may come, one showing (and for Time left one texts' period).
    const auto expectPace = [](const std::vector<int>& at, int nPeriod, int nSlack,
                               std::size_t nAtLeast, const char* what) {
        EXPECT_GE(at.size(), nAtLeast) << what;
        for (std::size_t i = 1; i < at.size(); ++i) {
            EXPECT_GE(at[i] - at[i - 1], nPeriod) << what << " at " << at[i] << " ms";
            EXPECT_LE(at[i] - at[i - 1], nPeriod + nSlack) << what << " starved at " << at[i] << " ms";
        }
    };
    expectPace(texts, 250, 40, 10, "texts");
    expectPace(timeLeft, 1000, 40 + 250, 2, "time left");
    ASSERT_FALSE(texts.empty());
    ASSERT_FALSE(timeLeft.empty());
    EXPECT_EQ(texts.front(), 0);
    EXPECT_EQ(timeLeft.front(), 0);

    // The showings stop between two due times: the texts are owed until one sets them.
    const Clock::time_point last = start + milliseconds(texts.back());
    EXPECT_FALSE(panel.MayShowTexts(last + milliseconds(40), true));
    EXPECT_TRUE(panel.TextsOwed());
    EXPECT_TRUE(panel.MayShowTexts(last + milliseconds(250), true));
    EXPECT_FALSE(panel.MayShowTimeLeft(last + milliseconds(250), true));
    EXPECT_TRUE(panel.TextsOwed()) << "Time left on drive is still owed";
    // Stop's showing is not paced: everything now, nothing owed.
    EXPECT_TRUE(panel.MayShowTexts(last + milliseconds(260), false));
    EXPECT_TRUE(panel.MayShowTimeLeft(last + milliseconds(260), false));
    EXPECT_FALSE(panel.TextsOwed());
}
