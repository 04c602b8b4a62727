// SPDX-License-Identifier: GPL-3.0-or-later
// Takes on a private sound server (scripts/with-pulse.sh around it) that could miss audio: a sink
// suspended for a while is one dropout of its length at its place in the take; a process frozen
// for a second, or a source that delivers a second at a time, loses nothing.
#include "pipeline/DACapture.h"
#include "pipeline/LameEncoder.h"
#include "platform/audio/CaptureBackendSelect.h"

#include "PipelineTestSupport.h"

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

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
void PrintTo(const BackendCase& c, std::ostream* os) { *os << c.name; }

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

    // Whether the server reports tapvox_null suspended, within half a second.
    static bool SinkSuspended()
    {
        for (int i = 0; i < 10; ++i) {
            std::string listing;
            if (FILE* pipe = popen("pactl list short sinks", "r")) {
                char buffer[512];
                while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
                    listing += buffer;
                pclose(pipe);
            }
            std::istringstream lines(listing);
            for (std::string line; std::getline(lines, line);) {
                std::istringstream fields(line);
                std::string index, name, field, last;
                fields >> index >> name;
                while (fields >> field)
                    last = field;
                if (name == "tapvox_null" && last == "SUSPENDED")
                    return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Stops every thread of the process for the time given, from a child that then resumes it.
    static void FreezeThisProcess(std::chrono::microseconds time)
    {
        const pid_t self = getpid();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            kill(self, SIGSTOP);
            usleep(static_cast<useconds_t>(time.count()));
            kill(self, SIGCONT);
            _exit(0);
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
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
    // pipewire-pulse answers suspend-sink but keeps a sink with streams running.
    if (!SinkSuspended()) {
        SuspendSink(false);
        capture.reset();
        GTEST_SKIP() << "the server leaves tapvox_null running after suspend-sink: no suspension "
                        "to record";
    }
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

// The whole process stopped for a second (a loaded machine, a debugger): the server keeps what it
// captured meanwhile and hands it over in a burst, which the capture buffer holds. Nothing of the
// take is lost and no dropout is reported.
TEST_P(ServerDropout, FrozenProcessLosesNothing)
{
    constexpr DWORD kRate = 44100;
    m_status.m_dropouts.Reset(kRate);
    auto capture = std::make_unique<CDACapture>(1152, kRate, 2, 4);
    ASSERT_TRUE(capture->Start());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    FreezeThisProcess(1s);
    std::this_thread::sleep_for(1s);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    capture.reset();

    const CDropouts::Summary summary = m_status.m_dropouts.GetSummary();
    const double handedOn = static_cast<double>(g_nSamples.load() / 2) / kRate;
    const double lost = static_cast<double>(summary.nTotalFrames) / kRate;
    RecordProperty("handed_on_ms", static_cast<int>(handedOn * 1000));
    RecordProperty("lost_ms", static_cast<int>(lost * 1000));
    RecordProperty("take_ms", static_cast<int>(seconds * 1000));
    EXPECT_EQ(summary.nCount, 0u) << lost << " s lost";
    EXPECT_NEAR(handedOn, seconds, 0.15) << handedOn << " s handed on in " << seconds << " s";
}

// PulseAudio's sine source delivers about a second at a time, as network, Bluetooth and
// power-saving sources deliver in large blocks: a take from it as the default source is whole.
TEST_P(ServerDropout, SourceDeliveringSecondsAtOnceLosesNothing)
{
    constexpr DWORD kRate = 44100;
    if (std::system("pactl load-module module-sine-source source_name=tapvox_sine rate=44100 "
                    "frequency=440 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the server has no module-sine-source";
    ASSERT_EQ(std::system("pactl set-default-source tapvox_sine"), 0);
    m_status.m_dropouts.Reset(kRate);
    auto capture = std::make_unique<CDACapture>(1152, kRate, 2, 4);
    ASSERT_TRUE(capture->Start());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(10s);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    capture.reset();
    std::system("pactl set-default-source tapvox_null.monitor");
    std::system("pactl unload-module module-sine-source");

    const CDropouts::Summary summary = m_status.m_dropouts.GetSummary();
    const double handedOn = static_cast<double>(g_nSamples.load() / 2) / kRate;
    RecordProperty("handed_on_ms", static_cast<int>(handedOn * 1000));
    RecordProperty("dropouts", static_cast<int>(summary.nCount));
    RecordProperty("lost_ms", static_cast<int>(summary.nTotalFrames * 1000 / kRate));
    // The last block may still be with the source when the take ends (on a loaded machine the
    // source runs up to two blocks late), which is audio the take lost, told at its end; its
    // first block may hold what it had made before the take began. Anything else told is a loss
    // the source's way of delivering made up.
    Dropout records[4];
    std::string where;
    const std::size_t kept = m_status.m_dropouts.CopyRecords(0, records, std::size(records));
    std::uint32_t nInside = summary.nCount;
    for (std::size_t i = 0; i < kept; ++i) {
        where += " " + std::to_string(static_cast<double>(records[i].nFrames) / kRate) + " s at " +
                 std::to_string(static_cast<double>(records[i].nAtFrame) / kRate) + " s;";
        const bool bAtTheEnd = i + 1 == summary.nCount &&
                               records[i].nAtFrame + 1152 >= g_nSamples.load() / 2 &&
                               static_cast<double>(records[i].nFrames) <= 2.2 * kRate;
        if (bAtTheEnd)
            --nInside;
    }
    EXPECT_EQ(nInside, 0u) << static_cast<double>(summary.nTotalFrames) / kRate
                           << " s lost:" << where << " take " << seconds << " s";
    EXPECT_GE(handedOn, seconds - 2.2) << handedOn << " s handed on in " << seconds << " s";
    EXPECT_LE(handedOn, seconds + 2.2) << handedOn << " s handed on in " << seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(Table, ServerDropout,
                         ::testing::Values(BackendCase{"Pulse", CaptureBackend::Pulse},
                                           BackendCase{"Alsa", CaptureBackend::Alsa}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });
