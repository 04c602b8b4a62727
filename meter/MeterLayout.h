// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the meter's bars and peak marks go: the level-to-row mapping and the rectangles that
// uncover the lit image. Pure functions; callable from any thread.
#include "platform/ui/Wnd.h"

// Row of nLevel in rcDraw: nScaleMax on rcDraw.top, nScaleMin on rcDraw.bottom, linear between.
int MeterLevelToRow(const CRect& rcDraw, int nScaleMin, int nScaleMax, int nLevel);

// Rows already mapped; left and top edges inside, right and bottom edges outside.
struct MeterRows {
    int yL;
    int yR;
    int pL;
    int pR;
};

struct MeterLayout {
    CRect rcBarLeft;     // in mono, the one bar
    CRect rcBarRight;    // empty in mono
    CRect rcMarkLeft;    // in mono, the one mark
    CRect rcMarkRight;   // empty in mono
};

// Stereo splits rcDraw at its middle column, which neither bar covers.
MeterLayout MeterLayoutFor(const CRect& rcDraw, const MeterRows& rows, bool bStereo);
