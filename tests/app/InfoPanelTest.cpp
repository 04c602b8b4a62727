// The info panel's numbers and texts for the counters a refresh reads.
#include "app/InfoPanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

const PanelCase kPanelCases[] = {
    {"AllZero", {0, 0, 0, 0, 0}, kFree16GB, "00:00:00", "0.00 MB", "0 kbps", "0 kbps", "00:00"},
    {"HundredBlocks", {100, 100 * 418, 418, 1152, 44100}, kFree16GB, "00:00:02", "0.04 MB",
     "128 kbps", "128 kbps", "277:46"},
    // 425 * 0.008 / 1152 * 43200 = 127.5: halves go up.
    {"CurrentHalfUp", {1, 425, 425, 1152, 43200}, kFree16GB, "00:00:00", "0.00 MB", "128 kbps",
     "128 kbps", "277:46"},
    {"CurrentBelowHalf", {1, 424, 424, 1152, 43200}, kFree16GB, "00:00:00", "0.00 MB",
     "127 kbps", "127 kbps", "279:57"},
    {"NoBytesYet", {100, 0, 0, 1152, 44100}, kFree16GB, "00:00:02", "0.00 MB", "0 kbps", "0 kbps",
     "00:00"},
    {"HundredHours", {13'781'250, 0, 0, 1152, 44100}, kFree16GB, "100:00:00", "0.00 MB", "0 kbps",
     "0 kbps", "00:00"},
    {"PastFourGiB", {11'962'891, 5'000'000'000ULL, 418, 1152, 44100}, kFree16GB, "86:48:20",
     "4768.37 MB", "128 kbps", "128 kbps", "277:46"},
    {"FreeSpaceUnknown", {100, 100 * 418, 418, 1152, 44100}, std::nullopt, "00:00:02", "0.04 MB",
     "128 kbps", "128 kbps", "Unknown"},
    // 1000 bytes a second is 8 kbps; 2^62 bytes at that rate is far past the int32 range.
    {"TimeLeftClamped", {100, 2612, 418, 1152, 44100}, 1ULL << 62, "00:00:02", "0.00 MB",
     "8 kbps", "128 kbps", "596523:14"},
    {"NoSamplesPerBlock", {5, 2000, 418, 0, 44100}, kFree16GB, "00:00:00", "0.00 MB", "0 kbps",
     "0 kbps", "00:00"},
    {"NoSampleRate", {5, 2000, 418, 1152, 0}, kFree16GB, "00:00:00", "0.00 MB", "0 kbps", "0 kbps",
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
