// SPDX-License-Identifier: GPL-3.0-or-later
// Which device DirectSoundCaptureCreate opens, where no sound server answers and ALSA knows no
// devices, so that every real backend fails.
#include "platform/audio/CaptureBackendSelect.h"
#include "platform/audio/CaptureSources.h"
#include "platform/audio/DirectSoundCapture.h"
#include "platform/audio/TestCaptureSource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Points libpulse at a server that does not exist and libasound at a configuration without PCMs,
// before either library first looks.
class NoDevices : public ::testing::Environment {
public:
    // GoogleTest calls this once, after main has started the run and before the first test, so
    // each test in the program sees these settings.
    void SetUp() override
    {
        // The final 1 overwrites a value inherited from the shell; with 0, a developer's own
        // PULSE_SERVER would stay in force and a real server could answer.
        setenv("PULSE_SERVER", "unix:/nonexistent/tapvox", 1);
        setenv("ALSA_CONFIG_PATH", NO_DEVICES_CONF, 1);
    }
};
// Registration happens during static initialisation, ahead of RUN_ALL_TESTS. GoogleTest takes
// ownership of the object, so it must not be deleted here.
const auto* const g_noDevices = ::testing::AddGlobalTestEnvironment(new NoDevices);

// Runs each backend choice with and without a test source. Pulse alone gives DSERR_NODRIVER, while
// Pulse with a source installed gives DS_OK, so an installed source decides the result whatever
// backend is selected.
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
        // Passing nullptr removes any source installed before, so the rows expecting
        // DSERR_NODRIVER don't depend on which test ran earlier.
        InstallTestCaptureSource(c.testSource ? std::make_shared<TestCaptureSource>() : nullptr);
        IDirectSoundCapture* device = nullptr;
        EXPECT_EQ(DirectSoundCaptureCreate(nullptr, &device, nullptr), c.expected);
        // The out pointer must agree with the result: set for DS_OK, still null for
        // DSERR_NODRIVER.
        EXPECT_EQ(device != nullptr, SUCCEEDED(c.expected));
        if (device != nullptr)
            device->Release();
    }
    // The source and the backend are not arguments of DirectSoundCaptureCreate but settings that
    // outlast this test, so both are put back for the tests that follow.
    InstallTestCaptureSource(nullptr);
    SelectCaptureBackend(CaptureBackend::Automatic);
}

TEST(CaptureBackendSelect, RefusesWhatOnlyAnotherDeviceCouldBe)
{
    // With a source installed, a plain creation would succeed, so the refusals below come from the
    // arguments and not from a lack of devices.
    InstallTestCaptureSource(std::make_shared<TestCaptureSource>());
    IDirectSoundCapture* device = nullptr;
    // There is no GUID at this address; it serves only as a non-null device argument.
    const auto* someDevice = reinterpret_cast<LPCGUID>(&device);
    EXPECT_EQ(DirectSoundCaptureCreate(someDevice, &device, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(DirectSoundCaptureCreate(nullptr, nullptr, nullptr), DSERR_INVALIDPARAM);
    InstallTestCaptureSource(nullptr);
}

// The reason names each sound system tried, as the user would have to mend it.
TEST(CaptureBackendSelect, NoDeviceSaysWhatWasTriedAndHowToMendIt)
{
    const std::string noServer = "No PulseAudio or PipeWire server is reachable";
    const std::string mend = "Start the desktop's sound server (pipewire-pulse or pulseaudio)";
    struct Case {
        CaptureBackend backend;
        const char* source;
        std::vector<std::string> says;
    };
    // Each part is searched for as a substring. The full stop added to noServer in the Pulse row
    // matters: text going on with ", and ALSA" would not match, so that row also checks that ALSA
    // is left out.
    const Case cases[] = {
        {CaptureBackend::Automatic, "",
         {noServer + ", and ALSA has no capture device. Start the desktop's sound server "
                     "(pipewire-pulse or pulseaudio) or connect a capture device."}},
        {CaptureBackend::Pulse, "", {noServer + ".", mend}},
        {CaptureBackend::Alsa, "", {"ALSA has no capture device.", mend}},
        {CaptureBackend::Automatic, "hw:7,3",
         {noServer + ", and ALSA cannot open the capture device \"hw:7,3\".", mend,
          "or choose a PCM that ALSA has."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.backend));
        SCOPED_TRACE(c.source);
        SelectCaptureBackend(c.backend);
        SelectCaptureSource(c.source);
        IDirectSoundCapture* device = nullptr;
        ASSERT_EQ(DirectSoundCaptureCreate(nullptr, &device, nullptr), DSERR_NODRIVER);
        const std::string failure = GetCaptureCreateFailure();
        for (const std::string& part : c.says)
            EXPECT_NE(failure.find(part), std::string::npos) << failure;
        // The reason has to stay on a single line.
        EXPECT_EQ(failure.find('\n'), std::string::npos) << failure;
    }
    SelectCaptureSource("");
    SelectCaptureBackend(CaptureBackend::Automatic);
}

TEST(CaptureBackendSelect, NothingToListOrCheckWithoutASoundSystem)
{
    const CaptureSourceList list = ListCaptureSources();
    EXPECT_EQ(list.system, CaptureSystem::None);
    EXPECT_TRUE(list.sources.empty());
    // No device is created in this test, yet the reason is read through the same getter as after a
    // failed creation.
    EXPECT_NE(GetCaptureCreateFailure().find("No PulseAudio or PipeWire server is reachable"),
              std::string::npos)
        << GetCaptureCreateFailure();
    // With no sound system to ask, the answer is NoSystem rather than a verdict on the name.
    EXPECT_EQ(CheckCaptureSource("default"), CaptureSourceCheck::NoSystem);
}

}   // namespace
