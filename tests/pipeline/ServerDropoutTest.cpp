// A sound server whose sink is suspended for a while in the middle of a take (scripts/with-pulse.sh
// around it): the silence is one dropout of its length, at its place in the take.
#include "pipeline/DACapture.h"
#include "pipeline/LameEncoder.h"
#include "platform/audio/CaptureBackendSelect.h"

#include "PipelineTestSupport.h"

#include <chrono>
#include <cstdlib>

using namespace std::chrono_literals;

namespace {

std::atomic<std::uint64_t> g_nSamples{0};   // handed to the sink; capture thread writes

void CountingSink(const std::int16_t*, std::uint32_t nSamples)
{
    g_nSamples.fetch_add(nSamples);
}

struct BackendCase {
    const char* name;
    CaptureBackend backend;
};

class ServerDropout : public ::testing::TestWithParam<BackendCase> {
protected:
    void SetUp() override
    {
        if (std::getenv("WITH_PULSE_PID") == nullptr)
            GTEST_SKIP() << "needs scripts/with-pulse.sh around it";
        g_pRecorderDlg = &m_status;
        g_pfnChunkSink = CountingSink;
        g_nSamples = 0;
        SelectCaptureBackend(GetParam().backend);
    }
    void TearDown() override
    {
        SelectCaptureBackend(CaptureBackend::Automatic);
        g_pfnChunkSink = nullptr;
        g_pRecorderDlg = nullptr;
    }

    static void SuspendSink(bool suspend)
    {
        const std::string command =
            std::string("pactl suspend-sink tapvox_null ") + (suspend ? "1" : "0");
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    TestStatus m_status;
    MessageRecorder m_messages;
};

}   // namespace

TEST_P(ServerDropout, SuspendedSinkIsOneDropoutOfItsLength)
{
    constexpr DWORD kRate = 44100;
    m_status.m_dropouts.Reset(kRate);
    auto capture = std::make_unique<CDACapture>(1152, kRate, 2, 4);
    ASSERT_TRUE(capture->Start());
    std::this_thread::sleep_for(1s);
    const std::uint64_t before = g_nSamples / 2;
    SuspendSink(true);
    std::this_thread::sleep_for(2s);
    SuspendSink(false);
    std::this_thread::sleep_for(1s);
    capture.reset();

    EXPECT_GT(g_nSamples / 2, before + kRate / 2) << "the capture did not go on after the resume";
    const CDropouts::Summary summary = m_status.m_dropouts.GetSummary();
    RecordProperty("dropouts", static_cast<int>(summary.nCount));
    RecordProperty("lost_ms", static_cast<int>(summary.nTotalFrames * 1000 / kRate));
    RecordProperty("at_ms", static_cast<int>(summary.longest.nAtFrame * 1000 / kRate));
    ASSERT_EQ(summary.nCount, 1u);
    EXPECT_GE(summary.nTotalFrames, kRate * 15 / 10);
    EXPECT_LE(summary.nTotalFrames, kRate * 26 / 10);
    // Where it lies: after about the first second of the take.
    EXPECT_GE(summary.longest.nAtFrame, before - kRate / 4);
    EXPECT_LE(summary.longest.nAtFrame, before + kRate / 2);
}

INSTANTIATE_TEST_SUITE_P(Table, ServerDropout,
                         ::testing::Values(BackendCase{"Pulse", CaptureBackend::Pulse},
                                           BackendCase{"Alsa", CaptureBackend::Alsa}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });
