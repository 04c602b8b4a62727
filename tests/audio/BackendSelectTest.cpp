// SPDX-License-Identifier: GPL-3.0-or-later
// Which device DirectSoundCaptureCreate opens, where no sound server answers and ALSA knows no
// devices, so that every real backend fails.
#include "platform/audio/CaptureBackendSelect.h"
#include "platform/audio/DirectSoundCapture.h"
#include "platform/audio/TestCaptureSource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// Points libpulse at a server that does not exist and libasound at a configuration without PCMs,
// before either library first looks.
class NoDevices : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("PULSE_SERVER", "unix:/nonexistent/tapvox", 1);
        setenv("ALSA_CONFIG_PATH", NO_DEVICES_CONF, 1);
    }
};
const auto* const g_noDevices = ::testing::AddGlobalTestEnvironment(new NoDevices);

TEST(CaptureBackendSelect, TestSourceComesFirstAndNoDeviceMeansNoDriver)
{
    struct Case {
        CaptureBackend backend;
        bool testSource;
        HRESULT expected;
    };
    const Case cases[] = {
        {CaptureBackend::Automatic, false, DSERR_NODRIVER},
        {CaptureBackend::Pulse, false, DSERR_NODRIVER},
        {CaptureBackend::Alsa, false, DSERR_NODRIVER},
        {CaptureBackend::Automatic, true, DS_OK},
        {CaptureBackend::Pulse, true, DS_OK},
        {CaptureBackend::Alsa, true, DS_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.backend));
        SCOPED_TRACE(c.testSource ? "test source installed" : "no test source");
        SelectCaptureBackend(c.backend);
        InstallTestCaptureSource(c.testSource ? std::make_shared<TestCaptureSource>() : nullptr);
        IDirectSoundCapture* device = nullptr;
        EXPECT_EQ(DirectSoundCaptureCreate(nullptr, &device, nullptr), c.expected);
        EXPECT_EQ(device != nullptr, SUCCEEDED(c.expected));
        if (device != nullptr)
            device->Release();
    }
    InstallTestCaptureSource(nullptr);
    SelectCaptureBackend(CaptureBackend::Automatic);
}

TEST(CaptureBackendSelect, RefusesWhatOnlyAnotherDeviceCouldBe)
{
    InstallTestCaptureSource(std::make_shared<TestCaptureSource>());
    IDirectSoundCapture* device = nullptr;
    const auto* someDevice = reinterpret_cast<LPCGUID>(&device);
    EXPECT_EQ(DirectSoundCaptureCreate(someDevice, &device, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(DirectSoundCaptureCreate(nullptr, nullptr, nullptr), DSERR_INVALIDPARAM);
    InstallTestCaptureSource(nullptr);
}

}   // namespace
