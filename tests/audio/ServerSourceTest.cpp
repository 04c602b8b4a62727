// SPDX-License-Identifier: GPL-3.0-or-later
// The sound server's sources, listed and chosen by name. Runs under scripts/with-pulse.sh, whose
// null sink's monitor is the default source.
#include "platform/audio/CaptureSources.h"
#include "platform/audio/DirectSoundCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Must match the name that the sink made by scripts/with-pulse.sh gives its monitor.
constexpr const char* kMonitor = "tapvox_null.monitor";

TEST(ServerSource, ListsTheMonitorAsTheDefault)
{
    const CaptureSourceList list = ListCaptureSources();
    // Checked first, because a list from another sound system could not contain the server's
    // names.
    ASSERT_EQ(list.system, CaptureSystem::Server);
    const auto monitor = std::find_if(list.sources.begin(), list.sources.end(),
                                      [](const CaptureSource& s) { return s.name == kMonitor; });
    ASSERT_NE(monitor, list.sources.end());
    EXPECT_TRUE(monitor->bMonitor);
    EXPECT_TRUE(monitor->bDefault);
    EXPECT_FALSE(monitor->description.empty());
    // Exactly one source may carry the default mark, and the check above has shown that the
    // monitor has it.
    EXPECT_EQ(std::count_if(list.sources.begin(), list.sources.end(),
                            [](const CaptureSource& s) { return s.bDefault; }),
              1);
}

TEST(ServerSource, OpensANameItHasAndRefusesOneItLacks)
{
    EXPECT_EQ(CheckCaptureSource(kMonitor), CaptureSourceCheck::Found);
    EXPECT_EQ(CheckCaptureSource("tapvox_no_such_source"), CaptureSourceCheck::Unknown);

    IDirectSoundCapture* device = nullptr;
    // The choice is kept outside any device, and the create call below takes no name of its own
    // but follows it.
    SelectCaptureSource(kMonitor);
    EXPECT_EQ(DirectSoundCaptureCreate(nullptr, &device, nullptr), DS_OK)
        << GetCaptureCreateFailure();
    if (device != nullptr)
        device->Release();

    // Not tried on ALSA instead, whose "default" would reach the same server.
    SelectCaptureSource("tapvox_no_such_source");
    // Cleared because the pointer still holds the released device, which would make the null check
    // below meaningless.
    device = nullptr;
    EXPECT_EQ(DirectSoundCaptureCreate(nullptr, &device, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(GetCaptureCreateFailure(),
              "The sound server has no capture source \"tapvox_no_such_source\". Choose a "
              "source the sound server has.");
    // The selection lasts beyond this test, so the unknown name must not stay in force for later
    // ones.
    SelectCaptureSource("");
}

}   // namespace
