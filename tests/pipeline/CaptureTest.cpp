#include "pipeline/DACapture.h"
#include "pipeline/LameEncoder.h"

#include "PipelineTestSupport.h"

#include <chrono>
#include <cstdint>

using namespace std::chrono_literals;

namespace {

// What the capture thread handed to the chunk sink, block by block.
struct SinkLog {
    std::mutex mutex;
    std::vector<std::vector<std::int16_t>> blocks;   // guarded by mutex
    std::atomic<int> calls{0};
    std::atomic<int> delayMs{0};                      // each call takes this long
    std::atomic<bool> inSink{false};
};
SinkLog* g_log = nullptr;

void RecordingSink(const std::int16_t* pSamples, std::uint32_t nSamples)
{
    g_log->inSink = true;
    if (int ms = g_log->delayMs.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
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

    SinkLog m_log;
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
};
void PrintTo(const NoDeviceCase& c, std::ostream* os) { *os << c.name; }

class CaptureWithoutDevice : public PipelineTest,
                             public ::testing::WithParamInterface<NoDeviceCase> {};

TEST_P(CaptureWithoutDevice, ShowsTheMessageAndEndsWithCode1)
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
        ::testing::ExitedWithCode(1), "Check for DirectX 8\n\nProgramm will be terminated");
}

INSTANTIATE_TEST_SUITE_P(Table, CaptureWithoutDevice,
                         ::testing::Values(NoDeviceCase{"NoDevice", true, 3},
                                           NoDeviceCase{"NoFormats", false, 0}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });
