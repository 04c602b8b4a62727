// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/MeterLayout.h"

// Turns levels into pixel rows and cuts the bar and mark rectangles from those rows. On a scale of
// -50 to 0 over rows 2 to 102, level -25 gives 2 - 100 * -0.5 = 52.
int MeterLevelToRow(const CRect& rcDraw, int nScaleMin, int nScaleMax, int nLevel)
{
    const double T = rcDraw.top;
    const double H = rcDraw.bottom - rcDraw.top;
    return static_cast<int>(T - H * (static_cast<double>(nLevel) / (nScaleMax - nScaleMin)));
}

MeterLayout MeterLayoutFor(const CRect& rcDraw, const MeterRows& rows, bool bStereo)
{
    const int X0 = rcDraw.left;
    const int X1 = rcDraw.right;
    const int B = rcDraw.bottom;

    MeterLayout layout{};
    if (bStereo) {
        // Edges 1 and 12 give mid 6: the left bar takes columns 1 to 5, the right one 7 to 11.
        const int mid = X0 + (X1 - X0) / 2;
        layout.rcBarLeft = CRect(X0, rows.yL, mid, B);
        layout.rcBarRight = CRect(mid + 1, rows.yR, X1, B);
        layout.rcMarkLeft = CRect(X0, rows.pL, mid, rows.pL + 2);
        layout.rcMarkRight = CRect(mid + 1, rows.pR, X1, rows.pR + 2);
    } else {
        layout.rcBarLeft = CRect(X0, rows.yL, X1, B);
        layout.rcMarkLeft = CRect(X0, rows.pL, X1, rows.pL + 2);
    }
    return layout;
}
