// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/Levels.h"

#include <cmath>
#include <cstdlib>

const float LEVEL_FULL_SCALE_DB = static_cast<float>(20.0 * std::log10(32768.0));
const float LEVEL_SILENCE_DB = static_cast<float>(20.0 * std::log10(1.0)) - LEVEL_FULL_SCALE_DB;

namespace {

std::int32_t PeakOf(const std::int16_t* pSamples, unsigned nCount, unsigned nFirst,
                    unsigned nStride)
{
    std::int32_t peak = 0;
    for (unsigned i = nFirst; i < nCount; i += nStride) {
        const std::int32_t magnitude = std::abs(std::int32_t{pSamples[i]});
        if (magnitude > peak)
            peak = magnitude;
    }
    return peak;
}

int LevelOf(std::int32_t peak)
{
    if (peak == 0)
        return static_cast<int>(LEVEL_SILENCE_DB);
    return static_cast<int>(20.0 * std::log10(static_cast<double>(peak)) -
                            static_cast<double>(LEVEL_FULL_SCALE_DB));
}

}   // namespace

void MeasurePeakLevels(const std::int16_t* pSamples, unsigned nCount, bool bStereo,
                       unsigned nStride, int* pLeft, int* pRight)
{
    // The stride counts frames (0: every frame); the walk counts samples, two to a stereo frame.
    if (bStereo)
        nStride *= 2;
    if (nStride == 0)
        nStride = bStereo ? 2 : 1;
    // Left samples start at index 0, right ones at index 1.
    const std::int32_t left = PeakOf(pSamples, nCount, 0, nStride);
    // Mono shows its one level on both bars.
    *pLeft = LevelOf(left);
    *pRight = bStereo ? LevelOf(PeakOf(pSamples, nCount, 1, nStride)) : *pLeft;
}
