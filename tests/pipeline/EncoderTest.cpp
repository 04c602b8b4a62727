#include "pipeline/DACapture.h"
#include "pipeline/LameEncoder.h"

#include "PipelineTestSupport.h"
#include "tests/support/Mp3File.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tapvox::test;

namespace {

class EncoderTest : public PipelineTest {
protected:
    void SetUp() override
    {
        PipelineTest::SetUp();
        // The same for a death test's child as for its parent.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::path(PIPELINE_TEST_TMP) / test->test_suite_name() / test->name();
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        fs::remove_all(m_dir);
        PipelineTest::TearDown();
    }

    std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }

    // Produces n blocks, each once the previous one has been encoded.
    void RecordBlocks(DWORD n, DWORD framesPerBlock = 1152)
    {
        for (DWORD i = 0; i < n; ++i) {
            const std::uint32_t before = m_status.m_nBlocks;
            m_source->Produce(framesPerBlock);
            ASSERT_TRUE(WaitForUpdates([&] { return m_status.m_nBlocks > before; }))
                << "block " << i << " was not encoded";
        }
    }

    fs::path m_dir;
};

struct RecordingCase {
    const char* name;
    std::int32_t mode;
    int channels;
};
void PrintTo(const RecordingCase& c, std::ostream* os) { *os << c.name; }

class EncoderRecording : public EncoderTest,
                         public ::testing::WithParamInterface<RecordingCase> {};

}   // namespace

TEST_P(EncoderRecording, BlocksOfAToneDecodeToTheSameTone)
{
    const RecordingCase c = GetParam();
    constexpr DWORD kBlocks = 60;
    CLameEncoder encoder;
    encoder.GetConfig()->format.LHV1.nMode = c.mode;
    m_source->SetSineSignal(1000.0, 0.5);
    const std::string path = PathOf("tone.mp3");
    ASSERT_TRUE(encoder.Start(path));
    EXPECT_EQ(encoder.GetConfig(), nullptr) << "the configuration is locked while recording";
    EXPECT_EQ(m_status.m_nSamplesPerBlock, 1152u);
    EXPECT_EQ(m_status.m_nSampleRate, 44100u);
    RecordBlocks(kBlocks);
    EXPECT_EQ(m_status.m_nLevelLeft, -6);
    encoder.Stop();
    ASSERT_NE(encoder.GetConfig(), nullptr);
    EXPECT_EQ(encoder.TakeFault(), "");

    EXPECT_EQ(m_status.m_nBlocks, kBlocks);
    const auto bytes = ReadFileBytes(path);
    EXPECT_LE(m_status.m_nBytes, bytes.size());
    EXPECT_LT(bytes.size() - m_status.m_nBytes, 4000u) << "more than a flush beyond the blocks";
    // 128 kbit/s: 417.96 bytes per frame of 1152.
    EXPECT_NEAR(static_cast<double>(m_status.m_nBytes), kBlocks * 1152 * 16000.0 / 44100, 2 * 418);
    EXPECT_GT(m_status.m_nLastBlockBytes, 0u);

    const Decoded decoded = DecodeMp3(path);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.channels, c.channels);
    EXPECT_EQ(decoded.sampleRate, 44100);
    EXPECT_NEAR(static_cast<double>(decoded.SampleFrames()), kBlocks * 1152.0, 1152.0);
    for (int ch = 0; ch < decoded.channels; ++ch)
        EXPECT_NEAR(EstimateFrequency(decoded.pcm, decoded.channels, ch, decoded.sampleRate),
                    1000.0, 5.0);
    std::int32_t peak = 0;
    for (std::size_t i = decoded.pcm.size() / 4; i < decoded.pcm.size() * 3 / 4; ++i)
        peak = std::max(peak, std::abs(std::int32_t{decoded.pcm[i]}));
    EXPECT_NEAR(peak, 16384, 1600);

    const Mp3Layout layout = ScanMp3(bytes);
    ASSERT_NE(layout.TagFrame(), nullptr) << "no VBR header";
    EXPECT_EQ(layout.TagFrame()->tag->frames.value_or(0), decoded.frames);
    EXPECT_EQ(layout.TagFrame()->tag->frames.value_or(0), layout.AudioFrames().size());
}

INSTANTIATE_TEST_SUITE_P(Table, EncoderRecording,
                         ::testing::Values(RecordingCase{"JointStereo", BE_MP3_MODE_JSTEREO, 2},
                                           RecordingCase{"Mono", BE_MP3_MODE_MONO, 1}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

namespace {
CHUNKSINKPROC g_encodeChunk = nullptr;
std::mutex g_seenMutex;
std::vector<std::int16_t> g_seen;   // every left sample that reached the sink; guarded

void WatchingSink(const std::int16_t* pSamples, std::uint32_t nSamples)
{
    {
        std::lock_guard lock(g_seenMutex);
        for (std::uint32_t i = 0; i < nSamples; i += 2)
            g_seen.push_back(pSamples[i]);
    }
    g_encodeChunk(pSamples, nSamples);
}
}   // namespace

TEST_F(EncoderTest, PauseKeepsItsAudioOutAndTheRecordingGoesOnInOrder)
{
    CLameEncoder encoder;
    g_encodeChunk = g_pfnChunkSink;
    g_pfnChunkSink = WatchingSink;
    g_seen.clear();
    m_source->SetPositionSignal();
    const std::string path = PathOf("paused.mp3");
    ASSERT_TRUE(encoder.Start(path));
    RecordBlocks(4);
    ASSERT_TRUE(encoder.m_pCapture->TogglePause());
    const std::uint64_t pauseFrom = m_source->FramesProduced();
    m_source->Produce(7 * 1152 + 300);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_status.m_nBlocks, 4u) << "encoded in the pause";
    const std::uint64_t resumeAt = m_source->FramesProduced();
    ASSERT_FALSE(encoder.m_pCapture->TogglePause());
    for (int i = 0; i < 8; ++i) {
        m_source->Produce(1152);
        WaitForSingleObject(m_status.m_evUpdate, 100);
    }
    encoder.Stop();
    g_pfnChunkSink = g_encodeChunk;

    std::lock_guard lock(g_seenMutex);
    ASSERT_GE(g_seen.size(), (4u + 5u) * 1152u);
    std::uint64_t previous = static_cast<std::uint16_t>(g_seen[0]);
    EXPECT_EQ(previous, 0u);
    std::size_t afterResume = 0;
    for (std::size_t i = 1; i < g_seen.size(); ++i) {
        const std::uint64_t frame = static_cast<std::uint16_t>(g_seen[i]);
        ASSERT_GT(frame, previous) << "the sink went back in time at sample " << i;
        ASSERT_TRUE(frame < pauseFrom || frame >= resumeAt) << "frame " << frame << " of the pause";
        afterResume += frame >= resumeAt;
        previous = frame;
    }
    EXPECT_GE(afterResume, 5u * 1152u);
    EXPECT_EQ(m_status.m_nBlocks, g_seen.size() / 1152);
    const Decoded decoded = DecodeMp3(path);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_NEAR(static_cast<double>(decoded.SampleFrames()), static_cast<double>(g_seen.size()),
                1152.0);
}

TEST_F(EncoderTest, StopWhilePausedFinishesTheFileWithoutThePause)
{
    CLameEncoder encoder;
    m_source->SetSineSignal(440.0, 0.25);
    const std::string path = PathOf("stopped.mp3");
    ASSERT_TRUE(encoder.Start(path));
    RecordBlocks(10);
    ASSERT_TRUE(encoder.m_pCapture->TogglePause());
    m_source->Produce(6 * 1152);
    const int updates = m_status.m_nUpdates;
    encoder.Stop();
    EXPECT_EQ(m_status.m_nBlocks, 10u);
    EXPECT_EQ(m_status.m_nUpdates, updates + 1);
    EXPECT_EQ(m_status.m_nLevelLeft, -90);
    EXPECT_FALSE(encoder.m_pCapture);
    const Decoded decoded = DecodeMp3(path);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_NEAR(static_cast<double>(decoded.SampleFrames()), 10 * 1152.0, 1152.0);
}

TEST_F(EncoderTest, StartWhileRecordingChangesNothingAndStopRightAfterStartEncodesNoBlock)
{
    CLameEncoder encoder;
    EXPECT_EQ(encoder.GetFileName(), "outfile.mp3");
    const std::string first = PathOf("first.mp3");
    ASSERT_TRUE(encoder.Start(first));
    EXPECT_TRUE(encoder.Start(PathOf("second.mp3")));
    EXPECT_EQ(encoder.GetFileName(), first);
    EXPECT_FALSE(fs::exists(PathOf("second.mp3")));
    encoder.Stop();
    encoder.Stop();
    EXPECT_EQ(m_status.m_nBlocks, 0u);
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(m_messages.Texts().empty());
}

struct StartFailureCase {
    const char* name;
    std::string (*fileName)(const fs::path& dir);
    void (*configure)(BE_CONFIG& config);
    const char* reason;   // part of the message
};
void PrintTo(const StartFailureCase& c, std::ostream* os) { *os << c.name; }

class EncoderStartFailure : public EncoderTest,
                            public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(EncoderStartFailure, NothingStartsAndTheUserIsToldOnce)
{
    const StartFailureCase c = GetParam();
    const std::string name = c.fileName(m_dir);
    {
        std::ofstream existing(PathOf("existing.mp3"));
        existing << "precious";
    }
    CLameEncoder encoder;
    const BE_CONFIG defaults = *encoder.GetConfig();
    c.configure(*encoder.GetConfig());
    EXPECT_FALSE(encoder.Start(name));
    EXPECT_FALSE(encoder.m_pCapture);
    EXPECT_FALSE(g_pCaptureThread);
    EXPECT_NE(encoder.GetConfig(), nullptr);
    const auto texts = m_messages.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(name), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find(c.reason), std::string::npos) << texts[0];
    std::ifstream existing(PathOf("existing.mp3"));
    std::string content;
    existing >> content;
    EXPECT_EQ(content, "precious") << "a refused start emptied the file";

    // The encoder object stays usable for the next recording.
    *encoder.GetConfig() = defaults;
    ASSERT_TRUE(encoder.Start(PathOf("next.mp3")));
    RecordBlocks(2);
    encoder.Stop();
    EXPECT_TRUE(DecodeMp3(PathOf("next.mp3")).ok);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EncoderStartFailure,
    ::testing::Values(
        StartFailureCase{"MissingDirectory",
                         [](const fs::path& dir) { return (dir / "none" / "x.mp3").string(); },
                         [](BE_CONFIG&) {}, std::strerror(ENOENT)},
        StartFailureCase{"Directory", [](const fs::path& dir) { return dir.string(); },
                         [](BE_CONFIG&) {}, std::strerror(EISDIR)},
        StartFailureCase{"NameOf260Characters",
                         [](const fs::path& dir) {
                             const std::string prefix = dir.string() + "/";
                             return prefix + std::string(260 - prefix.size(), 'n');
                         },
                         [](BE_CONFIG&) {}, "too long"},
        StartFailureCase{"SettingsTheEncoderRefuses",
                         [](const fs::path& dir) { return (dir / "existing.mp3").string(); },
                         [](BE_CONFIG& config) { config.format.LHV1.dwBitrate = 1000; },
                         "Bitrate 1000 kbps"},
        // 90 three-byte characters and ".mp3": 94 characters, 274 bytes.
        StartFailureCase{"NameOf274BytesIn94Characters",
                         [](const fs::path&) {
                             std::string name;
                             for (int i = 0; i < 90; ++i)
                                 name += "\xe9\x8c\xb2";
                             return name + ".mp3";
                         },
                         [](BE_CONFIG&) {}, "274 bytes, at most 259 bytes"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(EncoderTest, DeviceThatDoesNotStartEndsTheStartWithOneMessage)
{
    m_source->Fail();
    CLameEncoder encoder;
    const std::string path = PathOf("never.mp3");
    EXPECT_FALSE(encoder.Start(path));
    EXPECT_FALSE(encoder.m_pCapture);
    EXPECT_FALSE(g_pCaptureThread);
    EXPECT_NE(encoder.GetConfig(), nullptr);
    const auto texts = m_messages.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(path), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("capture device"), std::string::npos) << texts[0];
    EXPECT_EQ(encoder.TakeFault(), "");
}

TEST_F(EncoderTest, NameOf259CharactersIsTaken)
{
    const std::string prefix = m_dir.string() + "/";
    const std::string name = prefix + std::string(259 - prefix.size(), 'n');
    CLameEncoder encoder;
    ASSERT_TRUE(encoder.Start(name));
    encoder.Stop();
    EXPECT_EQ(encoder.GetFileName(), name);
    EXPECT_TRUE(fs::exists(name));
}

namespace {

// Runs as the UI thread would after the fault hook: stop, then take the message.
std::string FinishFaultedRecording(CLameEncoder& encoder, TestStatus& status)
{
    if (WaitForSingleObject(status.m_evFault, 5000) != WAIT_OBJECT_0)
        return "no fault was reported";
    encoder.Stop();
    return encoder.TakeFault();
}

}   // namespace

TEST_F(EncoderTest, DeviceThatDiesEndsTheRecordingWithAPlayableFile)
{
    CLameEncoder encoder;
    m_source->SetSineSignal(1000.0, 0.5);
    const std::string path = PathOf("died.mp3");
    ASSERT_TRUE(encoder.Start(path));
    RecordBlocks(12);
    m_source->Fail();
    const std::string message = FinishFaultedRecording(encoder, m_status);
    EXPECT_NE(message.find("capture device"), std::string::npos) << message;
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_EQ(encoder.TakeFault(), "") << "told twice";
    EXPECT_EQ(m_status.m_nFaults, 1);
    EXPECT_NE(m_status.FaultThread(), std::this_thread::get_id());
    EXPECT_TRUE(m_messages.Texts().empty());
    EXPECT_FALSE(encoder.m_pCapture);

    const Decoded decoded = DecodeMp3(path);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_NEAR(static_cast<double>(decoded.SampleFrames()), 12 * 1152.0, 1152.0);
    const Mp3Layout layout = ScanMp3(ReadFileBytes(path));
    ASSERT_NE(layout.TagFrame(), nullptr);
    EXPECT_EQ(layout.TagFrame()->tag->frames.value_or(0), decoded.frames);
}

// Disk full, as a file-size limit: the limit is process-wide, so it runs in a child process.
class EncoderDiskFull : public EncoderTest {
protected:
    static constexpr rlim_t kLimit = 24 * 1024;

    // The child: records until a write fails, then finishes as the UI thread would. Exits 0 when
    // the fault was reported once, from the capture thread, with the file and the reason.
    [[noreturn]] void RecordUntilFull(const std::string& path)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{kLimit, kLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        CLameEncoder encoder;
        m_source->SetSineSignal(1000.0, 0.5);
        if (!encoder.Start(path))
            _exit(10);
        for (int i = 0; i < 400 && m_status.m_nFaults == 0; ++i) {
            m_source->Produce(1152);
            WaitForSingleObject(m_status.m_evUpdate, 200);
        }
        const std::string message = FinishFaultedRecording(encoder, m_status);
        std::fprintf(stderr, "message: %s\n", message.c_str());
        const bool toldOnce = m_status.m_nFaults == 1 && encoder.TakeFault().empty() &&
                              m_messages.Texts().empty();
        const bool fromCaptureThread = m_status.FaultThread() != std::this_thread::get_id();
        const bool named = message.find(path) != std::string::npos &&
                           message.find(std::strerror(EFBIG)) != std::string::npos;
        _exit(toldOnce && fromCaptureThread && named ? 0 : 11);
    }
};

TEST_F(EncoderDiskFull, ShortWriteEndsTheRecordingWithAPlayableFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = PathOf("full.mp3");
    EXPECT_EXIT(RecordUntilFull(path), ::testing::ExitedWithCode(0), "message: Writing");

    const auto bytes = ReadFileBytes(path);
    EXPECT_GT(bytes.size(), kLimit / 2);
    EXPECT_LE(bytes.size(), kLimit);
    const Decoded decoded = DecodeMp3(path);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_GT(decoded.frames, 40u);
    const Mp3Layout layout = ScanMp3(bytes);
    ASSERT_NE(layout.TagFrame(), nullptr) << "the VBR header was not written";
}
