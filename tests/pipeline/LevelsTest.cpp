// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/Levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

// Checks peak metering of 16-bit blocks: loudest examined sample in, whole decibels relative to
// full scale out, one level per channel. A table drives the conversion in mono and stereo, and
// separate tests pin down which indexes are examined and how very short blocks behave. The count
// passed in is in samples, so a stereo block of 1152 frames is passed as 2304.
TEST(Levels, ConstantsAreTheDecibelsOfFullScaleAndOfOne)
{
    // 20 * log10(32768) is 90.309, so a peak of 1 lies that far below full scale.
    EXPECT_NEAR(LEVEL_FULL_SCALE_DB, 90.309, 0.001);
    EXPECT_NEAR(LEVEL_SILENCE_DB, -90.309, 0.001);
}

struct PeakCase {
    int sample;   // the block's loudest sample
    // Decibels with the fraction cut off toward zero: a peak of 3 gives 9.54 - 90.31 = -80.77,
    // stored as -80.
    int level;
};
// GoogleTest finds this overload by argument type and uses it to print the parameter in failure
// messages.
void PrintTo(const PeakCase& c, std::ostream* os)
{
    *os << "peak " << c.sample << " -> " << c.level << " dB";
}

class PeakLevel : public ::testing::TestWithParam<PeakCase> {};

TEST_P(PeakLevel, MonoAndStereoGiveTheLevelOfThePeak)
{
    const PeakCase c = GetParam();
    std::vector<std::int16_t> block(1152 * 2, 0);
    block[64] = static_cast<std::int16_t>(c.sample);       // mono frame 64, stereo left frame 32
    // Index 193 is not a multiple of 32, so the mono pass skips it.
    block[64 * 3 + 1] = static_cast<std::int16_t>(c.sample / 2);   // stereo right frame 96
    // No expected level is positive, so an output left unwritten fails the checks.
    int left = 1;
    int right = 1;
    MeasurePeakLevels(block.data(), 1152, false, 32, &left, &right);
    EXPECT_EQ(left, c.level);
    EXPECT_EQ(right, c.level) << "mono: right follows left";

    MeasurePeakLevels(block.data(), 1152 * 2, true, 32, &left, &right);
    EXPECT_EQ(left, c.level);
    const int half = c.sample / 2;
    // Samples of 1 and -1 halve to 0, whose logarithm is minus infinity, so silence is
    // substituted.
    const double expectedRight =
        half == 0 ? LEVEL_SILENCE_DB : 20.0 * std::log10(std::abs(half)) - LEVEL_FULL_SCALE_DB;
    EXPECT_EQ(right, static_cast<int>(expectedRight));
}

// The largest whole peak below 32768 * 10^(-1/20) is 29204.
INSTANTIATE_TEST_SUITE_P(Table, PeakLevel,
                         ::testing::Values(PeakCase{0, -90}, PeakCase{1, -90}, PeakCase{-1, -90},
                                           PeakCase{2, -84}, PeakCase{3, -80},
                                           PeakCase{16384, -6}, PeakCase{29204, -1},
                                           PeakCase{29205, 0}, PeakCase{32767, 0},
                                           PeakCase{-32768, 0}),
                         [](const ::testing::TestParamInfo<PeakCase>& p) {
                             const PeakCase& c = p.param;
                             const auto number = [](int v) {
                                 // Test names may not contain a minus sign, so -32768 becomes
                                 // "PeakMinus32768Gives0dB".
                                 return (v < 0 ? "Minus" : "") + std::to_string(std::abs(v));
                             };
                             return "Peak" + number(c.sample) + "Gives" + number(c.level) + "dB";
                         });

TEST(Levels, OnlyEveryStrideFrameIsExamined)
{
    std::vector<std::int16_t> block(1152 * 2, 0);
    int left = 0;
    int right = 0;
    // Mono: index 1 is not examined, index 32 is.
    block[1] = 32767;
    MeasurePeakLevels(block.data(), 1152, false, 32, &left, &right);
    EXPECT_EQ(left, -90);
    // Index 1 still holds 32767; examining it would give 0 instead of -6.
    block[32] = 16384;
    MeasurePeakLevels(block.data(), 1152, false, 32, &left, &right);
    EXPECT_EQ(left, -6);

    // Stereo: left at 0, 64, 128 ...; right at 1, 65, 129 ...; index 32 and 33 are not examined.
    std::fill(block.begin(), block.end(), 0);
    block[32] = 32767;
    block[33] = 32767;
    MeasurePeakLevels(block.data(), 1152 * 2, true, 32, &left, &right);
    EXPECT_EQ(left, -90);
    EXPECT_EQ(right, -90);
    // Different peaks per channel would expose swapped outputs.
    block[128] = 16384;
    block[65] = 3;
    MeasurePeakLevels(block.data(), 1152 * 2, true, 32, &left, &right);
    EXPECT_EQ(left, -6);
    EXPECT_EQ(right, -80);
}

TEST(Levels, EmptyAndOneSampleBlocks)
{
    const std::int16_t loud[2] = {-32768, -32768};
    int left = 5;
    int right = 5;
    MeasurePeakLevels(loud, 0, true, 32, &left, &right);
    EXPECT_EQ(left, -90);
    EXPECT_EQ(right, -90);
    MeasurePeakLevels(loud, 0, false, 32, &left, &right);
    EXPECT_EQ(left, -90);
    EXPECT_EQ(right, -90);
    // The second element is loud too, so reading past the count would turn the right level into 0.
    MeasurePeakLevels(loud, 1, true, 32, &left, &right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, -90) << "a count of 1 holds no right sample";
    MeasurePeakLevels(loud, 1, false, 32, &left, &right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
}
