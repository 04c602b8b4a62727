// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/DACapture.h"
#include "pipeline/LameEncoder.h"

#include "PipelineTestSupport.h"
#include "tests/support/Mp3File.h"
#include "platform/kernel/Process.h"
#include "tests/support/WriteGate.h"

#include <cerrno>
#include <cmath>
#include <numbers>
#include <mutex>
#include <sys/stat.h>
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

// Stop, and whatever of the take Stop left finishing in the background (a loaded machine's slow
// drain), as closing the window waits for it.
void StopAndFinish(CLameEncoder& encoder)
{
    encoder.Stop();
    EXPECT_TRUE(encoder.WaitFinished(10000)) << "the take did not finish";
}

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

// What a take's interim tag must say of the file bytes holds: its counts, a seek table of its
// frames, the encoder's LAME tag with the delay, no end padding yet, the music length and CRC of
// the file, checksums that hold, and (vbr) the kind of a VBR stream.
void ExpectInterimTag(const std::vector<std::uint8_t>& bytes, bool vbr)
{
    const Mp3Layout layout = ScanMp3(bytes);
    ASSERT_NE(layout.TagFrame(), nullptr);
    const VbrTag& tag = *layout.TagFrame()->tag;
    const auto audio = layout.AudioFrames();
    EXPECT_EQ(tag.vbr, vbr);
    EXPECT_EQ(tag.frames, audio.size());
    EXPECT_EQ(tag.bytes, bytes.size());
    EXPECT_EQ(layout.badCrcFrames, 0u) << "a frame's CRC is wrong";
    ASSERT_TRUE(tag.toc.has_value()) << "no seek table";
    for (std::size_t i = 0; i < 100 && !audio.empty(); ++i) {
        const std::size_t at = audio[i * audio.size() / 100].offset - layout.id3v2Size;
        EXPECT_EQ((*tag.toc)[i], std::min<std::size_t>(at * 256 / bytes.size(), 255))
            << "seek table entry " << i;
    }
    ASSERT_TRUE(tag.lame.has_value()) << "no LAME tag";
    EXPECT_EQ(tag.lame->encoder.substr(0, 4), "LAME");
    EXPECT_EQ(tag.lame->delay, 576);
    EXPECT_EQ(tag.lame->padding, 0);
    EXPECT_EQ(tag.lame->vbrMethod == 1, !vbr) << "method " << tag.lame->vbrMethod;
    EXPECT_EQ(tag.lame->musicLength, bytes.size());
    EXPECT_EQ(std::optional<std::uint16_t>(tag.lame->musicCrc), layout.musicCrc);
    EXPECT_TRUE(tag.lame->tagCrcOk) << "the LAME tag's CRC is wrong";
}

// The bytes of a take's file its interim tag counts: a run of whole frames from the start, never
// more than the file holds.
std::vector<std::uint8_t> CountedPart(const std::vector<std::uint8_t>& bytes)
{
    const Mp3Layout layout = ScanMp3(bytes);
    if (layout.TagFrame() == nullptr || !layout.TagFrame()->tag->bytes) {
        ADD_FAILURE() << "no tag frame counting bytes";
        return {};
    }
    const std::size_t counted = layout.id3v2Size + *layout.TagFrame()->tag->bytes;
    EXPECT_LE(counted, bytes.size()) << "the tag counts more than the file holds";
    const bool onFrame = std::any_of(layout.frames.begin(), layout.frames.end(),
                                     [&](const Frame& f) { return f.offset == counted; }) ||
                         counted == bytes.size() - layout.trailingBytes;
    EXPECT_TRUE(onFrame) << "the counted bytes end inside a frame";
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(counted, bytes.size()))};
}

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
    StopAndFinish(encoder);
    ASSERT_NE(encoder.GetConfig(), nullptr);
    EXPECT_EQ(encoder.TakeFault(), "");

    EXPECT_EQ(m_status.m_nBlocks, kBlocks);
    const auto bytes = ReadFileBytes(path);
    EXPECT_LE(m_status.m_nBytes, bytes.size());
    EXPECT_LT(bytes.size() - m_status.m_nBytes, 4000u) << "more than a flush beyond the blocks";
    // 128 kbit/s: 417.96 bytes per frame of 1152.
    EXPECT_NEAR(static_cast<double>(m_status.m_nBytes), kBlocks * 1152 * 16000.0 / 44100, 2 * 418);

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
struct TakeEndCase {
    const char* name;
    DWORD rate;
    DWORD tailFrames;   // played after the last whole block, before Stop
};
void PrintTo(const TakeEndCase& c, std::ostream* os) { *os << c.name; }
class EncoderTakeEnd : public EncoderTest, public ::testing::WithParamInterface<TakeEndCase> {};
}   // namespace

// Stop ends a take wherever the source stands, seldom at a block's end: the frames captured after
// the last whole block are encoded too, so the take decodes to every frame played, and its last
// frames to what was played there.
TEST_P(EncoderTakeEnd, FramesAfterTheLastWholeBlockAreEncoded)
{
    const TakeEndCase c = GetParam();
    constexpr DWORD kBlocks = 20;
    constexpr double kFrequency = 1000.0;
    constexpr double kAmplitude = 0.5;
    CLameEncoder encoder;
    encoder.GetConfig()->format.LHV1.dwSampleRate = c.rate;
    m_source->SetSineSignal(kFrequency, kAmplitude);
    const std::string path = PathOf("end.mp3");
    ASSERT_TRUE(encoder.Start(path));
    ASSERT_EQ(m_status.m_nSamplesPerBlock, 1152u);
    const std::uint64_t first = m_source->FramesProduced();
    RecordBlocks(kBlocks);
    m_source->Produce(c.tailFrames);
    const std::uint64_t played = m_source->FramesProduced() - first;
    StopAndFinish(encoder);
    EXPECT_EQ(encoder.TakeFault(), "");
    EXPECT_EQ(m_status.m_dropouts.GetSummary().nCount, 0u);

    const Decoded decoded = DecodeMp3(path);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.sampleRate, static_cast<long>(c.rate));
    ASSERT_EQ(decoded.channels, 2);
    ASSERT_EQ(decoded.SampleFrames(), played) << "frames lost at the take's end";
    // The last frames against the tone the source played there (a frame's error over the tone's
    // level: the codec's own error is a few per cent).
    const std::size_t from = decoded.SampleFrames() - c.tailFrames;
    double error = 0;
    double level = 0;
    for (std::size_t f = from; f < decoded.SampleFrames(); ++f) {
        const double phase = 2.0 * std::numbers::pi * kFrequency *
                             static_cast<double>(first + f) / static_cast<double>(c.rate);
        const double tone = 32767.0 * kAmplitude * std::sin(phase);
        for (int ch = 0; ch < 2; ++ch) {
            const double d = decoded.pcm[2 * f + static_cast<std::size_t>(ch)] - tone;
            error += d * d;
            level += tone * tone;
        }
    }
    EXPECT_LT(std::sqrt(error / level), 0.1) << "the last frames are not what was played";
}

INSTANTIATE_TEST_SUITE_P(
    Table, EncoderTakeEnd,
    ::testing::Values(TakeEndCase{"Rate44100Tail577", 44100, 577},
                      TakeEndCase{"Rate48000Tail1151", 48000, 1151},
                      TakeEndCase{"Rate48000Tail64", 48000, 64}),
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
    StopAndFinish(encoder);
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
    StopAndFinish(encoder);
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
    StopAndFinish(encoder);
    StopAndFinish(encoder);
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
    StopAndFinish(encoder);
    EXPECT_TRUE(DecodeMp3(PathOf("next.mp3")).ok);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EncoderStartFailure,
    ::testing::Values(
        StartFailureCase{"MissingDirectory",
                         [](const fs::path& dir) { return (dir / "none" / "x.mp3").string(); },
                         [](BE_CONFIG&) {}, std::strerror(ENOENT)},
        StartFailureCase{"Directory", [](const fs::path& dir) { return dir.string(); },
                         [](BE_CONFIG&) {}, "is a directory, not a regular file"},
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

// A device lost just as Stop comes, before the capture thread has looked, is still a loss.
TEST_F(EncoderTest, DeviceLostDuringStopIsReported)
{
    CLameEncoder encoder;
    m_source->SetSineSignal(1000.0, 0.5);
    ASSERT_TRUE(encoder.Start(PathOf("lost.mp3")));
    RecordBlocks(12);
    m_source->Fail();
    StopAndFinish(encoder);
    const std::string message = encoder.TakeFault();
    EXPECT_NE(message.find("capture device"), std::string::npos) << message;
}

TEST_F(EncoderTest, NameOf259CharactersIsTaken)
{
    const std::string prefix = m_dir.string() + "/";
    const std::string name = prefix + std::string(259 - prefix.size(), 'n');
    CLameEncoder encoder;
    ASSERT_TRUE(encoder.Start(name));
    StopAndFinish(encoder);
    EXPECT_EQ(encoder.GetFileName(), name);
    EXPECT_TRUE(fs::exists(name));
}

namespace {

// Runs as the UI thread would after the fault hook: stop, then take the message.
std::string FinishFaultedRecording(CLameEncoder& encoder, TestStatus& status)
{
    if (WaitForSingleObject(status.m_evFault, 5000) != WAIT_OBJECT_0)
        return "no fault was reported";
    StopAndFinish(encoder);
    return encoder.TakeFault();
}

}   // namespace

// A device that dies mid-block leaves its last part in the take: the take decodes to every frame
// the device delivered before it died.
TEST_F(EncoderTest, DeviceThatDiesMidBlockKeepsItsLastPart)
{
    CLameEncoder encoder;
    m_source->SetSineSignal(1000.0, 0.5);
    const std::string path = PathOf("died-mid-block.mp3");
    ASSERT_TRUE(encoder.Start(path));
    const std::uint64_t first = m_source->FramesProduced();
    RecordBlocks(12);
    m_source->Produce(577);
    const std::uint64_t played = m_source->FramesProduced() - first;
    m_source->Fail();
    const std::string message = FinishFaultedRecording(encoder, m_status);
    EXPECT_NE(message.find("capture device"), std::string::npos) << message;
    EXPECT_EQ(m_status.m_dropouts.GetSummary().nCount, 0u);
    const Decoded decoded = DecodeMp3(path);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.SampleFrames(), played) << "frames lost at the device's end";
}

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
        // The panel shows what the file holds: its bytes, and the blocks in it (each block of
        // these settings yields one frame, the first block the tag frame, as the encoder lags a
        // frame behind).
        const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
        const bool counted = m_status.m_nBytes == bytes.size() &&
                             m_status.m_nBlocks == ScanMp3(bytes).frames.size();
        std::fprintf(stderr,
                     "told once %d, from the capture side %d, named %d, counted %d "
                     "(%llu bytes, %u blocks; the file: %zu bytes, %zu frames)\n",
                     toldOnce, fromCaptureThread, named, counted,
                     static_cast<unsigned long long>(m_status.m_nBytes.load()),
                     m_status.m_nBlocks.load(), bytes.size(), ScanMp3(bytes).frames.size());
        _exit(toldOnce && fromCaptureThread && named && counted ? 0 : 11);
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
    // The file ends on a whole frame, and its tag counts what it holds.
    EXPECT_EQ(layout.trailingBytes, 0u);
    EXPECT_EQ(layout.TagFrame()->tag->frames, layout.AudioFrames().size());
    EXPECT_EQ(layout.TagFrame()->tag->bytes, bytes.size());
}

TEST_F(EncoderDiskFull, FullAtRecLeavesNoNewFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = PathOf("none.mp3");
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            // Less than the first frame; the death test's own record of stderr needs a little.
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = 200;
            setrlimit(RLIMIT_FSIZE, &limit);
            CLameEncoder encoder;
            if (!encoder.Start(path)) {
                std::fprintf(stderr, "did not start: %s\n", m_messages.Texts().at(0).c_str());
                _exit(10);
            }
            // The first bytes come with the second block: the tag frame and the first frame.
            m_source->Produce(2 * 1152);
            const std::string message = FinishFaultedRecording(encoder, m_status);
            std::fprintf(stderr, "message: %s\n", message.c_str());
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "message: Writing");
    EXPECT_FALSE(fs::exists(path)) << "a take that wrote nothing left its file";
}

namespace {


std::uint64_t FileSize(const std::string& path)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

enum class StartFault { DeviceDoesNotStart, SettingsRefused, NotARegularFile };

struct DiskUntouchedCase {
    const char* name;
    StartFault fault;
    bool existing;
};

void PrintTo(const DiskUntouchedCase& c, std::ostream* os) { *os << c.name; }

class EncoderFailedStart : public EncoderTest,
                           public ::testing::WithParamInterface<DiskUntouchedCase> {};

}   // namespace

TEST_P(EncoderFailedStart, LeavesTheDiskAsItWas)
{
    const DiskUntouchedCase c = GetParam();
    const std::string path = PathOf("take.mp3");
    const std::vector<std::uint8_t> precious{'t', 'a', 'k', 'e', ' ', 'o', 'n', 'e'};
    if (c.fault == StartFault::NotARegularFile) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else if (c.existing) {
        ASSERT_TRUE(WriteFileBytes(path, precious));
    }
    CLameEncoder encoder;
    if (c.fault == StartFault::DeviceDoesNotStart)
        m_source->Fail();
    if (c.fault == StartFault::SettingsRefused)
        encoder.GetConfig()->format.LHV1.dwBitrate = 1000;
    EXPECT_FALSE(encoder.Start(path));
    EXPECT_FALSE(encoder.m_pCapture);
    EXPECT_EQ(m_messages.Texts().size(), 1u);
    if (c.fault == StartFault::NotARegularFile) {
        struct stat st{};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    } else if (c.existing) {
        EXPECT_EQ(ReadFileBytes(path), precious) << "a failed start changed the file";
    } else {
        EXPECT_FALSE(fs::exists(path)) << "a failed start left a file behind";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EncoderFailedStart,
    ::testing::Values(
        DiskUntouchedCase{"DeviceDoesNotStartExisting", StartFault::DeviceDoesNotStart, true},
        DiskUntouchedCase{"DeviceDoesNotStartNew", StartFault::DeviceDoesNotStart, false},
        DiskUntouchedCase{"SettingsRefusedNew", StartFault::SettingsRefused, false},
        DiskUntouchedCase{"FifoWithoutReader", StartFault::NotARegularFile, false}),
    [](const auto& p) { return std::string(p.param.name); });

// No capture device at all ends the process; the file it was to record into stays as it was.
TEST_F(EncoderTest, NoDeviceEndsTheProgramWithTheDiskAsItWas)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string existing = PathOf("existing.mp3");
    const std::vector<std::uint8_t> precious{'k', 'e', 'e', 'p'};
    ASSERT_TRUE(WriteFileBytes(existing, precious));
    for (const std::string& path : {existing, PathOf("new.mp3")}) {
        EXPECT_EXIT(
            {
                m_source->SetRefuseOpen(true);
                CLameEncoder encoder;
                encoder.Start(path);
            },
            ::testing::ExitedWithCode(1), "");
    }
    EXPECT_EQ(ReadFileBytes(existing), precious);
    EXPECT_FALSE(fs::exists(PathOf("new.mp3")));
}

TEST_F(EncoderTest, StalledWriteHoldsUpNoBlockAndLosesNone)
{
    constexpr DWORD kStalledBlocks = 200;   // about 5 s
    CLameEncoder encoder;
    encoder.SetWriteProc(&WriteGate::Write);
    m_source->SetSineSignal(1000.0, 0.5);
    const std::string path = PathOf("stall.mp3");
    ASSERT_TRUE(encoder.Start(path));
    WriteGate::Shut(true);
    // Each block is encoded (the capture thread comes back) while the disk takes nothing.
    RecordBlocks(kStalledBlocks);
    EXPECT_EQ(m_status.m_nBytes.load(), FileSize(path)) << "the panel counts unwritten bytes";
    WriteGate::Shut(false);
    RecordBlocks(10);
    StopAndFinish(encoder);
    EXPECT_EQ(m_status.m_dropouts.GetSummary().nCount, 0u);
    EXPECT_EQ(m_status.m_nBytes.load(), FileSize(path));
    const Decoded decoded = DecodeMp3(path);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_NEAR(static_cast<double>(decoded.SampleFrames()), (kStalledBlocks + 10) * 1152.0,
                1152.0);
    EXPECT_NEAR(EstimateFrequency(decoded.pcm, decoded.channels, 0, decoded.sampleRate), 1000.0,
                5.0);
}

// The window goes while its take still finishes into a disk that takes nothing: the end of main
// joins the finishing thread once it is done, and while it is not, ends the process at once with
// the program's code rather than run static destructors under it.
TEST_F(EncoderTest, TakeLeftFinishingIsJoinedOrEndsTheProcessAtMainsEnd)
{
    for (const bool bDiskAnswers : {false, true}) {
        EXPECT_EXIT(
            {
                {
                    CLameEncoder encoder;
                    encoder.SetWriteProc(&WriteGate::Write);
                    if (!encoder.Start(PathOf("left.mp3")))
                        std::_Exit(20);
                    RecordBlocks(4);
                    WriteGate::Shut(true);
                    encoder.Stop();
                    if (!encoder.IsFinishing())
                        std::_Exit(21);
                }
                if (bDiskAnswers) {
                    WriteGate::Shut(false);
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                }
                // Returns only when nothing is left running.
                std::_Exit(EndOfMain(3) + 4);
            },
            ::testing::ExitedWithCode(bDiskAnswers ? 7 : 3), "")
            << (bDiskAnswers ? "the finished take was not joined" : "main returned under it");
    }
}

TEST_F(EncoderTest, StallPastTheQueueIsOneDropoutAndNoHang)
{
    CLameEncoder encoder;
    encoder.SetWriteProc(&WriteGate::Write);
    m_source->SetSineSignal(1000.0, 0.5);
    // The source rests while the writer drains; on the source's own clock that is no silence.
    m_source->SetManualClock(true);
    const std::string path = PathOf("overflow.mp3");
    ASSERT_TRUE(encoder.Start(path));
    RecordBlocks(4);
    WriteGate::Shut(true);
    // Twelve seconds of queue, then fifty blocks more: those are lost in one run.
    constexpr DWORD kBlocks = 12 * 44100 / 1152 + 1 + 50;
    for (DWORD i = 0; i < kBlocks; ++i) {
        m_source->Produce(1152);
        ASSERT_EQ(WaitForSingleObject(m_status.m_evUpdate, 2000), WAIT_OBJECT_0) << "block " << i;
    }
    const std::uint32_t queued = m_status.m_nBlocks - 4;
    const std::uint64_t heldWhileShut = m_status.m_nBytes.load();
    WriteGate::Shut(false);
    // Blocks that come while the writer drains may still find the queue full: wait until it has
    // begun (on a loaded machine it may not run at once) and then until the file stops growing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_status.m_nBytes.load() == heldWhileShut) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the writer did not resume";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int still = 0; still < 5;) {
        const std::uint64_t held = m_status.m_nBytes.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        still = held == m_status.m_nBytes.load() ? still + 1 : 0;
    }
    RecordBlocks(4);
    StopAndFinish(encoder);
    const CDropouts::Summary summary = m_status.m_dropouts.GetSummary();
    const std::uint32_t lost = kBlocks - queued;
    EXPECT_GE(queued, 10u * 44100 / 1152) << "the queue holds less than ten seconds";
    EXPECT_EQ(summary.nCount, 1u);
    EXPECT_EQ(summary.nTotalFrames, lost * 1152ull);
    EXPECT_EQ(summary.longest.nAtFrame, (4ull + queued) * 1152);
    const Decoded decoded = DecodeMp3(path);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_NEAR(static_cast<double>(decoded.SampleFrames()), (4.0 + queued + 4) * 1152, 1152.0);
}

namespace {

struct KilledCase {
    const char* name;
    bool vbr;
    bool crc;
};

void PrintTo(const KilledCase& c, std::ostream* os) { *os << c.name; }

class EncoderKilled : public EncoderTest, public ::testing::WithParamInterface<KilledCase> {};

}   // namespace

// A take cut short by kill -9 holds nearly all it was given, and its tag says how long it is.
TEST_P(EncoderKilled, FilePlaysWithItsRealLength)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const KilledCase c = GetParam();
    constexpr DWORD kBlocks = 77;   // two seconds
    const std::string path = PathOf("killed.mp3");
    EXPECT_EXIT(
        {
            CLameEncoder encoder;
            auto& lhv1 = encoder.GetConfig()->format.LHV1;
            lhv1.bEnableVBR = c.vbr ? TRUE : FALSE;
            lhv1.bCRC = c.crc ? TRUE : FALSE;
            lhv1.dwBitrate = c.vbr ? 32 : 128;
            m_source->SetSineSignal(1000.0, 0.5);
            // In real time, as a device delivers.
            if (encoder.Start(path)) {
                for (DWORD i = 0; i < kBlocks; ++i) {
                    RecordBlocks(1);
                    std::this_thread::sleep_for(std::chrono::microseconds(1152 * 1000000 / 44100));
                }
            }
            // As soon as the last block is encoded: what the writer has not written is lost.
            std::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    const auto bytes = ReadFileBytes(path);
    const Mp3Layout layout = ScanMp3(bytes);
    ASSERT_NE(layout.TagFrame(), nullptr) << "the tag frame says nothing";
    EXPECT_TRUE(DecodeMp3(path, false).ok);
    // Under 0.1 s lost; the tag counts no more than the file holds and at most the last data
    // sync's interval less (counted here, since a decoder may trust the tag).
    const double fileSeconds = static_cast<double>(layout.AudioFrames().size()) * 1152 / 44100;
    EXPECT_GE(fileSeconds, kBlocks * 1152.0 / 44100 - 0.1);
    EXPECT_EQ(layout.trailingBytes, 0u);
    const double tagSeconds = layout.TagFrame()->tag->frames.value_or(0) * 1152.0 / 44100;
    EXPECT_LE(tagSeconds, fileSeconds);
    EXPECT_GE(tagSeconds, fileSeconds - 1.2);
    EXPECT_EQ(layout.TagFrame()->tag->vbr, c.vbr);
    // What it counts reads as a finished take: the encoder's delay, a seek table, checksums
    // that hold.
    ExpectInterimTag(CountedPart(bytes), c.vbr);
}

INSTANTIATE_TEST_SUITE_P(Table, EncoderKilled,
                         ::testing::Values(KilledCase{"Cbr", false, false},
                                           KilledCase{"Vbr", true, false},
                                           KilledCase{"CbrWithCrc", false, true},
                                           KilledCase{"VbrWithCrc", true, true}),
                         [](const auto& p) { return std::string(p.param.name); });

namespace {

struct TagCase {
    const char* name;
    bool vbr;
    bool crc;
    std::int32_t mode;
    DWORD resampleRate;   // 0: none
};

void PrintTo(const TagCase& c, std::ostream* os) { *os << c.name; }

class EncoderInterimTag : public EncoderTest, public ::testing::WithParamInterface<TagCase> {
protected:
    // The file once the writer has caught up with the blocks encoded and its tag with the file
    // (within the data sync's interval of the last write); on the way, the tag counts no more
    // than the file holds. Until the writer has caught up, the file may end where the tag the
    // encoder's first output carried ends, which is not the writer's tag.
    std::vector<std::uint8_t> SettledFile(const std::string& path)
    {
        std::vector<std::uint8_t> bytes;
        const auto deadline =
            std::chrono::steady_clock::now() + CTakeWriter::kSyncInterval + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::uint64_t encoded = m_status.ReadBlocks().nBytes;
            const std::uint64_t held = m_status.m_nBytes.load();
            bytes = ReadFileBytes(path);
            if (held == encoded && !bytes.empty() && bytes.size() == held &&
                CountedPart(bytes).size() == held)
                return bytes;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the writer or its tag did not catch up with the blocks encoded";
        return bytes;
    }
};

}   // namespace

// Read at any moment of a take, the file's tag is what a finished take's would be but for the
// end padding: counts, seek table and music CRC of what the file holds, the encoder's delay and
// settings, a LAME tag CRC that holds and, with CRC on, a right CRC in the tag frame.
TEST_P(EncoderInterimTag, StatesWhatTheFileHoldsAfterEveryRefresh)
{
    const TagCase c = GetParam();
    CLameEncoder encoder;
    auto& lhv1 = encoder.GetConfig()->format.LHV1;
    lhv1.bEnableVBR = c.vbr ? TRUE : FALSE;
    lhv1.bCRC = c.crc ? TRUE : FALSE;
    lhv1.nMode = c.mode;
    lhv1.dwReSampleRate = c.resampleRate;
    m_source->SetSineSignal(1000.0, 0.5);
    const std::string path = PathOf("interim.mp3");
    ASSERT_TRUE(encoder.Start(path));
    for (DWORD blocks : {5u, 200u}) {
        SCOPED_TRACE("after " + std::to_string(blocks) + " blocks");
        RecordBlocks(blocks - m_status.m_nBlocks.load());
        ExpectInterimTag(SettledFile(path), c.vbr);
    }
    StopAndFinish(encoder);
    EXPECT_EQ(encoder.TakeFault(), "");

    // The final tag in its place: the same kind, now with the end padding.
    const auto bytes = ReadFileBytes(path);
    const Mp3Layout layout = ScanMp3(bytes);
    ASSERT_NE(layout.TagFrame(), nullptr);
    const VbrTag& tag = *layout.TagFrame()->tag;
    ASSERT_TRUE(tag.lame.has_value());
    EXPECT_GT(tag.lame->padding, 0);
    EXPECT_TRUE(tag.lame->tagCrcOk);
    EXPECT_EQ(tag.frames, layout.AudioFrames().size());
    EXPECT_EQ(tag.bytes, bytes.size());
    EXPECT_EQ(layout.badCrcFrames, 0u);
    EXPECT_EQ(layout.TagFrame()->header.sampleRate,
              static_cast<int>(c.resampleRate != 0 ? c.resampleRate : 44100));
    EXPECT_EQ(layout.TagFrame()->header.crc, c.crc);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EncoderInterimTag,
    ::testing::Values(TagCase{"Cbr", false, false, BE_MP3_MODE_JSTEREO, 0},
                      TagCase{"Vbr", true, false, BE_MP3_MODE_JSTEREO, 0},
                      TagCase{"CbrWithCrc", false, true, BE_MP3_MODE_JSTEREO, 0},
                      TagCase{"VbrWithCrcMono", true, true, BE_MP3_MODE_MONO, 0},
                      TagCase{"Mpeg2WithCrc", false, true, BE_MP3_MODE_JSTEREO, 24000}),
    [](const auto& p) { return std::string(p.param.name); });

// A take renamed while it records (a file manager, a sync tool) gets its final tag where it now
// is; a file put under its old name meanwhile (here a copy of the take) is left byte for byte.
TEST_F(EncoderTest, RenamedTakeGetsItsFinalTagAndTheOldNameIsLeftAlone)
{
    CLameEncoder encoder;
    m_source->SetSineSignal(1000.0, 0.5);
    const std::string path = PathOf("take.mp3");
    const std::string moved = PathOf("moved.mp3");
    ASSERT_TRUE(encoder.Start(path));
    RecordBlocks(20);
    fs::rename(path, moved);
    const auto copy = ReadFileBytes(moved);
    ASSERT_TRUE(WriteFileBytes(path, copy));
    RecordBlocks(20);
    StopAndFinish(encoder);
    EXPECT_EQ(encoder.TakeFault(), "");

    EXPECT_EQ(ReadFileBytes(path), copy) << "the file under the old name was written";
    const auto bytes = ReadFileBytes(moved);
    const Mp3Layout layout = ScanMp3(bytes);
    ASSERT_NE(layout.TagFrame(), nullptr);
    const VbrTag& tag = *layout.TagFrame()->tag;
    EXPECT_EQ(tag.frames, layout.AudioFrames().size());
    EXPECT_EQ(tag.bytes, bytes.size());
    ASSERT_TRUE(tag.lame.has_value());
    EXPECT_GT(tag.lame->padding, 0) << "the interim tag, not the final one";
    EXPECT_TRUE(tag.lame->tagCrcOk);
}

// When the final tag cannot go in (here the tag frame's header was changed behind the writer's
// back, so the encoder no longer takes the frame for its own), the interim tag stays, counting
// everything, and the user is told.
TEST_F(EncoderTest, FinalTagThatCannotBeWrittenKeepsTheInterimTagAndIsReported)
{
    CLameEncoder encoder;
    m_source->SetSineSignal(1000.0, 0.5);
    const std::string path = PathOf("take.mp3");
    ASSERT_TRUE(encoder.Start(path));
    RecordBlocks(10);
    // The writer may still be behind the encoder: the header must be in the file to be changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_status.m_nBytes.load() < 4) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "nothing reached the file";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(2);
        const char byte = static_cast<char>(file.get() ^ 0x01);   // the private bit
        file.seekp(2);
        file.put(byte);
    }
    RecordBlocks(10);
    StopAndFinish(encoder);
    const std::string fault = encoder.TakeFault();
    EXPECT_NE(fault.find("final tag could not be written"), std::string::npos) << fault;
    EXPECT_NE(fault.find(path), std::string::npos) << fault;

    const auto bytes = ReadFileBytes(path);
    const Mp3Layout layout = ScanMp3(bytes);
    ASSERT_NE(layout.TagFrame(), nullptr);
    const VbrTag& tag = *layout.TagFrame()->tag;
    EXPECT_EQ(tag.frames, layout.AudioFrames().size());
    EXPECT_EQ(tag.bytes, bytes.size());
    ASSERT_TRUE(tag.lame.has_value());
    EXPECT_EQ(tag.lame->padding, 0) << "not the interim tag";
}

// A take whose file is deleted while it records goes on into the file no name leads to, and is
// gone when it ends: Stop says so rather than finishing in silence.
TEST_F(EncoderTest, TakeDeletedWhileRecordingIsToldAtStop)
{
    CLameEncoder encoder;
    m_source->SetSineSignal(1000.0, 0.5);
    const std::string path = PathOf("take.mp3");
    ASSERT_TRUE(encoder.Start(path));
    RecordBlocks(20);
    ASSERT_TRUE(fs::remove(path));
    RecordBlocks(20);
    StopAndFinish(encoder);
    const std::string fault = encoder.TakeFault();
    EXPECT_NE(fault.find("\"" + path + "\" was deleted while it was being recorded"),
              std::string::npos)
        << fault;
    EXPECT_FALSE(fs::exists(path)) << "a file came back under the name";
}
