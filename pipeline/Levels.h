// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Peak levels of a sample block, in whole decibels relative to full scale.
#include <cstdint>

// 20 * log10(32768): the level of a full-scale peak.
extern const float LEVEL_FULL_SCALE_DB;
// 20 * log10(1) - LEVEL_FULL_SCALE_DB: the level shown for silence.
extern const float LEVEL_SILENCE_DB;

// Examines every nStride-th frame of nCount interleaved samples (nStride frames of one or two
// samples each) and stores the peak level of the left channel in *pLeft and of the right one in
// *pRight; in mono both get the one channel's level. Levels run from -90 to 0, truncated toward
// zero. Thread safety: pure; any thread.
void MeasurePeakLevels(const std::int16_t* pSamples, unsigned nCount, bool bStereo,
                       unsigned nStride, int* pLeft, int* pRight);
