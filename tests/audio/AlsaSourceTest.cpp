// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing the capture source where no sound server answers: ALSA's configuration names one PCM
// that records (a file behind a null device), beside two that do not (a null PCM, which makes its
// silence up, and a plugin whose slave is missing, as rate and mixing plugins are without a
// server), and nothing called "default".
#include "platform/audio/CaptureBackendSelect.h"
#include "platform/audio/CaptureSources.h"
#include "platform/audio/DirectSoundCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::int16_t kLeft = 1000;
constexpr std::int16_t kRight = -1000;
constexpr DWORD kRate = 44100;
constexpr DWORD kSegmentBytes = 1152 * 4;
constexpr DWORD kSegments = 4;

// Writes the samples and the configuration, and points libpulse nowhere, before either library
// first looks.
class FileSourceOnly : public ::testing::Environment {
public:
    void SetUp() override
    {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                          ("tapvox-alsa-source-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream samples(dir / "in.raw", std::ios::binary);
        for (DWORD frame = 0; frame < kRate; ++frame) {
            const std::int16_t pair[2] = {kLeft, kRight};
            samples.write(reinterpret_cast<const char*>(pair), sizeof pair);
        }
        std::ofstream(dir / "asound.conf")
            << "pcm.tapvox_file {\n"
               "    type file\n"
               "    slave.pcm { type null }\n"
               "    file \"/dev/null\"\n"
               "    infile \"" << (dir / "in.raw").string() << "\"\n"
               "    format \"raw\"\n"
               "    hint { show on description \"Samples from a file\" }\n"
               "}\n"
               "pcm.null { type null hint { show on description \"Discard all samples\" } }\n"
               "pcm.tapvox_rate {\n"
               "    type plug\n"
               "    slave.pcm \"no_such_slave\"\n"
               "    hint { show on description \"A rate converter\" }\n"
               "}\n";
        setenv("PULSE_SERVER", "unix:/nonexistent/tapvox", 1);
        setenv("ALSA_CONFIG_PATH", (dir / "asound.conf").c_str(), 1);
        m_dir = dir;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

private:
    std::filesystem::path m_dir;
};
const auto* const g_fileSourceOnly = ::testing::AddGlobalTestEnvironment(new FileSourceOnly);

TEST(AlsaSource, ListedAndCheckedByName)
{
    const CaptureSourceList list = ListCaptureSources();
    ASSERT_EQ(list.system, CaptureSystem::Alsa);
    std::vector<std::string> names;
    for (const CaptureSource& source : list.sources)
        names.push_back(source.name);
    ASSERT_EQ(names, std::vector<std::string>{"tapvox_file"});
    EXPECT_EQ(list.sources[0].description, "Samples from a file");
    EXPECT_FALSE(list.sources[0].bMonitor);
    EXPECT_FALSE(list.sources[0].bDefault);

    struct Case {
        const char* name;
        CaptureSourceCheck check;
    };
    // Named, a PCM that opens is taken even if unlisted.
    for (const Case& c : {Case{"tapvox_file", CaptureSourceCheck::Found},
                          Case{"null", CaptureSourceCheck::Found},
                          Case{"tapvox_rate", CaptureSourceCheck::Unknown},
                          Case{"no_such_pcm", CaptureSourceCheck::Unknown}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckCaptureSource(c.name), c.check);
    }
}

// The default ("default") does not exist here: only the chosen PCM opens, with what it takes.
TEST(AlsaSource, TheChosenSourceIsTheOneOpened)
{
    IDirectSoundCapture* device = nullptr;
    ASSERT_EQ(DirectSoundCaptureCreate(nullptr, &device, nullptr), DSERR_NODRIVER);

    SelectCaptureSource("tapvox_file");
    ASSERT_EQ(DirectSoundCaptureCreate(nullptr, &device, nullptr), DS_OK)
        << GetCaptureCreateFailure();
    EXPECT_EQ(GetCaptureCreateFailure(), "");
    DSCCAPS caps{};
    caps.dwSize = sizeof caps;
    EXPECT_EQ(device->GetCaps(&caps), DS_OK);
    EXPECT_NE(caps.dwFormats & DSCCAPS_FORMAT_STEREO16, 0u);
    WAVEFORMATEX wfx{WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
    DSCBUFFERDESC desc{};
    desc.dwSize = 28;
    desc.dwBufferBytes = kSegmentBytes * kSegments;
    desc.lpwfxFormat = &wfx;
    IDirectSoundCaptureBuffer* buffer = nullptr;
    EXPECT_EQ(device->CreateCaptureBuffer(&desc, &buffer, nullptr), DS_OK);
    if (buffer != nullptr)
        buffer->Release();
    device->Release();

    SelectCaptureSource("no_such_pcm");
    EXPECT_EQ(DirectSoundCaptureCreate(nullptr, &device, nullptr), DSERR_NODRIVER);
    EXPECT_NE(GetCaptureCreateFailure().find("ALSA cannot open the capture device \"no_such_pcm\""),
              std::string::npos)
        << GetCaptureCreateFailure();
    SelectCaptureSource("");
}

}   // namespace
