// SPDX-License-Identifier: GPL-3.0-or-later
// Records from a private sound server that plays a known tone (scripts/with-pulse.sh), through
// each real capture backend, and checks what the file holds.
#include "pipeline/DACapture.h"
#include "pipeline/LameEncoder.h"
#include "platform/audio/CaptureBackendSelect.h"

#include "PipelineTestSupport.h"
#include "tests/support/Mp3File.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace tapvox::test;

namespace {

// Stop, and whatever of the take Stop left finishing in the background (a loaded machine's slow
// drain), as closing the window waits for it.
void StopAndFinish(CLameEncoder& encoder)
{
    encoder.Stop();
    EXPECT_TRUE(encoder.WaitFinished(10000)) << "the take did not finish";
}

double EnvNumber(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::atof(value) : 0.0;
}

// Counts what reaches the chunk sink on its way to the encoder: frames and the last block's.
CHUNKSINKPROC g_encode = nullptr;
std::atomic<std::uint64_t> g_framesHandedOn{0};   // written by the capture thread
std::atomic<std::uint32_t> g_lastBlockFrames{0};  // likewise
void CountingSink(const std::int16_t* pSamples, std::uint32_t nSamples)
{
    g_framesHandedOn.fetch_add(nSamples / 2);
    g_lastBlockFrames.store(nSamples / 2);
    g_encode(pSamples, nSamples);
}

struct BackendCase {
    const char* name;
    CaptureBackend backend;
};
void PrintTo(const BackendCase& c, std::ostream* os) { *os << c.name; }

class ServerRecording : public ::testing::TestWithParam<BackendCase> {
protected:
    void SetUp() override
    {
        if (std::getenv("WITH_PULSE_PID") == nullptr)
            GTEST_SKIP() << "needs scripts/with-pulse.sh around it";
        g_pRecorderDlg = &m_status;
        SelectCaptureBackend(GetParam().backend);
        m_path = (fs::path(PIPELINE_TEST_TMP) / (std::string("server_") + GetParam().name + ".mp3"))
                     .string();
        fs::create_directories(fs::path(m_path).parent_path());
    }
    void TearDown() override
    {
        SelectCaptureBackend(CaptureBackend::Automatic);
        g_pRecorderDlg = nullptr;
        fs::remove(m_path);
    }

    TestStatus m_status;
    MessageRecorder m_messages;
    std::string m_path;
};

}   // namespace

TEST_P(ServerRecording, ThreeSecondsOfTheToneReachTheFile)
{
    const double frequency = EnvNumber("WITH_PULSE_FREQ");
    const double amplitude = EnvNumber("WITH_PULSE_AMP");
    ASSERT_GT(frequency, 0.0) << "the server plays no tone";

    CLameEncoder encoder;
    // A freshly started server's source takes about two seconds to deliver at all (parec alike):
    // a first recording waits for it, so that the measured one starts on a running source.
    ASSERT_TRUE(encoder.Start(m_path));
    for (int i = 0; i < 100 && m_status.m_nBlocks == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    StopAndFinish(encoder);
    ASSERT_GT(m_status.m_nBlocks, 0u) << "the server delivered nothing in 10 s";

    g_encode = g_pfnChunkSink;
    g_pfnChunkSink = CountingSink;
    g_framesHandedOn = 0;
    ASSERT_TRUE(encoder.Start(m_path));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    StopAndFinish(encoder);
    g_pfnChunkSink = g_encode;
    RecordProperty("last_block_frames", static_cast<int>(g_lastBlockFrames.load()));
    EXPECT_EQ(encoder.TakeFault(), "");
    EXPECT_TRUE(m_messages.Texts().empty());

    const double recorded = m_status.m_nBlocks * 1152.0 / 44100.0;
    EXPECT_NEAR(recorded, 3.0, 0.25) << "blocks encoded";
    const Decoded decoded = DecodeMp3(m_path);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.channels, 2);
    EXPECT_EQ(decoded.sampleRate, 44100);
    EXPECT_EQ(decoded.SampleFrames(), g_framesHandedOn.load())
        << "the file holds other than what was handed on, whose last block had "
        << g_lastBlockFrames.load() << " frames";
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR(EstimateFrequency(decoded.pcm, 2, ch, decoded.sampleRate), frequency,
                    frequency * 0.01);

    // The peak of the middle half: the tone at its level, with no gaps of silence.
    const std::size_t frames = decoded.SampleFrames();
    std::int32_t peak = 0;
    std::size_t quietStretch = 0;
    std::size_t longestQuiet = 0;
    for (std::size_t f = frames / 4; f < frames * 3 / 4; ++f) {
        const std::int32_t v = std::abs(std::int32_t{decoded.pcm[2 * f]});
        peak = std::max(peak, v);
        quietStretch = v < 200 ? quietStretch + 1 : 0;
        longestQuiet = std::max(longestQuiet, quietStretch);
    }
    EXPECT_NEAR(peak, amplitude * 32767.0, amplitude * 32767.0 * 0.1);
    EXPECT_LT(longestQuiet, static_cast<std::size_t>(44100 / frequency)) << "a gap in the tone";
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerRecording,
                         ::testing::Values(BackendCase{"Pulse", CaptureBackend::Pulse},
                                           BackendCase{"Alsa", CaptureBackend::Alsa}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });
