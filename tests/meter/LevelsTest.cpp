// SPDX-License-Identifier: GPL-3.0-or-later
// The meter's level logic without a window: range test, ring, peak hold, Reset.
#include <gtest/gtest.h>

#include <vector>

#include "meter/VolumeMeter.h"

namespace {

struct Pair {
    int nLeft;
    int nRight;
};

// A fresh meter, reset as its owner resets it right after creation.
class MeterLevels : public ::testing::Test {
protected:
    void SetUp() override { meter.Reset(); }

    CVolumeMeter::Levels Feed(int nLeft, int nRight)
    {
        meter.SetLevels(nLeft, nRight);
        return meter.GetLevels();
    }

    CVolumeMeter meter;
};

TEST(MeterConstruction, StartsAtTheBottomOfTheScaleInStereo)
{
    CVolumeMeter meter;
    const CVolumeMeter::Levels levels = meter.GetLevels();
    EXPECT_EQ(levels.nLevelLeft, -50);
    EXPECT_EQ(levels.nLevelRight, -50);
    EXPECT_EQ(levels.nPeakLeft, -50);
    EXPECT_EQ(levels.nPeakRight, -50);
    EXPECT_TRUE(meter.m_bStereo);
    EXPECT_STREQ(meter.GetRuntimeClass()->m_lpszClassName, "CVolumeMeter");
    EXPECT_EQ(meter.GetRuntimeClass()->m_wSchema, 0xFFFFu);
    EXPECT_EQ(meter.GetRuntimeClass()->m_pBaseClass, RUNTIME_CLASS(CWnd));
    EXPECT_TRUE(meter.IsKindOf(RUNTIME_CLASS(CWnd)));
}

TEST(MeterConstruction, SetLevelsBeforeAnyResetHoldsOnlyWhatWasFed)
{
    CVolumeMeter meter;
    meter.SetLevels(-30, -45);
    const CVolumeMeter::Levels levels = meter.GetLevels();
    EXPECT_EQ(levels.nPeakLeft, -30);
    EXPECT_EQ(levels.nPeakRight, -45);
}

TEST_F(MeterLevels, RangeTestShowsOutOfScaleValuesAsTheBottom)
{
    struct Case {
        int nIn;
        int nAccepted;
    };
    const Case cases[] = {{0, 0},     {-1, -1},   {-50, -50}, {-49, -49}, {-51, -50},
                          {-90, -50}, {+1, -50},  {+3, -50},  {-25, -25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nIn);
        const CVolumeMeter::Levels levels = Feed(c.nIn, -20);
        EXPECT_EQ(levels.nLevelLeft, c.nAccepted);
        EXPECT_EQ(levels.nLevelRight, -20);
        const CVolumeMeter::Levels swapped = Feed(-20, c.nIn);
        EXPECT_EQ(swapped.nLevelLeft, -20);
        EXPECT_EQ(swapped.nLevelRight, c.nAccepted);
    }
}

TEST_F(MeterLevels, OutOfScaleValuesTakeNoPartInThePeakHold)
{
    Feed(+3, -90);
    const CVolumeMeter::Levels levels = Feed(+3, -90);
    EXPECT_EQ(levels.nPeakLeft, -50);
    EXPECT_EQ(levels.nPeakRight, -50);
}

// -10 once, then -40 on every later call: five calls at -10, then down 1 dB per call until -40.
TEST_F(MeterLevels, PeakHoldsFiveCallsThenFallsOneDecibelPerCall)
{
    std::vector<int> peaks;
    peaks.push_back(Feed(-10, -10).nPeakLeft);
    for (int i = 0; i < 45; ++i)
        peaks.push_back(Feed(-40, -40).nPeakLeft);

    for (int call = 1; call <= 5; ++call)
        EXPECT_EQ(peaks[call - 1], -10) << "call " << call;
    for (int call = 6; call <= 35; ++call)
        EXPECT_EQ(peaks[call - 1], -10 - (call - 5)) << "call " << call;
    EXPECT_EQ(peaks[34], -40);
    for (int call = 36; call <= 46; ++call)
        EXPECT_EQ(peaks[call - 1], -40) << "call " << call;
}

TEST_F(MeterLevels, ChannelsHoldTheirPeaksApart)
{
    Feed(-40, -5);
    for (int i = 0; i < 4; ++i)
        Feed(-45, -45);
    CVolumeMeter::Levels levels = meter.GetLevels();
    EXPECT_EQ(levels.nPeakLeft, -40);
    EXPECT_EQ(levels.nPeakRight, -5);
    levels = Feed(-45, -45);
    EXPECT_EQ(levels.nPeakLeft, -41);
    EXPECT_EQ(levels.nPeakRight, -6);
}

TEST_F(MeterLevels, MaximumEqualToTheHoldKeepsIt)
{
    Feed(-20, -20);
    for (int i = 0; i < 5; ++i)
        Feed(-30, -30);
    ASSERT_EQ(meter.GetLevels().nPeakLeft, -21);

    // The ring's maximum is -30 while the hold falls from -21; once they meet the hold stays.
    for (int i = 0; i < 8; ++i)
        Feed(-30, -30);
    ASSERT_EQ(meter.GetLevels().nPeakLeft, -29);
    EXPECT_EQ(Feed(-30, -30).nPeakLeft, -30);
    EXPECT_EQ(Feed(-30, -30).nPeakLeft, -30);
    EXPECT_EQ(Feed(-30, -30).nPeakLeft, -30);
}

TEST_F(MeterLevels, NewMaximumAboveAFallingHoldRaisesItAtOnce)
{
    Feed(-10, -10);
    for (int i = 0; i < 7; ++i)
        Feed(-40, -40);
    ASSERT_EQ(meter.GetLevels().nPeakLeft, -13);
    EXPECT_EQ(Feed(-12, -40).nPeakLeft, -12);
    EXPECT_EQ(Feed(-40, -40).nPeakRight, -15);
}

TEST_F(MeterLevels, ResetClearsRingAndHoldsButKeepsTheCurrentLevels)
{
    Feed(-5, -7);
    Feed(-12, -15);
    meter.Reset();
    CVolumeMeter::Levels levels = meter.GetLevels();
    EXPECT_EQ(levels.nLevelLeft, -12);
    EXPECT_EQ(levels.nLevelRight, -15);
    EXPECT_EQ(levels.nPeakLeft, -50);
    EXPECT_EQ(levels.nPeakRight, -50);

    // The next hold comes from the new pair alone: the ring holds nothing of before.
    levels = Feed(-30, -35);
    EXPECT_EQ(levels.nPeakLeft, -30);
    EXPECT_EQ(levels.nPeakRight, -35);
    levels = Feed(-50, -50);
    EXPECT_EQ(levels.nPeakLeft, -30);
}

// The ring position carries on across Reset: the five slots still turn over in order, so a level
// leaves the hold window exactly five calls after it came, whatever the position at Reset.
TEST_F(MeterLevels, ResetMidRingKeepsTheFiveCallWindow)
{
    for (int start = 0; start < 5; ++start) {
        SCOPED_TRACE(start);
        meter.Reset();
        for (int i = 0; i < start; ++i)
            Feed(-50, -50);
        meter.Reset();
        Feed(-10, -10);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Feed(-40, -40).nPeakLeft, -10);
        EXPECT_EQ(Feed(-40, -40).nPeakLeft, -11);
    }
}

// What a screen reader reads: the levels the bars show (after the range test), with a real minus
// sign (U+2212); one level in mono.
TEST_F(MeterLevels, ReadsOutTheLevelsTheBarsShow)
{
    struct Case {
        int nLeft, nRight;
        bool bStereo;
        const char* reading;
    };
    const Case cases[] = {
        {-6, -7, true, "left \u22126 dB, right \u22127 dB"},
        {0, -49, true, "left 0 dB, right \u221249 dB"},
        {-90, 3, true, "left \u221250 dB, right \u221250 dB"},
        {-12, -30, false, "\u221212 dB"},
        {0, -30, false, "0 dB"},
    };
    for (const Case& c : cases) {
        meter.m_bStereo = c.bStereo;
        meter.SetLevels(c.nLeft, c.nRight);
        EXPECT_EQ(meter.GetAccessibleValue(), c.reading) << c.nLeft << " " << c.nRight;
    }
}

}   // namespace
