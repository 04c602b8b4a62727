// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/DACapture.h"
#include "pipeline/LameEncoder.h"

#include "PipelineTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

using namespace std::chrono_literals;

namespace {

// What the capture thread handed to the chunk sink, block by block.
struct SinkLog {
    std::mutex mutex;
    std::vector<std::vector<std::int16_t>> blocks;   // guarded by mutex
    std::atomic<int> calls{0};
    std::atomic<int> delayMs{0};                      // each call takes this long
    std::atomic<int> delayUs{0};                      // and this much more
    std::atomic<bool> inSink{false};
    std::atomic<bool> gateClosed{false};              // holds every call until opened
};
SinkLog* g_log = nullptr;

void RecordingSink(const std::int16_t* pSamples, std::uint32_t nSamples)
{
    g_log->inSink = true;
    while (g_log->gateClosed)
        std::this_thread::sleep_for(1ms);
    if (int ms = g_log->delayMs.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (int us = g_log->delayUs.load())
        std::this_thread::sleep_for(std::chrono::microseconds(us));
    {
        std::lock_guard lock(g_log->mutex);
        g_log->blocks.emplace_back(pSamples, pSamples + nSamples);
    }
    g_log->calls.fetch_add(1);
    g_log->inSink = false;
}

// The frame a position-signal sample of channel 0 stands for (unique below 32768 frames).
std::uint64_t FrameOf(std::int16_t leftSample) { return static_cast<std::uint16_t>(leftSample); }

class CaptureTest : public PipelineTest {
protected:
    void SetUp() override
    {
        PipelineTest::SetUp();
        g_log = &m_log;
        g_pfnChunkSink = RecordingSink;
        m_source->SetPositionSignal();
    }
    void TearDown() override
    {
        g_pfnChunkSink = nullptr;
        g_log = nullptr;
        PipelineTest::TearDown();
    }

    std::vector<std::vector<std::int16_t>> Blocks()
    {
        std::lock_guard lock(m_log.mutex);
        return m_log.blocks;
    }
    // Produces one segment and waits until it has been handed on.
    void ProduceHandedOn(DWORD frames)
    {
        const int before = m_log.calls;
        m_source->Produce(frames);
        ASSERT_TRUE(WaitForUpdates([&] { return m_log.calls > before; }));
    }

    // Holds the capture thread inside the sink with the next segment produced.
    void HoldTheThreadInTheSink()
    {
        m_log.gateClosed = true;
        m_source->Produce(1152);
        for (int i = 0; i < 400 && !m_log.inSink; ++i)
            std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(m_log.inSink);
    }
    // Every frame the sink received, in order (left samples: PositionSample of their frame).
    std::vector<std::int16_t> Received()
    {
        std::vector<std::int16_t> all;
        for (const auto& block : Blocks())
            all.insert(all.end(), block.begin(), block.end());
        return all;
    }
    bool WaitForCalls(int n)
    {
        return WaitForUpdates([&] { return m_log.calls >= n; });
    }

    SinkLog m_log;
};

// Produces blocks as fast as it can on a thread of its own, as a device without real timing does,
// until told to stop or until its time is up.
class Flood {
public:
    Flood(TestCaptureSource& source, std::chrono::milliseconds limit)
        : m_thread([this, &source, limit] {
              const auto end = std::chrono::steady_clock::now() + limit;
              while (!m_stop && std::chrono::steady_clock::now() < end)
                  source.Produce(1152);
              m_ran_out = !m_stop;
          })
    {
    }
    ~Flood() { Stop(); }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // True when the flood ended by its time limit rather than by Stop.
    bool RanOut() const { return m_ran_out; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ran_out{false};
    std::thread m_thread;
};

struct GeometryCase {
    DWORD channels;
    DWORD bufferBytes;
    DWORD segmentBytes;
    DWORD notifyOffsets[4];
    DWORD lockStarts[4];
    DWORD samplesPerCall;
    DWORD avgBytesPerSec;
    WORD blockAlign;
};
void PrintTo(const GeometryCase& c, std::ostream* os)
{
    *os << c.channels << " channel(s), " << c.bufferBytes << "-byte buffer";
}

const GeometryCase kGeometry[] = {
    {2, 18432, 4608, {4607, 9215, 13823, 18431}, {0, 4608, 9216, 13824}, 2304, 4 * 44100, 4},
    {1, 9216, 2304, {2303, 4607, 6911, 9215}, {0, 2304, 4608, 6912}, 1152, 2 * 44100, 2},
};

class CaptureGeometry : public CaptureTest, public ::testing::WithParamInterface<GeometryCase> {};

}   // namespace

TEST_P(CaptureGeometry, SegmentsAreHandedOnAtTheirLastByteFromTheirStart)
{
    const GeometryCase g = GetParam();
    auto capture = std::make_unique<CDACapture>(1152, 44100, g.channels, 4);
    EXPECT_EQ(capture->m_wfx.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(capture->m_wfx.nChannels, g.channels);
    EXPECT_EQ(capture->m_wfx.nSamplesPerSec, 44100u);
    EXPECT_EQ(capture->m_wfx.nAvgBytesPerSec, g.avgBytesPerSec);
    EXPECT_EQ(capture->m_wfx.nBlockAlign, g.blockAlign);
    EXPECT_EQ(capture->m_wfx.wBitsPerSample, 16);
    EXPECT_EQ(capture->m_wfx.cbSize, 0);
    EXPECT_EQ(capture->m_nBufferFrames * g.blockAlign, g.bufferBytes);
    ASSERT_TRUE(capture->Start());

    const DWORD frameBytes = g.blockAlign;
    std::uint64_t produced = 0;
    for (DWORD i = 0; i < 8; ++i) {   // two laps of the buffer
        const std::uint64_t lastByte = std::uint64_t{i / 4} * g.bufferBytes + g.notifyOffsets[i % 4];
        const std::uint64_t framesToLastByte = (lastByte + 1) / frameBytes;
        m_source->Produce(static_cast<DWORD>(framesToLastByte - produced - 1));
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(m_log.calls, static_cast<int>(i)) << "segment " << i << " before its last byte";
        ProduceHandedOn(1);
        produced = framesToLastByte;

        const auto blocks = Blocks();
        ASSERT_EQ(blocks.size(), i + 1);
        const auto& block = blocks.back();
        EXPECT_EQ(block.size(), g.samplesPerCall);
        const std::uint64_t firstFrame = FrameOf(block.front());
        EXPECT_EQ(firstFrame * frameBytes % g.bufferBytes, g.lockStarts[i % 4]);
        EXPECT_EQ(block.size() * 2, g.segmentBytes);
        EXPECT_EQ(firstFrame, std::uint64_t{i} * 1152) << "segment " << i;
    }
    capture.reset();
    EXPECT_FALSE(g_pCaptureThread);
}

INSTANTIATE_TEST_SUITE_P(Table, CaptureGeometry, ::testing::ValuesIn(kGeometry),
                         [](const auto& paramInfo) {
                             return paramInfo.param.channels == 2 ? std::string("Stereo")
                                                             : std::string("Mono");
                         });

TEST_F(CaptureTest, LevelsOfEachBlockReachTheWindowAndStopShowsSilence)
{
    m_source->SetSineSignal(1000.0, 0.5);
    auto capture = std::make_unique<CDACapture>(1152, 44100, 2, 4);
    ASSERT_TRUE(capture->Start());
    ProduceHandedOn(1152);
    // The capture thread measures the block just after the sink has it.
    WaitForUpdates([&] { return m_status.m_nLevelLeft == -6 && m_status.m_nLevelRight == -6; });
    EXPECT_EQ(m_status.m_nLevelLeft, -6);
    EXPECT_EQ(m_status.m_nLevelRight, -6);
    const int updates = m_status.m_nUpdates;
    capture.reset();
    EXPECT_EQ(m_status.m_nUpdates, updates + 1);
    EXPECT_EQ(m_status.m_nLevelLeft, -90);
    EXPECT_EQ(m_status.m_nLevelRight, -90);
}

TEST_F(CaptureTest, TogglePauseTwiceLeavesTheThreadRunning)
{
    auto capture = std::make_unique<CDACapture>(1152, 44100, 2, 4);
    ASSERT_TRUE(capture->Start());
    EXPECT_TRUE(capture->TogglePause());
    EXPECT_FALSE(capture->TogglePause());
    // The first segment after a resume may still hold audio of the pause and is dropped.
    for (int i = 0; i < 3; ++i) {
        m_source->Produce(1152);
        WaitForSingleObject(m_status.m_evUpdate, 100);
    }
    EXPECT_TRUE(WaitForUpdates([&] { return m_log.calls >= 2; }));
}

TEST_F(CaptureTest, TogglePauseWithoutAThreadDoesNothing)
{
    CDACapture capture(1152, 44100, 2, 4);
    EXPECT_FALSE(capture.TogglePause());
    EXPECT_FALSE(capture.TogglePause());
    EXPECT_FALSE(g_pCaptureThread);
}

TEST_F(CaptureTest, AudioOfAPauseNeverReachesTheSinkAndWhatFollowsIsInOrder)
{
    auto capture = std::make_unique<CDACapture>(1152, 44100, 2, 4);
    ASSERT_TRUE(capture->Start());
    for (int i = 0; i < 3; ++i)
        ProduceHandedOn(1152);

    ASSERT_TRUE(capture->TogglePause());
    const std::uint64_t pauseFrom = m_source->FramesProduced();
    m_source->Produce(10 * 1152 + 500);   // more than a lap, ending inside a segment
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(m_log.calls, 3) << "handed on in the pause";
    const std::uint64_t resumeAt = m_source->FramesProduced();
    ASSERT_FALSE(capture->TogglePause());
    for (int i = 0; i < 8; ++i) {
        m_source->Produce(1152);
        WaitForSingleObject(m_status.m_evUpdate, 100);
    }
    capture.reset();

    const auto blocks = Blocks();
    ASSERT_GE(blocks.size(), 3u + 5u) << "too little was handed on after the pause";
    std::uint64_t next = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const auto& block = blocks[b];
        ASSERT_EQ(block.size(), 2304u);
        const std::uint64_t first = FrameOf(block[0]);
        EXPECT_GE(first, next) << "block " << b << " goes back in time";
        for (std::size_t f = 0; f < block.size() / 2; ++f) {
            ASSERT_EQ(block[2 * f], TestCaptureSource::PositionSample(first + f, 0));
            ASSERT_EQ(block[2 * f + 1], TestCaptureSource::PositionSample(first + f, 1));
        }
        const std::uint64_t end = first + block.size() / 2;
        EXPECT_TRUE(end <= pauseFrom || first >= resumeAt)
            << "block " << b << " holds frames " << first << ".." << end << " of the pause "
            << pauseFrom << ".." << resumeAt;
        next = end;
    }
}

TEST_F(CaptureTest, StopWhilePausedHandsNothingOnAndShowsSilence)
{
    auto capture = std::make_unique<CDACapture>(1152, 44100, 2, 4);
    ASSERT_TRUE(capture->Start());
    ProduceHandedOn(1152);
    ProduceHandedOn(1152);
    EXPECT_NE(m_status.m_nLevelLeft, -90);
    ASSERT_TRUE(capture->TogglePause());
    m_source->Produce(6 * 1152);
    const int updates = m_status.m_nUpdates;
    capture.reset();
    EXPECT_EQ(m_log.calls, 2);
    EXPECT_EQ(m_status.m_nUpdates, updates + 1);
    EXPECT_EQ(m_status.m_nLevelLeft, -90);
    EXPECT_EQ(m_status.m_nLevelRight, -90);
    EXPECT_FALSE(g_pCaptureThread);
}

TEST_F(CaptureTest, DeviceFailureEndsTheThreadAndTellsTheWindowOnceFromTheCaptureThread)
{
    auto capture = std::make_unique<CDACapture>(1152, 44100, 2, 4);
    ASSERT_TRUE(capture->Start());
    ProduceHandedOn(1152);
    EXPECT_FALSE(capture->DeviceLost());
    m_source->Fail();
    ASSERT_EQ(WaitForSingleObject(m_status.m_evFault, 2000), WAIT_OBJECT_0);
    ASSERT_TRUE(g_pCaptureThread);
    EXPECT_EQ(WaitForSingleObject(g_pCaptureThread->m_hThread, 2000), WAIT_OBJECT_0);
    EXPECT_TRUE(capture->DeviceLost());
    EXPECT_NE(m_status.FaultThread(), std::this_thread::get_id());
    capture.reset();
    EXPECT_EQ(m_status.m_nFaults, 1);
    EXPECT_EQ(m_log.calls, 1);
    EXPECT_TRUE(m_messages.Texts().empty()) << "the engine must leave telling the user to the UI";
}

TEST_F(CaptureTest, SegmentsThatEndTogetherAcrossTheBufferEndGoInCaptureOrder)
{
    auto capture = std::make_unique<CDACapture>(1152, 44100, 2, 4);
    ASSERT_TRUE(capture->Start());
    ProduceHandedOn(1152);
    ProduceHandedOn(1152);
    // Segment 2 keeps the thread busy while segments 3 and 0 both end: the lower index must
    // not go first.
    m_log.delayMs = 150;
    m_source->Produce(1152);
    for (int i = 0; i < 400 && !m_log.inSink; ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(m_log.inSink);
    m_log.delayMs = 0;
    m_source->Produce(2 * 1152);
    ASSERT_TRUE(WaitForUpdates([&] { return m_log.calls >= 5; }));
    capture.reset();

    const auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 5u);
    for (std::size_t b = 0; b < blocks.size(); ++b)
        EXPECT_EQ(FrameOf(blocks[b][0]), b * 1152) << "block " << b;
}

TEST_F(CaptureTest, StopOutwaitsASinkSlowerThanTheBoundedWait)
{
    auto capture = std::make_unique<CDACapture>(1152, 44100, 2, 4);
    ASSERT_TRUE(capture->Start());
    m_log.delayMs = 500;
    m_source->Produce(1152);
    for (int i = 0; i < 400 && !m_log.inSink; ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(m_log.inSink);
    capture.reset();
    EXPECT_FALSE(m_log.inSink) << "the capture was destroyed under a running sink";
    EXPECT_EQ(m_log.calls, 1);
    EXPECT_FALSE(g_pCaptureThread);
    EXPECT_EQ(WaitForSingleObject(g_evCaptureStop, 0), WAIT_TIMEOUT) << "stop signal left over";

    m_log.delayMs = 0;
    capture = std::make_unique<CDACapture>(1152, 44100, 2, 4);
    ASSERT_TRUE(capture->Start());
    ProduceHandedOn(1152);
}

namespace {

struct Ignorer {
    CEvent release;
};

UINT IgnoreTheStopEvent(LPVOID param)
{
    WaitForSingleObject(static_cast<Ignorer*>(param)->release, INFINITE);
    return AfxEndThread(0, TRUE);
}

UINT WaitForStop(LPVOID param)
{
    WaitForSingleObject(*static_cast<CEvent*>(param), INFINITE);
    return AfxEndThread(0, TRUE);
}

}   // namespace

TEST_F(CaptureTest, StopSignalLeftByATimedOutStopDoesNotEndTheNextThread)
{
    Ignorer ignorer;
    CWinThreadRef stuck = AfxBeginThread(IgnoreTheStopEvent, &ignorer);
    ASSERT_TRUE(stuck);
    CWinThreadRef slot = stuck;
    StopWorkerThread(&slot, g_evCaptureStop);
    ASSERT_TRUE(slot) << "the ignoring thread cannot have ended";

    auto capture = std::make_unique<CDACapture>(1152, 44100, 2, 4);
    ASSERT_TRUE(capture->Start());
    ProduceHandedOn(1152);
    ProduceHandedOn(1152);
    capture.reset();
    ignorer.release.SetEvent();
    EXPECT_EQ(WaitForSingleObject(stuck->m_hThread, 2000), WAIT_OBJECT_0);
}

TEST(StopWorkerThread, EmptySlotLeavesTheEventAlone)
{
    CEvent stop;
    CWinThreadRef slot;
    StopWorkerThread(&slot, stop);
    EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_TIMEOUT);
    stop.SetEvent();
    StopWorkerThread(&slot, stop);
    EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_OBJECT_0);
}

TEST(StopWorkerThread, EndedThreadIsTakenFromTheSlot)
{
    CEvent stop;
    CWinThreadRef slot = AfxBeginThread([](LPVOID) -> UINT { return AfxEndThread(0, TRUE); },
                                        nullptr);
    ASSERT_TRUE(slot);
    ASSERT_EQ(WaitForSingleObject(slot->m_hThread, 2000), WAIT_OBJECT_0);
    StopWorkerThread(&slot, stop);
    EXPECT_FALSE(slot);
    EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_TIMEOUT);
}

TEST(StopWorkerThread, ThreadThatWaitsOnTheEventEndsAndTheEventIsReset)
{
    CEvent stop;
    CWinThreadRef slot = AfxBeginThread(WaitForStop, &stop);
    ASSERT_TRUE(slot);
    CWinThreadRef held = slot;
    StopWorkerThread(&slot, stop);
    EXPECT_FALSE(slot);
    EXPECT_EQ(WaitForSingleObject(held->m_hThread, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_TIMEOUT);
}

TEST(StopWorkerThread, ThreadThatIgnoresTheEventKeepsSlotAndEventAfter250ms)
{
    CEvent stop;
    Ignorer ignorer;
    CWinThreadRef slot = AfxBeginThread(IgnoreTheStopEvent, &ignorer);
    ASSERT_TRUE(slot);
    const auto start = std::chrono::steady_clock::now();
    StopWorkerThread(&slot, stop);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 250ms);
    EXPECT_LT(elapsed, 2s);
    EXPECT_TRUE(slot);
    EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_OBJECT_0);
    ignorer.release.SetEvent();
    EXPECT_EQ(WaitForSingleObject(slot->m_hThread, 2000), WAIT_OBJECT_0);
}

TEST(CaptureThreadProc, RefusesAnythingButACapture)
{
    EXPECT_EQ(CaptureThreadProc(nullptr), 1u);
    CObject notACapture;
    EXPECT_EQ(CaptureThreadProc(static_cast<CObject*>(&notACapture)), 1u);
}

struct NoDeviceCase {
    const char* name;
    bool refuseOpen;
    DWORD formats;
    const char* reason;   // the box's first line, as a regular expression
};
void PrintTo(const NoDeviceCase& c, std::ostream* os) { *os << c.name; }

class CaptureWithoutDevice : public PipelineTest,
                             public ::testing::WithParamInterface<NoDeviceCase> {};

TEST_P(CaptureWithoutDevice, ShowsWhyAndEndsWithCode1)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const NoDeviceCase c = GetParam();
    m_source->SetRefuseOpen(c.refuseOpen);
    m_source->SetFormats(c.formats);
    EXPECT_EXIT(
        {
            SetMessageBoxPresenter(nullptr);
            CDACapture capture(1152, 44100, 2, 4);
        },
        ::testing::ExitedWithCode(1),
        std::string(c.reason) + "\n\nThe program will be terminated");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CaptureWithoutDevice,
    ::testing::Values(
        NoDeviceCase{"NoDevice", true, 3, "The test capture source refuses to open\\."},
        NoDeviceCase{"NoFormats", false, 0,
                     "The capture device does not record 16-bit PCM at 44100 Hz with 2 channels\\."}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

namespace {

struct FloodCase {
    const char* name;
    int sinkMs;   // what one block costs the sink
};

class StopUnderFlood : public CaptureTest, public ::testing::WithParamInterface<FloodCase> {};

}   // namespace

// Segments that keep arriving never hide the stop: the thread ends within its drain's bound and a
// block, however fast the source.
TEST_P(StopUnderFlood, TheCaptureThreadEndsWithinItsDrain)
{
    m_log.delayMs = GetParam().sinkMs;
    auto capture = std::make_unique<CDACapture>(1152, 44100, 2, 4);
    ASSERT_TRUE(capture->Start());
    Flood flood(*m_source, 10s);
    ASSERT_TRUE(WaitForCalls(5));
    const CWinThreadRef thread = g_pCaptureThread;
    StopWorkerThread(&g_pCaptureThread, g_evCaptureStop);
    EXPECT_EQ(WaitForSingleObject(thread->m_hThread, 1000), WAIT_OBJECT_0)
        << "segments kept arriving and the stop never won";
    EXPECT_FALSE(flood.RanOut());
    flood.Stop();
    capture.reset();
}

TEST_P(StopUnderFlood, DestroyingTheCaptureReturnsWhileSegmentsStillArrive)
{
    m_log.delayMs = GetParam().sinkMs;
    auto capture = std::make_unique<CDACapture>(1152, 44100, 2, 4);
    ASSERT_TRUE(capture->Start());
    Flood flood(*m_source, 10s);
    ASSERT_TRUE(WaitForCalls(5));
    capture.reset();
    EXPECT_FALSE(flood.RanOut()) << "Stop only returned once the source ran dry";
    const int calls = m_log.calls;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(m_log.calls, calls) << "the sink is still called after Stop";
}

INSTANTIATE_TEST_SUITE_P(Table, StopUnderFlood,
                         ::testing::Values(FloodCase{"FastSource", 1},
                                           FloodCase{"SlowEncoder", 30}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(CaptureTest, SegmentsPendingAtStopAreHandedOnFirst)
{
    auto capture = std::make_unique<CDACapture>(1152, 44100, 2, 4);
    ASSERT_TRUE(capture->Start());
    HoldTheThreadInTheSink();
    m_source->Produce(2 * 1152);
    std::thread stopper([&] { capture.reset(); });
    std::this_thread::sleep_for(20ms);   // the stop event is set while the thread is held
    m_log.gateClosed = false;
    stopper.join();
    const auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 3u);
    for (std::size_t b = 0; b < blocks.size(); ++b)
        EXPECT_EQ(FrameOf(blocks[b][0]), b * 1152) << "block " << b;
}

TEST_F(CaptureTest, DeviceLostHandsOnEverythingCapturedBeforeTheLoss)
{
    auto capture = std::make_unique<CDACapture>(1152, 44100, 2, 4);
    ASSERT_TRUE(capture->Start());
    ProduceHandedOn(1152);
    HoldTheThreadInTheSink();
    m_source->Produce(2 * 1152 + 500);   // two whole segments and part of one wait behind it
    m_source->Fail();
    m_log.gateClosed = false;
    ASSERT_EQ(WaitForSingleObject(m_status.m_evFault, 2000), WAIT_OBJECT_0);
    capture.reset();
    EXPECT_EQ(m_status.m_nFaults, 1);
    const auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 5u) << "audio captured before the loss was dropped";
    for (std::size_t b = 0; b < blocks.size(); ++b)
        EXPECT_EQ(FrameOf(blocks[b][0]), b * 1152) << "block " << b;
    EXPECT_EQ(blocks[4].size(), 2u * 500) << "the last part of a block";
}

namespace {

struct PauseCase {
    const char* name;
    DWORD warmSegments;    // handed on before the thread is held back
    DWORD pendingSegments; // whole segments waiting behind the held one at Pause
    DWORD partialFrames;   // and frames of the segment after them
    DWORD pauseFrames;     // produced while paused
};

class ExactPause : public CaptureTest, public ::testing::WithParamInterface<PauseCase> {};

}   // namespace

TEST_P(ExactPause, TheFileGetsEverythingBeforeAndAfterAndNothingBetween)
{
    const PauseCase c = GetParam();
    auto capture = std::make_unique<CDACapture>(1152, 44100, 2, 4);
    ASSERT_TRUE(capture->Start());
    for (DWORD i = 0; i < c.warmSegments; ++i)
        ProduceHandedOn(1152);
    HoldTheThreadInTheSink();
    m_source->Produce(c.pendingSegments * 1152 + c.partialFrames);

    const std::uint64_t pauseAt = m_source->FramesProduced();
    ASSERT_TRUE(capture->TogglePause());
    m_source->Produce(c.pauseFrames);
    const std::uint64_t resumeAt = m_source->FramesProduced();
    ASSERT_FALSE(capture->TogglePause());
    m_log.gateClosed = false;
    ASSERT_TRUE(WaitForCalls(static_cast<int>(c.warmSegments + 1 + c.pendingSegments)));

    // Whole segments after the resume, each handed on before the next: the buffer never overruns.
    std::uint64_t kept = pauseAt;
    for (int i = 0; i < 6; ++i) {
        m_source->Produce(1152);
        kept += 1152;
        ASSERT_TRUE(WaitForCalls(static_cast<int>(kept / 1152))) << "after the resume, round " << i;
    }
    capture.reset();

    const auto received = Received();
    ASSERT_EQ(received.size(), kept * 2) << "audio before or after the pause lost";
    for (std::size_t f = 0; f < received.size() / 2; ++f) {
        const std::uint64_t expected = f < pauseAt ? f : resumeAt + (f - pauseAt);
        ASSERT_EQ(received[2 * f], TestCaptureSource::PositionSample(expected, 0))
            << "frame " << f << " of the file (pause " << pauseAt << ".." << resumeAt << ")";
        ASSERT_EQ(received[2 * f + 1], TestCaptureSource::PositionSample(expected, 1))
            << "frame " << f;
    }
    EXPECT_EQ(m_status.m_dropouts.GetSummary().nCount, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExactPause,
    ::testing::Values(PauseCase{"TwoPendingAcrossTheBufferEnd", 1, 2, 500, 6000},
                      PauseCase{"OnePendingLongerThanALap", 2, 1, 0, 10000},
                      PauseCase{"ShorterThanASegment", 0, 1, 300, 400},
                      PauseCase{"ZeroLength", 2, 1, 700, 0},
                      PauseCase{"NoLagAtASegmentBoundary", 3, 0, 0, 3000}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(CaptureTest, CaptureThreadThatCannotBeCreatedFailsTheStart)
{
    auto capture = std::make_unique<CDACapture>(1152, 44100, 2, 4);
    AfxFailThreadCreation(1);
    EXPECT_FALSE(capture->Start());
    AfxFailThreadCreation(0);
    EXPECT_FALSE(g_pCaptureThread);
    EXPECT_EQ(m_source->Produce(1152), 0u) << "the buffer captures with nobody to hand on";
    EXPECT_FALSE(capture->TogglePause());
    capture.reset();
    EXPECT_EQ(m_log.calls, 0);
}

TEST_F(CaptureTest, EncoderWhoseCaptureThreadCannotBeCreatedDoesNotStart)
{
    CLameEncoder encoder;
    // Without the directory the file could not be opened, a failure that would hide this one.
    std::filesystem::create_directories(PIPELINE_TEST_TMP);
    const std::string path = std::string(PIPELINE_TEST_TMP) + "/no_thread.mp3";
    AfxFailThreadCreation(1);
    EXPECT_FALSE(encoder.Start(path));
    AfxFailThreadCreation(0);
    EXPECT_FALSE(encoder.m_pCapture);
    const auto texts = m_messages.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("does not start"), std::string::npos) << texts[0];
    std::remove(path.c_str());
}

namespace {

struct DropoutCase {
    const char* name;
    void (*run)(TestCaptureSource& source, CDACapture& capture);
    DWORD count;                 // dropouts reported
    std::uint64_t atFrame;       // where the longest one lies in the take
    std::uint64_t minFrames;     // and how long it is, at least
    std::uint64_t maxFrames;     // and at most
    int blocks;                  // handed on in all
};

void SilenceThenAudio(TestCaptureSource& source, CDACapture&)
{
    source.Produce(2 * 1152);
    source.AdvanceClock(800ms);
    source.Produce(2 * 1152);
}

void SilenceUntilStop(TestCaptureSource& source, CDACapture&)
{
    source.Produce(2 * 1152);
    source.AdvanceClock(800ms);
}

void LongPause(TestCaptureSource& source, CDACapture& capture)
{
    source.Produce(2 * 1152);
    capture.TogglePause();
    source.AdvanceClock(800ms);
    capture.TogglePause();
    source.Produce(2 * 1152);
}

class Dropouts : public CaptureTest, public ::testing::WithParamInterface<DropoutCase> {};

}   // namespace

TEST_P(Dropouts, ASilentSourceCountsAsOneDropoutWithItsLength)
{
    const DropoutCase c = GetParam();
    m_status.m_dropouts.Reset(44100);
    m_source->SetManualClock(true);
    auto capture = std::make_unique<CDACapture>(1152, 44100, 2, 4);
    ASSERT_TRUE(capture->Start());
    c.run(*m_source, *capture);
    ASSERT_TRUE(WaitForCalls(c.blocks));
    capture.reset();
    const CDropouts::Summary summary = m_status.m_dropouts.GetSummary();
    ASSERT_EQ(summary.nCount, c.count);
    if (c.count == 0)
        return;
    EXPECT_EQ(summary.longest.nAtFrame, c.atFrame);
    EXPECT_GE(summary.longest.nFrames, c.minFrames);
    EXPECT_LE(summary.longest.nFrames, c.maxFrames);
}

// A silence of 0.8 s on the source's clock. Audio after it that came too soon to be settled makes
// up for part of it, as late audio would.
INSTANTIATE_TEST_SUITE_P(
    Table, Dropouts,
    ::testing::Values(DropoutCase{"SilenceThenAudio", SilenceThenAudio, 1, 2304,
                                  44100 * 8 / 10 - 2304, 44100 * 8 / 10 - 2304, 4},
                      DropoutCase{"SilenceUntilStop", SilenceUntilStop, 1, 2304, 44100 * 8 / 10,
                                  44100 * 8 / 10, 2},
                      DropoutCase{"LongPauseIsNoSilence", LongPause, 0, 0, 0, 0, 4}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

namespace {

// Waits until the sink has had no call for a while; returns the calls so far.
int WaitForTheSinkToSettle(SinkLog& log)
{
    int calls = -1;
    while (calls != log.calls) {
        calls = log.calls;
        std::this_thread::sleep_for(200ms);
    }
    return calls;
}

// Expects the blocks from index from (up to end) to hold the frames from first on, in order.
void ExpectBlocksFrom(const std::vector<std::vector<std::int16_t>>& blocks, std::size_t from,
                      std::uint64_t first, std::size_t end = SIZE_MAX)
{
    for (std::size_t b = from; b < std::min(end, blocks.size()); ++b) {
        const std::uint64_t frame = first + (b - from) * 1152;
        ASSERT_EQ(blocks[b].size(), 2304u);
        ASSERT_EQ(blocks[b][0], TestCaptureSource::PositionSample(frame, 0))
            << "block " << b << " does not hold frame " << frame;
        ASSERT_EQ(blocks[b][2303], TestCaptureSource::PositionSample(frame + 1151, 1))
            << "block " << b;
    }
}

struct BurstCase {
    const char* name;
    bool holdTheThread;   // the capture thread is held in the sink while the burst comes
    DWORD seconds;        // of audio delivered at once
};

void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.name; }

class Bursts : public CaptureTest, public ::testing::WithParamInterface<BurstCase> {};

}   // namespace

// A source that delivers seconds at once (a sine source, a network or Bluetooth one, a graph at a
// large quantum), or a capture thread running as late, loses nothing.
TEST_P(Bursts, UpToTwoSecondsAtOnceReachTheSinkWholeWithoutADropout)
{
    const BurstCase c = GetParam();
    m_status.m_dropouts.Reset(44100);
    auto capture = std::make_unique<CDACapture>(1152, 44100, 2, 4);
    ASSERT_TRUE(capture->Start());
    ProduceHandedOn(1152);
    if (c.holdTheThread)
        HoldTheThreadInTheSink();
    const DWORD burst = c.seconds * 44100 / 1152 * 1152;
    m_source->Produce(burst);
    m_log.gateClosed = false;
    const auto segments = static_cast<int>(m_source->FramesProduced() / 1152);
    ASSERT_TRUE(WaitForCalls(segments));
    capture.reset();
    const auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), static_cast<std::size_t>(segments));
    ExpectBlocksFrom(blocks, 0, 0);
    EXPECT_EQ(m_status.m_dropouts.GetSummary().nCount, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, Bursts,
                         ::testing::Values(BurstCase{"TwoSecondsAtOnce", false, 2},
                                           BurstCase{"ThreadTwoSecondsLate", true, 2}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Past what the buffer holds, a thread held inside a segment makes the device drop what has no
// room: one dropout, after everything handed on, as long as what was dropped.
TEST_F(CaptureTest, OverrunPastTheStoreIsOneDropoutOfItsTrueLength)
{
    m_status.m_dropouts.Reset(44100);
    auto capture = std::make_unique<CDACapture>(1152, 44100, 2, 4);
    ASSERT_TRUE(capture->Start());
    ProduceHandedOn(1152);
    HoldTheThreadInTheSink();
    m_source->Produce(230 * 1152);   // six seconds
    m_log.gateClosed = false;
    const int calls = WaitForTheSinkToSettle(m_log);
    capture.reset();
    const CDropouts::Summary summary = m_status.m_dropouts.GetSummary();
    ASSERT_EQ(summary.nCount, 1u);
    EXPECT_EQ(std::uint64_t{1152} * calls + summary.nTotalFrames, m_source->FramesProduced())
        << "every frame is handed on or counted lost, once";
    EXPECT_GT(summary.nTotalFrames, 44100u) << "six seconds fitted into the buffer";
    EXPECT_EQ(summary.longest.nAtFrame, std::uint64_t{1152} * calls)
        << "the frames placed before the loss";
    ExpectBlocksFrom(Blocks(), 0, 0);
}

// A thread that falls more than the buffer's store behind without holding a segment finds the
// oldest ones written over: they are one dropout, and no later audio is handed on in their place.
TEST_F(CaptureTest, SegmentsWrittenOverAreOneDropoutAndNeverHandedOnAsIntact)
{
    m_status.m_dropouts.Reset(44100);
    auto capture = std::make_unique<CDACapture>(1152, 44100, 2, 4);
    ASSERT_TRUE(capture->Start());
    ProduceHandedOn(1152);
    ProduceHandedOn(1152);
    std::this_thread::sleep_for(50ms);   // the thread unlocks and goes back to its wait
    ASSERT_TRUE(g_pCaptureThread);
    g_pCaptureThread->SuspendThread();
    // Seven seconds: whatever the store holds, the oldest segments are written over.
    m_source->Produce(268 * 1152);
    g_pCaptureThread->ResumeThread();
    const int calls = WaitForTheSinkToSettle(m_log);
    capture.reset();

    const CDropouts::Summary summary = m_status.m_dropouts.GetSummary();
    ASSERT_EQ(summary.nCount, 1u);
    EXPECT_EQ(summary.longest.nAtFrame, 2u * 1152);
    EXPECT_EQ(summary.nTotalFrames % 1152, 0u) << "whole segments are written over";
    EXPECT_GT(summary.nTotalFrames, 44100u);
    EXPECT_EQ(std::uint64_t{1152} * calls + summary.nTotalFrames, m_source->FramesProduced());
    const auto blocks = Blocks();
    ExpectBlocksFrom(blocks, 0, 0, 2);
    ExpectBlocksFrom(blocks, 2, 2 * 1152 + summary.nTotalFrames);
}

namespace {

// The frames of the count signal the blocks hold, one entry per block: its first frame; and
// whether every block holds whole consecutive frames, each after the one before.
struct TakeWalk {
    std::vector<std::uint64_t> firsts;
    std::string fault;   // empty: in order
};

// The frames of stereo blocks.
std::uint64_t FramesIn(const std::vector<std::vector<std::int16_t>>& blocks)
{
    std::uint64_t frames = 0;
    for (const auto& block : blocks)
        frames += block.size() / 2;
    return frames;
}

TakeWalk WalkCountBlocks(const std::vector<std::vector<std::int16_t>>& blocks)
{
    TakeWalk walk;
    std::uint64_t next = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const auto& block = blocks[b];
        const std::uint64_t first = TestCaptureSource::CountOf(block[0], block[1]);
        for (std::size_t f = 0; f < block.size() / 2; ++f) {
            if (TestCaptureSource::CountOf(block[2 * f], block[2 * f + 1]) != first + f) {
                walk.fault = "block " + std::to_string(b) + " breaks at its frame " +
                             std::to_string(f);
                return walk;
            }
        }
        if (first < next) {
            walk.fault = "block " + std::to_string(b) + " holds frame " + std::to_string(first) +
                         ", before the end of the block before it (" + std::to_string(next) + ")";
            return walk;
        }
        walk.firsts.push_back(first);
        next = first + block.size() / 2;
    }
    return walk;
}

class CaptureRace : public CaptureTest, public ::testing::WithParamInterface<DWORD> {};

}   // namespace

// The device keeps delivering while the capture thread holds a segment in the sink (an encoder's
// 200 us), faster than the thread hands them on, so that it laps the store again and again while
// a segment is locked, between its count and its unlock, and while the thread looks for the next:
// the thread hands on only whole segments of their own audio, in capture order, and every frame
// that does not reach the sink is told as a dropout.
TEST_P(CaptureRace, DeliveriesDuringAHandOnNeverPutOtherAudioInASegmentsPlace)
{
    const DWORD rate = GetParam();
    m_source->SetCountSignal();
    m_source->SetManualClock(true);
    m_status.m_dropouts.Reset(rate);
    m_log.delayUs = 200;
    auto capture = std::make_unique<CDACapture>(1152, rate, 2, 4);
    ASSERT_TRUE(capture->Start());
    {
        std::atomic<bool> stop{false};   // written by the test, read by the device thread
        std::thread device([&] {
            std::minstd_rand random(rate);
            // About twice as fast as the thread hands segments on.
            while (!stop.load()) {
                m_source->Produce(static_cast<DWORD>(64 + random() % (4 * 1152)));
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
            }
        });
        // At least a second, and on until the store has been lapped twice and written over at
        // least once: a slowed build (a sanitiser's) may take longer to outrun the thread.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::this_thread::sleep_for(1s);
        while (std::chrono::steady_clock::now() < deadline &&
               (m_source->FramesProduced() <= std::uint64_t{rate} * 4 * 2 ||
                m_status.m_dropouts.GetSummary().nCount == 0))
            std::this_thread::sleep_for(100ms);
        stop.store(true);
        device.join();
    }
    capture.reset();
    const std::uint64_t produced = m_source->FramesProduced();
    ASSERT_GT(produced, std::uint64_t{rate} * 4 * 2) << "the device did not lap the store";

    const auto blocks = Blocks();
    const TakeWalk walk = WalkCountBlocks(blocks);
    ASSERT_EQ(walk.fault, "");
    const CDropouts::Summary summary = m_status.m_dropouts.GetSummary();
    const std::uint64_t accounted = FramesIn(blocks) + summary.nTotalFrames;
    EXPECT_LE(accounted, produced) << "audio handed on or told twice";
    EXPECT_EQ(produced - accounted, 0u) << "audio lost untold: " << blocks.size()
                                           << " blocks, " << summary.nCount << " dropouts of "
                                           << summary.nTotalFrames << " frames";
    EXPECT_GT(summary.nCount, 0u) << "the store was never written over";
}

INSTANTIATE_TEST_SUITE_P(Rates, CaptureRace, ::testing::Values(DWORD{44100}, DWORD{48000}),
                         [](const auto& paramInfo) {
                             return "Rate" + std::to_string(paramInfo.param);
                         });

namespace {

struct BacklogCase {
    const char* name;
    DWORD backlogMs;   // captured while the thread is held, before Stop
    int sinkMs;        // what one block costs the encoder
    bool allHandedOn;  // short enough for the drain to hand it all on
};

void PrintTo(const BacklogCase& c, std::ostream* os) { *os << c.name; }

class StopBacklog : public CaptureTest, public ::testing::WithParamInterface<BacklogCase> {};

}   // namespace

// A backlog at Stop (the thread seconds behind a slow encoder) is handed on whole, in order, up to
// what was captured, the part of a block behind the last whole one included; what the drain's
// bound leaves is one dropout of its length at the take's end.
TEST_P(StopBacklog, EveryBlockCapturedBeforeStopIsHandedOnOrTold)
{
    const BacklogCase c = GetParam();
    m_source->SetCountSignal();
    m_source->SetManualClock(true);
    m_status.m_dropouts.Reset(44100);
    auto capture = std::make_unique<CDACapture>(1152, 44100, 2, 4);
    ASSERT_TRUE(capture->Start());
    ProduceHandedOn(1152);
    HoldTheThreadInTheSink();
    m_source->Produce(c.backlogMs * 44100 / 1000);
    const std::uint64_t captured = m_source->FramesProduced();
    m_log.delayMs = c.sinkMs;
    m_log.gateClosed = false;
    capture.reset();

    const auto blocks = Blocks();
    const TakeWalk walk = WalkCountBlocks(blocks);
    ASSERT_EQ(walk.fault, "");
    for (std::size_t b = 0; b < walk.firsts.size(); ++b)
        ASSERT_EQ(walk.firsts[b], b * 1152) << "block " << b;
    const CDropouts::Summary summary = m_status.m_dropouts.GetSummary();
    const std::uint64_t handed = FramesIn(blocks);
    RecordProperty("frames_captured", static_cast<int>(captured));
    RecordProperty("blocks_handed_on", static_cast<int>(blocks.size()));
    RecordProperty("frames_told", static_cast<int>(summary.nTotalFrames));
    EXPECT_EQ(handed + summary.nTotalFrames, captured)
        << blocks.size() << " blocks handed on, " << summary.nCount << " dropouts told";
    if (c.allHandedOn) {
        EXPECT_EQ(summary.nCount, 0u);
    }
    if (summary.nCount > 0) {
        EXPECT_EQ(summary.nCount, 1u);
        EXPECT_EQ(summary.longest.nAtFrame, handed) << "the rest lies at the take's end";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StopBacklog,
    ::testing::Values(BacklogCase{"OneSecondBehindAnEncoderOf5ms", 1000, 5, true},
                      BacklogCase{"TwoSecondsBehindAnEncoderOf5ms", 2000, 5, false},
                      BacklogCase{"FourSecondsBehindAnEncoderOf10ms", 3900, 10, false}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });
