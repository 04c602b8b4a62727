// SPDX-License-Identifier: GPL-3.0-or-later
// SetLevels on one thread against Reset and reads on another, with no window to paint: the
// state each side sees stays whole. Meant to run under TSan.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "meter/VolumeMeter.h"

namespace {

TEST(MeterConcurrency, ResetAndReadsMeetSetLevelsWithoutTearing)
{
    CVolumeMeter meter;
    meter.Reset();
    std::atomic<bool> done{false};

    std::thread refresh([&] {
        for (int i = 0; i < 20000; ++i) {
            const int nLevel = -(i % 51);
            meter.SetLevels(nLevel, nLevel);
        }
        done = true;
    });

    int nReads = 0;
    while (!done) {
        if (++nReads % 16 == 0)
            meter.Reset();
        const CVolumeMeter::Levels levels = meter.GetLevels();
        ASSERT_EQ(levels.nLevelLeft, levels.nLevelRight);
        ASSERT_EQ(levels.nPeakLeft, levels.nPeakRight);
        ASSERT_GE(levels.nLevelLeft, -50);
        ASSERT_LE(levels.nLevelLeft, 0);
        ASSERT_GE(levels.nPeakLeft, -50);
        ASSERT_LE(levels.nPeakLeft, 0);
    }
    refresh.join();
}

}   // namespace
