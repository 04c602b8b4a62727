// SPDX-License-Identifier: GPL-3.0-or-later
// Level-to-row mapping and the rectangles of the bars and marks.
#include <gtest/gtest.h>

#include "meter/MeterLayout.h"

namespace {

TEST(MeterLevelToRow, MapsTheScaleOntoTheDrawingArea)
{
    const CRect rcDraw(1, 2, 17, 92);
    struct Case {
        int nLevel;
        int nRow;
    };
    // -1 gives 3.8 and -49 gives 90.2: truncated.
    const Case cases[] = {{0, 2}, {-1, 3}, {-25, 47}, {-49, 90}, {-50, 92}};
    for (const Case& c : cases)
        EXPECT_EQ(MeterLevelToRow(rcDraw, -50, 0, c.nLevel), c.nRow) << c.nLevel << " dB";
}

TEST(MeterLevelToRow, FollowsTheTopOfTheDrawingArea)
{
    const CRect rcDraw(1, 5, 17, 55);
    EXPECT_EQ(MeterLevelToRow(rcDraw, -50, 0, 0), 5);
    EXPECT_EQ(MeterLevelToRow(rcDraw, -50, 0, -50), 55);
    EXPECT_EQ(MeterLevelToRow(rcDraw, -50, 0, -7), 12);
}

// Column sets of the stereo layout: [left, right) of each rectangle.
TEST(MeterLayoutFor, StereoSplitsAtTheMiddleColumn)
{
    struct Case {
        int nRight;
        int nLeftBarEnd;
        int nRightBarStart;
    };
    // Width 16: left 1..8, gap 9, right 10..16. Width 17: left 1..8, gap 9, right 10..17.
    const Case cases[] = {{17, 9, 10}, {18, 9, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nRight);
        const CRect rcDraw(1, 2, c.nRight, 92);
        const MeterLayout layout = MeterLayoutFor(rcDraw, {47, 3, 20, 90}, true);

        EXPECT_EQ(layout.rcBarLeft, CRect(1, 47, c.nLeftBarEnd, 92));
        EXPECT_EQ(layout.rcBarRight, CRect(c.nRightBarStart, 3, c.nRight, 92));
        EXPECT_EQ(layout.rcMarkLeft, CRect(1, 20, c.nLeftBarEnd, 22));
        EXPECT_EQ(layout.rcMarkRight, CRect(c.nRightBarStart, 90, c.nRight, 92));
    }
}

TEST(MeterLayoutFor, MonoUsesTheWholeWidthFromTheLeftRows)
{
    const CRect rcDraw(1, 2, 17, 92);
    const MeterLayout layout = MeterLayoutFor(rcDraw, {47, 3, 20, 90}, false);
    EXPECT_EQ(layout.rcBarLeft, CRect(1, 47, 17, 92));
    EXPECT_EQ(layout.rcMarkLeft, CRect(1, 20, 17, 22));
    EXPECT_TRUE(layout.rcBarRight.IsRectEmpty());
    EXPECT_TRUE(layout.rcMarkRight.IsRectEmpty());
}

TEST(MeterLayoutFor, EmptyBarAtTheBottomOfTheScale)
{
    const CRect rcDraw(1, 2, 17, 92);
    const MeterLayout layout = MeterLayoutFor(rcDraw, {92, 92, 92, 92}, true);
    EXPECT_EQ(layout.rcBarLeft.Height(), 0);
    EXPECT_EQ(layout.rcBarRight.Height(), 0);
}

}   // namespace
