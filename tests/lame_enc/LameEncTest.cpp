// SPDX-License-Identifier: GPL-3.0-or-later
// The encoder library through its five entry points, its output decoded and inspected.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lame_enc/BeConfig.h"
#include "tests/lame_enc/LameEncApi.h"
#include "tests/support/Mp3File.h"

namespace tapvox::test {
namespace {

// Tests that leave `dwSampleRate` at its default expect this rate back, so it has to match the
// input rate `DefaultConfig` sets.
constexpr long kRate = 44100;
// At 1000 Hz the tone lies well below half of the lowest output rate used here (8000 / 2 = 4000
// Hz), so it survives resampling and its frequency can still be measured after decoding.
constexpr double kTone = 1000.0;
// libmp3lame's encoder delay plus the decoder's, in sample frames.
constexpr long kCodecDelay = 576 + 529;

// Gives the channel count of the input pcm, with every mode but mono taking two interleaved
// channels. A preset that forces mono output does not change it: the input follows `nMode`.
int ChannelsOf(const BE_CONFIG& config)
{
    return config.format.LHV1.nMode == BE_MP3_MODE_MONO ? 1 : 2;
}

// Builds the tone at the record's own input rate and channel count, so a test has to set those
// fields first. The length is in sample frames: 5.0 seconds at 44100 Hz give 220500 frames, twice
// as many values in stereo.
std::vector<std::int16_t> Tone(const BE_CONFIG& config, double seconds)
{
    const long rate = static_cast<long>(config.format.LHV1.dwSampleRate);
    return MakeTone(kTone, rate, ChannelsOf(config),
                    static_cast<std::size_t>(seconds * static_cast<double>(rate)));
}

// A tone with bursts of noise and a silent stretch, so a VBR stream has something to vary on.
std::vector<std::int16_t> VaryingSignal(double seconds)
{
    auto pcm = MakeTone(kTone, kRate, 2, static_cast<std::size_t>(seconds * kRate), 0.3);
    // A fixed seed makes the noise the same on each run, so a bitrate or byte comparison does not
    // depend on chance.
    std::uint32_t seed = 12345;
    const std::size_t frames = pcm.size() / 2;
    for (std::size_t i = 0; i < frames; ++i) {
        // Splits the signal into ten equal parts, numbered 0 to 9. For 4 seconds there are 176400
        // frames, so part 4 covers frames 70560 to 88199.
        const std::size_t tenth = i * 10 / frames;
        if (tenth == 4) {
            // Part 4 also satisfies `tenth % 3 == 1`, so silence must be tested first. That leaves
            // noise in parts 1 and 7 and the plain tone in the rest.
            pcm[2 * i] = pcm[2 * i + 1] = 0;
        } else if (tenth % 3 == 1) {
            seed = seed * 1664525u + 1013904223u;
            // The upper 16 bits of the seed run from 0 to 65535; subtracting 32768 moves them to
            // the range of a 16-bit sample, so 0 becomes -32768 and 65535 becomes 32767.
            const auto noise =
                static_cast<std::int16_t>(static_cast<std::int32_t>(seed >> 16) - 32768);
            // Tone and noise are halved before they are added, so the sum fits 16 bits even at the
            // extremes: -16384 + -16384 = -32768.
            pcm[2 * i] = static_cast<std::int16_t>(pcm[2 * i] / 2 + noise / 2);
            // The noise enters the right channel with the opposite sign, so the two channels
            // differ and a stereo encoder has more than a centred signal to code.
            pcm[2 * i + 1] = static_cast<std::int16_t>(pcm[2 * i + 1] / 2 - noise / 2);
        }
    }
    return pcm;
}

// ---- Round trip with the defaults -------------------------------------------------------------

struct RoundTripCase {
    // Becomes part of both the output path and the GoogleTest case name, which accepts only
    // letters, digits and underscores.
    const char* name;
    std::int32_t mode;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in its
// messages instead of the bytes of the struct.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Checks one recording from three sides: what the library reported, what a scan of the frame
// headers finds, and what a decoder makes of the file. The tag's frame and byte counts are then
// compared with the last two.
TEST_P(RoundTrip, FiveSecondToneDecodesToItsDurationAndFrequency)
{
    BE_CONFIG config = DefaultConfig();
    config.format.LHV1.nMode = GetParam().mode;
    const int channels = ChannelsOf(config);
    const auto pcm = Tone(config, 5.0);
    const std::string path = TempPath(std::string("roundtrip-") + GetParam().name + ".mp3");

    // The default options apply, so nothing precedes the MP3 bytes and the VBR header is written
    // once the file is closed.
    const EncodeRun run = EncodeToFile(config, pcm, path);
    // Nothing below means anything without a stream, so a failed init ends the test here, while
    // the later results are only recorded as failures.
    ASSERT_EQ(run.init, BE_ERR_SUCCESSFUL);
    EXPECT_EQ(run.samplesPerBlock, 1152u);
    // libmp3lame's worst-case output for a block is 1.25 times its samples plus 7200 bytes: 1440 +
    // 7200 = 8640 for 1152 samples. A smaller buffer could be overrun by an encode call.
    EXPECT_GE(run.bufferSize, 1152u * 5 / 4 + 7200);
    EXPECT_EQ(run.firstEncodeError, BE_ERR_SUCCESSFUL);
    EXPECT_EQ(run.deinit, BE_ERR_SUCCESSFUL);
    EXPECT_EQ(run.close, BE_ERR_SUCCESSFUL);
    EXPECT_EQ(run.writeVbrHeader, BE_ERR_SUCCESSFUL);

    const auto bytes = ReadFileBytes(path);
    // Writing the final tag replaces a frame the stream already produced, so the file must not
    // grow beyond the bytes the encode and deinit calls handed out.
    EXPECT_EQ(bytes.size(), run.bytes);
    const Mp3Layout layout = ScanMp3(bytes);
    EXPECT_EQ(layout.trailingBytes, 0u);
    const Frame* tag = layout.TagFrame();
    // The checks below dereference the tag, so a missing one has to stop the test.
    ASSERT_NE(tag, nullptr);
    EXPECT_FALSE(tag->tag->vbr) << "a CBR stream carries an Info tag";
    // Fatal assertions end the loop at the first wrong frame instead of repeating the same failure
    // for nearly two hundred frames.
    for (const Frame& frame : layout.AudioFrames()) {
        // The version is ten times the MPEG number: 10 for MPEG-1, which covers 44100 Hz, 20 for
        // MPEG-2 and 25 for MPEG-2.5.
        ASSERT_EQ(frame.header.version, 10);
        ASSERT_EQ(frame.header.layer, 3);
        ASSERT_EQ(frame.header.bitrateKbps, 128);
        ASSERT_EQ(frame.header.sampleRate, kRate);
        ASSERT_EQ(frame.header.mode, GetParam().mode);
        ASSERT_TRUE(frame.header.original);
        ASSERT_FALSE(frame.header.crc);
    }

    const Decoded decoded = DecodeMp3(path);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.channels, channels);
    EXPECT_EQ(decoded.sampleRate, kRate);
    // The stream consists of whole frames and carries the codec delay, so its length only
    // approximates the input. 220500 sample frames are 191 blocks of 1152 with 468 over; the
    // tolerance of 1152 + 1105 = 2257 covers such a remainder as well as the delay.
    EXPECT_NEAR(static_cast<double>(decoded.SampleFrames()), 5.0 * kRate, 1152 + kCodecDelay);
    // Measures the channels separately, so a silent or garbled right channel cannot hide behind a
    // good left one.
    for (int c = 0; c < channels; ++c)
        EXPECT_NEAR(EstimateFrequency(decoded.pcm, channels, c, kRate), kTone, 2.0);

    ASSERT_TRUE(tag->tag->frames.has_value());
    // The count in the tag leaves out the tag frame itself and so equals the number of audio
    // frames, both as decoded and as scanned.
    EXPECT_EQ(*tag->tag->frames, decoded.frames);
    EXPECT_EQ(*tag->tag->frames, layout.AudioFrames().size());
    ASSERT_TRUE(tag->tag->bytes.has_value());
    // Unlike the frame count, the byte count includes the tag frame: with no prefix in the file it
    // is the whole file size.
    EXPECT_EQ(*tag->tag->bytes, bytes.size());
}

// The two modes take both branches of `ChannelsOf`, so one-channel and two-channel input are both
// covered.
INSTANTIATE_TEST_SUITE_P(Modes, RoundTrip,
                         testing::Values(RoundTripCase {"joint_stereo", BE_MP3_MODE_JSTEREO},
                                         RoundTripCase {"mono", BE_MP3_MODE_MONO}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// ---- Every preset in every mode ---------------------------------------------------------------

struct PresetCase {
    std::int32_t preset;
    // When set, one decoded channel is expected even where the record's mode is a stereo one and
    // the input has two channels.
    bool mono;         // the preset forces one channel
    // When false, the test asks only for a rate below 44100 Hz, since libmp3lame picks the exact
    // one.
    bool keepsRate;    // the output stays at the 44.1 kHz input rate
    bool keepsFields;  // the record's mode applies
    // Any non-zero value makes the test expect a VBR tag; the figure itself is not compared with
    // the stream's bitrate.
    int abrKbps;       // the preset's ABR target, 0 when it is not an ABR preset
};

void PrintTo(const PresetCase& c, std::ostream* os) { *os << "preset " << c.preset; }

// Named presets (6 and up) replace the mode; the record asks for ABR 128 kbps (preset 11).
constexpr PresetCase kPresetCases[] = {
    {LQP_NOPRESET, false, true, true, 0},       {LQP_NORMAL_QUALITY, false, true, true, 0},
    {LQP_LOW_QUALITY, false, true, true, 0},    {LQP_HIGH_QUALITY, false, true, true, 0},
    {LQP_VOICE_QUALITY, true, false, true, 56}, {LQP_R3MIX, false, true, true, 0},
    {LQP_VERYHIGH_QUALITY, false, true, true, 0}, {LQP_STANDARD, false, true, false, 0},
    {LQP_FAST_STANDARD, false, true, false, 0}, {LQP_EXTREME, false, true, false, 0},
    {LQP_FAST_EXTREME, false, true, false, 0},  {LQP_INSANE, false, true, false, 0},
    {LQP_ABR, false, true, false, 128},         {LQP_CBR, false, true, false, 0},
    {LQP_MEDIUM, false, true, false, 0},        {LQP_FAST_MEDIUM, false, true, false, 0},
    {LQP_PHONE, true, false, false, 16},        {LQP_SW, true, false, false, 24},
    {LQP_AM, true, false, false, 40},           {LQP_FM, false, true, false, 112},
    {LQP_VOICE, true, false, false, 56},        {LQP_RADIO, false, true, false, 112},
    {LQP_TAPE, false, true, false, 112},        {LQP_HIFI, false, true, false, 160},
    {LQP_CD, false, true, false, 192},          {LQP_STUDIO, false, true, false, 256},
};

// The parameter pairs a preset with a mode, so the 26 presets in 4 modes make 104 cases.
class PresetAndMode : public testing::TestWithParam<std::tuple<PresetCase, std::int32_t>> {};

// The expectations come partly from the table and partly from the decoded stream: the output rate
// is read back first, and the block size and the header's rate are then checked against it.
TEST_P(PresetAndMode, GivesADecodableStreamOfTheExpectedShape)
{
    const auto& [preset, mode] = GetParam();
    BE_CONFIG config = DefaultConfig();
    config.format.LHV1.nPreset = preset.preset;
    config.format.LHV1.nMode = mode;
    // This field is in bits per second, unlike `dwBitrate`. `LQP_ABR` takes its target from here,
    // and init refuses that preset while the target is missing, as `preset_abr_without_bitrate`
    // shows.
    config.format.LHV1.dwVbrAbr_bps = 128000;
    // Both numbers go into the name, so no case overwrites the file of another.
    const std::string path = TempPath("preset-" + std::to_string(preset.preset) + "-"
                                      + std::to_string(mode) + ".mp3");

    // `Tone` follows the record's mode, so a mono preset paired with a stereo mode is fed two
    // channels and has to mix them down itself.
    const EncodeRun run = EncodeToFile(config, Tone(config, 1.0), path);
    ASSERT_EQ(run.init, BE_ERR_SUCCESSFUL);
    EXPECT_EQ(run.firstEncodeError, BE_ERR_SUCCESSFUL);
    EXPECT_EQ(run.writeVbrHeader, BE_ERR_SUCCESSFUL);

    const Decoded decoded = DecodeMp3(path);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    // One channel results if either side asks for it: the preset or the record's mode.
    const int channels = (preset.mono || mode == BE_MP3_MODE_MONO) ? 1 : 2;
    EXPECT_EQ(decoded.channels, channels);
    if (preset.keepsRate) {
        EXPECT_EQ(decoded.sampleRate, kRate);
    } else {
        EXPECT_LT(decoded.sampleRate, kRate);
    }
    // A block is the input frames that make one output frame (1152 or 576 output frames).
    const long frameSize = decoded.sampleRate >= 32000 ? 1152 : 576;
    // Adding half the divisor rounds the division to the nearest integer. At 24000 Hz output, 576
    // * 44100 / 24000 = 1058.4 gives 1058; at 32000 Hz, 1152 * 44100 / 32000 = 1587.6 gives 1588;
    // at an unchanged rate the result is 1152.
    EXPECT_EQ(run.samplesPerBlock,
              static_cast<std::uint32_t>((frameSize * kRate + decoded.sampleRate / 2)
                                         / decoded.sampleRate));
    EXPECT_NEAR(EstimateFrequency(decoded.pcm, decoded.channels, 0, decoded.sampleRate), kTone,
                5.0);

    const Mp3Layout layout = ScanMp3(ReadFileBytes(path));
    ASSERT_NE(layout.TagFrame(), nullptr);
    // `value_or(0)` turns a missing frame count into a mismatch, because a stream that has decoded
    // contains frames.
    EXPECT_EQ(layout.TagFrame()->tag->frames.value_or(0), decoded.frames);
    const auto audio = layout.AudioFrames();
    ASSERT_FALSE(audio.empty());
    EXPECT_EQ(audio.front().header.sampleRate, decoded.sampleRate);
    // The mode can be compared only where neither a named preset replaces it nor a mono preset
    // overrides it.
    if (preset.keepsFields && !preset.mono) {
        EXPECT_EQ(audio.front().header.mode, mode);
    }
    // An ABR preset turns the record's CBR into a stream of varying bitrate.
    if (preset.abrKbps != 0) {
        EXPECT_TRUE(layout.TagFrame()->tag->vbr);
    }
    // `LQP_CBR` has to stay at the record's default 128 kbps throughout, although an ABR target is
    // set in the same record.
    if (preset.preset == LQP_CBR) {
        for (const Frame& frame : audio)
            ASSERT_EQ(frame.header.bitrateKbps, 128);
    }
}

// Case names: the preset's and the mode's constant, e.g. "CD_joint_stereo".
std::string PresetName(std::int32_t preset)
{
    // GoogleTest rejects a suite with duplicate case names, so these texts must differ from one
    // another; note the pair "voice" and "voice_quality".
    switch (preset) {
    case LQP_NOPRESET: return "no_preset";
    case LQP_NORMAL_QUALITY: return "normal_quality";
    case LQP_LOW_QUALITY: return "low_quality";
    case LQP_HIGH_QUALITY: return "high_quality";
    case LQP_VOICE_QUALITY: return "voice_quality";
    case LQP_R3MIX: return "r3mix";
    case LQP_VERYHIGH_QUALITY: return "very_high_quality";
    case LQP_STANDARD: return "standard";
    case LQP_FAST_STANDARD: return "fast_standard";
    case LQP_EXTREME: return "extreme";
    case LQP_FAST_EXTREME: return "fast_extreme";
    case LQP_INSANE: return "insane";
    case LQP_ABR: return "ABR";
    case LQP_CBR: return "CBR";
    case LQP_MEDIUM: return "medium";
    case LQP_FAST_MEDIUM: return "fast_medium";
    case LQP_PHONE: return "phone";
    case LQP_SW: return "SW";
    case LQP_AM: return "AM";
    case LQP_FM: return "FM";
    case LQP_VOICE: return "voice";
    case LQP_RADIO: return "radio";
    case LQP_TAPE: return "tape";
    case LQP_HIFI: return "hifi";
    case LQP_CD: return "CD";
    case LQP_STUDIO: return "studio";
    // Keeps the names distinct for a preset that is added to the table before it gets a text here.
    default: return "preset_" + std::to_string(preset);
    }
}

// Supplies the second half of the case name after `PresetName`; the texts must stay distinct for
// the same reason.
std::string ModeName(std::int32_t mode)
{
    switch (mode) {
    case BE_MP3_MODE_STEREO: return "stereo";
    case BE_MP3_MODE_JSTEREO: return "joint_stereo";
    case BE_MP3_MODE_DUALCHANNEL: return "dual_channel";
    case BE_MP3_MODE_MONO: return "mono";
    default: return "mode_" + std::to_string(mode);
    }
}

// `Combine` yields the tuple that the test unpacks, so the preset has to come first and the mode
// second, here and in the name function.
INSTANTIATE_TEST_SUITE_P(
    All, PresetAndMode,
    testing::Combine(testing::ValuesIn(kPresetCases),
                     testing::Values(BE_MP3_MODE_STEREO, BE_MP3_MODE_JSTEREO,
                                     BE_MP3_MODE_DUALCHANNEL, BE_MP3_MODE_MONO)),
    [](const auto& tp) {
        return PresetName(std::get<0>(tp.param).preset) + "_" + ModeName(std::get<1>(tp.param));
    });

// ---- Header bits ------------------------------------------------------------------------------

struct HeaderBitsCase {
    const char* name;
    bool crc;
    bool original;
    bool copyright;
    bool privateBit;
};

void PrintTo(const HeaderBitsCase& c, std::ostream* os) { *os << c.name; }

class HeaderBits : public testing::TestWithParam<HeaderBitsCase> {};

// Sets the four flags in the record and expects them back in the header of each audio frame, both
// when on and when off. The "original" and "crc" cases set one flag alone, which would show two
// flags being swapped.
TEST_P(HeaderBits, ShowInEveryFrame)
{
    const HeaderBitsCase& bits = GetParam();
    BE_CONFIG config = DefaultConfig();
    // Any non-zero value is true.
    config.format.LHV1.bCRC = bits.crc ? 7 : 0;
    // The true values differ on purpose across the flags (7, -1 and 1): a library that compared
    // with 1 instead of testing for non-zero would lose the first two.
    config.format.LHV1.bOriginal = bits.original ? -1 : 0;
    config.format.LHV1.bCopyright = bits.copyright ? 1 : 0;
    config.format.LHV1.bPrivate = bits.privateBit ? 1 : 0;
    const std::string path = TempPath(std::string("bits-") + bits.name + ".mp3");

    ASSERT_EQ(EncodeToFile(config, Tone(config, 1.0), path).init, BE_ERR_SUCCESSFUL);
    const auto audio = ScanMp3(ReadFileBytes(path)).AudioFrames();
    // One second is 38 whole blocks of 1152 at 44100 Hz, so more than 30 frames must exist.
    // Without this check an empty list would let the loop below pass without testing anything.
    ASSERT_GT(audio.size(), 30u);
    for (const Frame& frame : audio) {
        ASSERT_EQ(frame.header.crc, bits.crc);
        ASSERT_EQ(frame.header.original, bits.original);
        ASSERT_EQ(frame.header.copyright, bits.copyright);
        ASSERT_EQ(frame.header.privateBit, bits.privateBit);
    }
    // A CRC adds two bytes after the frame header, so decoding also shows that the protected
    // frames are still laid out correctly.
    EXPECT_TRUE(DecodeMp3(path).ok);
}

INSTANTIATE_TEST_SUITE_P(Flags, HeaderBits,
                         testing::Values(HeaderBitsCase {"none", false, false, false, false},
                                         HeaderBitsCase {"crc", true, false, false, false},
                                         HeaderBitsCase {"original", false, true, false, false},
                                         HeaderBitsCase {"all", true, true, true, true}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// ---- VBR --------------------------------------------------------------------------------------

struct VbrCase {
    const char* name;
    std::int32_t method;
    // Goes to `nVBRQuality`, which runs from 0 to 9; `vbr_quality_10` shows the next value being
    // refused.
    std::int32_t quality;
    // Stored in `dwBitrate`, which acts as the lower bound once VBR is on instead of as the
    // constant bitrate.
    std::uint32_t minKbps;
    std::uint32_t maxKbps;
    // In bits per second where the two bounds are in kbps: 160000 is a target of 160 kbps, between
    // the "abr" case's 64 and 320. The other methods leave it at 0.
    std::uint32_t abrBps;
};

void PrintTo(const VbrCase& c, std::ostream* os) { *os << c.name; }

class Vbr : public testing::TestWithParam<VbrCase> {};

// Records a signal of tone, noise and silence and checks that the frames stay within the two
// bounds yet do not all share one bitrate. Both halves matter: a constant stream would satisfy the
// bounds alone.
TEST_P(Vbr, GivesAXingStreamWithinItsBounds)
{
    const VbrCase& vbr = GetParam();
    BE_CONFIG config = DefaultConfig();
    config.format.LHV1.bEnableVBR = 1;
    config.format.LHV1.nVbrMethod = vbr.method;
    config.format.LHV1.nVBRQuality = vbr.quality;
    config.format.LHV1.dwBitrate = vbr.minKbps;
    config.format.LHV1.dwMaxBitrate = vbr.maxKbps;
    config.format.LHV1.dwVbrAbr_bps = vbr.abrBps;
    const std::string path = TempPath(std::string("vbr-") + vbr.name + ".mp3");

    const EncodeRun run = EncodeToFile(config, VaryingSignal(4.0), path);
    ASSERT_EQ(run.init, BE_ERR_SUCCESSFUL);
    ASSERT_EQ(run.writeVbrHeader, BE_ERR_SUCCESSFUL);
    const Mp3Layout layout = ScanMp3(ReadFileBytes(path));
    ASSERT_NE(layout.TagFrame(), nullptr);
    EXPECT_TRUE(layout.TagFrame()->tag->vbr) << "a VBR stream carries a Xing tag";

    std::set<int> bitrates;
    // Only audio frames are held to the bounds; the tag frame is looked at separately and its
    // bitrate is not part of the comparison.
    for (const Frame& frame : layout.AudioFrames()) {
        bitrates.insert(frame.header.bitrateKbps);
        EXPECT_GE(frame.header.bitrateKbps, static_cast<int>(vbr.minKbps));
        EXPECT_LE(frame.header.bitrateKbps, static_cast<int>(vbr.maxKbps));
    }
    // The set keeps one entry for each distinct bitrate, so a size above 1 means that at least two
    // different bitrates occurred.
    EXPECT_GT(bitrates.size(), 1u) << "the bitrate varies with the signal";
    const Decoded decoded = DecodeMp3(path);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(layout.TagFrame()->tag->frames.value_or(0), decoded.frames);
}

INSTANTIATE_TEST_SUITE_P(Methods, Vbr,
                         testing::Values(VbrCase {"quality0", VBR_METHOD_DEFAULT, 0, 128, 320, 0},
                                         VbrCase {"old", VBR_METHOD_OLD, 4, 96, 256, 0},
                                         VbrCase {"abr", VBR_METHOD_ABR, 5, 64, 320, 160000}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// ---- nQuality ---------------------------------------------------------------------------------

struct QualityCase {
    const char* name;
    // The low byte is the quality and the high byte must be its bitwise complement for the setting
    // to count. 0xF609 holds 9 with 0xF6 = ~0x09, and 0xFF00 holds 0 with 0xFF; in 0x0009 and
    // 0x1200 the high byte does not match.
    std::uint16_t nQuality;
    // True when the check byte matches, in which case the output has to differ from the default
    // record's.
    bool applies;
};

void PrintTo(const QualityCase& c, std::ostream* os) { *os << c.name; }

class Quality : public testing::TestWithParam<QualityCase> {};

// Detects whether the quality took effect by comparing bytes: the same signal is encoded with the
// default record and with the changed one, and an ignored setting must give an identical file.
TEST_P(Quality, CountsOnlyWithItsCheckByte)
{
    BE_CONFIG reference = DefaultConfig();
    const auto pcm = VaryingSignal(1.0);
    // `{{}, false}` means no prefix and no call to write the VBR header, so the files hold just
    // what the stream handed out.
    ASSERT_EQ(EncodeToFile(reference, pcm, TempPath("quality-reference.mp3"), {{}, false}).init,
              BE_ERR_SUCCESSFUL);
    // Copying the reference leaves `nQuality` as the only difference between the two records, so
    // any change in the output comes from it.
    BE_CONFIG config = reference;
    config.format.LHV1.nQuality = GetParam().nQuality;
    const std::string path = TempPath(std::string("quality-") + GetParam().name + ".mp3");
    ASSERT_EQ(EncodeToFile(config, pcm, path, {{}, false}).init, BE_ERR_SUCCESSFUL);

    const bool same = ReadFileBytes(path) == ReadFileBytes(TempPath("quality-reference.mp3"));
    EXPECT_EQ(same, !GetParam().applies);
    EXPECT_TRUE(DecodeMp3(path).ok);
}

INSTANTIATE_TEST_SUITE_P(Values, Quality,
                         testing::Values(QualityCase {"q9_checked", 0xF609, true},
                                         QualityCase {"q0_checked", 0xFF00, true},
                                         QualityCase {"q9_unchecked", 0x0009, false},
                                         QualityCase {"q0_bad_check", 0x1200, false}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// ---- Resampling -------------------------------------------------------------------------------

struct ResampleCase {
    const char* name;
    std::uint32_t inRate;
    std::uint32_t resampleRate;   // 0: libmp3lame chooses
    // The rate expected in the frame headers. It is listed separately from the requested one
    // because 0 leaves the choice to libmp3lame.
    long outRate;
    int version;
    // The frame size is 1152 output samples for version 10 and 576 for 20 and 25, scaled by input
    // rate over output rate: 576 * 44100 / 8000 = 3175.2 gives 3175, and 576 * 48000 / 16000 gives
    // exactly 1728.
    std::uint32_t samplesPerBlock;   // input frames that make one output frame, to the nearest
};

void PrintTo(const ResampleCase& c, std::ostream* os) { *os << c.name; }

class Resample : public testing::TestWithParam<ResampleCase> {};

// Checks that the block size reported by init follows the resampling ratio, and that the encoder
// then delivers about one frame for each block instead of bunching its output.
TEST_P(Resample, SetsTheOutputRateAndABlockOfOneFrame)
{
    const ResampleCase& resample = GetParam();
    BE_CONFIG config = DefaultConfig();
    config.format.LHV1.dwSampleRate = resample.inRate;
    config.format.LHV1.dwReSampleRate = resample.resampleRate;
    // One bitrate has to suit all the output rates. 64 kbps is what an 8000 Hz stream is held to
    // (see `cbr128_at_8000`), so it passes unchanged there and at the higher rates.
    config.format.LHV1.dwBitrate = 64;
    const std::string path = TempPath(std::string("resample-") + resample.name + ".mp3");

    const EncodeRun run = EncodeToFile(config, Tone(config, 2.0), path);
    ASSERT_EQ(run.init, BE_ERR_SUCCESSFUL);
    EXPECT_EQ(run.samplesPerBlock, resample.samplesPerBlock);
    // Past the encoder's lead-in every block yields a frame; a block of output frames instead of
    // input frames yields one only every few blocks.
    ASSERT_GT(run.blockBytes.size(), 8u);
    // The first four blocks may be empty while the encoder fills its delay. The size check above
    // keeps `begin() + 4` within the vector. With blocks of 576 input frames at 44100 to 16000 Hz,
    // only about 209 output frames would arrive per block, so roughly two blocks in three would be
    // empty.
    const auto emptyBlocks = std::count(run.blockBytes.begin() + 4, run.blockBytes.end(), 0u);
    EXPECT_EQ(emptyBlocks, 0) << "of " << run.blockBytes.size() << " blocks";

    const auto audio = ScanMp3(ReadFileBytes(path)).AudioFrames();
    ASSERT_FALSE(audio.empty());
    const std::size_t frameBytes = audio.front().header.length;
    // A block size rounded up, such as 1588 for 1587.6, feeds slightly more than one frame, so a
    // block may now and then complete two. The extra byte allows for padding, which can make
    // frames one byte longer than the first.
    for (std::size_t i = 4; i < run.blockBytes.size(); ++i)
        ASSERT_LE(run.blockBytes[i], 2 * frameBytes + 1) << "block " << i;
    for (const Frame& frame : audio) {
        ASSERT_EQ(frame.header.version, resample.version);
        ASSERT_EQ(frame.header.sampleRate, resample.outRate);
        ASSERT_EQ(frame.header.bitrateKbps, 64);
    }
    const Decoded decoded = DecodeMp3(path);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.sampleRate, resample.outRate);
    EXPECT_NEAR(EstimateFrequency(decoded.pcm, decoded.channels, 0, decoded.sampleRate), kTone,
                5.0);
    // The expected length is counted at the output rate: 2 seconds at 8000 Hz are 16000 sample
    // frames. The tolerance is one frame of this stream plus the codec delay.
    EXPECT_NEAR(static_cast<double>(decoded.SampleFrames()),
                2.0 * static_cast<double>(resample.outRate),
                static_cast<double>(audio.front().header.samplesPerFrame + kCodecDelay));
}

// The cases cover the three MPEG versions and three input rates. In "44100_auto" the record names
// no output rate, and libmp3lame goes down to 24000 Hz to suit 64 kbps.
INSTANTIATE_TEST_SUITE_P(Rates, Resample,
                         testing::Values(ResampleCase {"44100_to_16000", 44100, 16000, 16000, 20, 1588},
                                         ResampleCase {"44100_to_8000", 44100, 8000, 8000, 25, 3175},
                                         ResampleCase {"44100_to_32000", 44100, 32000, 32000, 10, 1588},
                                         ResampleCase {"44100_auto", 44100, 0, 24000, 20, 1058},
                                         ResampleCase {"48000_to_16000", 48000, 16000, 16000, 20, 1728},
                                         ResampleCase {"32000_to_8000", 32000, 8000, 8000, 25, 2304}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// ---- Settings libmp3lame adjusts --------------------------------------------------------------

struct AdjustedCase {
    const char* name;
    // With 0 libmp3lame chooses the output rate, and the test then leaves the decoded rate
    // unchecked.
    std::uint32_t resampleRate;
    bool vbr;
    // The constant bitrate when `vbr` is false, otherwise the lower bound, which some cases
    // deliberately place above `maxBitrate`.
    std::uint32_t bitrate;
    std::uint32_t maxBitrate;
    int frameKbpsAtMost;   // every audio frame
    // Equal to the upper limit in the CBR cases, which pins the bitrate to one value. The VBR
    // cases use 8, the lowest Layer III bitrate in MPEG-2 and 2.5, so that only the upper limit
    // constrains them.
    int frameKbpsAtLeast;
};

void PrintTo(const AdjustedCase& c, std::ostream* os) { *os << c.name; }

const AdjustedCase kAdjusted[] = {
    // CBR above what the output rate's MPEG version carries: libmp3lame's nearest lower bitrate.
    {"cbr128_at_8000", 8000, false, 128, 320, 64, 64},
    {"cbr320_at_8000", 8000, false, 320, 320, 64, 64},
    {"cbr192_at_16000", 16000, false, 192, 320, 160, 160},
    {"cbr320_at_16000", 16000, false, 320, 320, 160, 160},
    // VBR with the Bitrate above the Max bitrate: the maximum bounds every frame (libmp3lame
    // given such a pair writes frames above both).
    {"vbr256_max128", 0, true, 256, 128, 128, 8},
    {"vbr256_max224", 0, true, 256, 224, 224, 8},
    {"vbr320_max32", 0, true, 320, 32, 32, 8},
    {"vbr320_max320_at_8000", 8000, true, 320, 320, 64, 8},
};

class Adjusted : public testing::TestWithParam<AdjustedCase> {};

// These records ask for bitrates that cannot be used as given, yet init must accept them. The test
// checks that the frames carry the adjusted bitrate and that the recording keeps its full length.
TEST_P(Adjusted, RecordsWithTheBitrateLibmp3lameChose)
{
    const AdjustedCase& adjusted = GetParam();
    BE_CONFIG config = DefaultConfig();
    auto& lhv1 = config.format.LHV1;
    lhv1.dwReSampleRate = adjusted.resampleRate;
    // The bool converts to 1 or 0; in the CBR cases the quality set next has no VBR stream to act
    // on.
    lhv1.bEnableVBR = adjusted.vbr;
    lhv1.nVBRQuality = 9;
    lhv1.dwBitrate = adjusted.bitrate;
    lhv1.dwMaxBitrate = adjusted.maxBitrate;
    const std::string path = TempPath(std::string("adjusted-") + adjusted.name + ".mp3");

    const EncodeRun run = EncodeToFile(config, VaryingSignal(3.0), path);
    ASSERT_EQ(run.init, BE_ERR_SUCCESSFUL);
    const auto audio = ScanMp3(ReadFileBytes(path)).AudioFrames();
    ASSERT_FALSE(audio.empty());
    for (const Frame& frame : audio) {
        // The frame's offset in the message locates the offending frame in the written file.
        ASSERT_LE(frame.header.bitrateKbps, adjusted.frameKbpsAtMost) << "at " << frame.offset;
        ASSERT_GE(frame.header.bitrateKbps, adjusted.frameKbpsAtLeast) << "at " << frame.offset;
    }
    const Decoded decoded = DecodeMp3(path);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    if (adjusted.resampleRate != 0) {
        EXPECT_EQ(decoded.sampleRate, static_cast<long>(adjusted.resampleRate));
    }
    // Uses the decoded rate because the record may not name one. For 3 seconds at 8000 Hz about
    // 24000 sample frames are expected.
    EXPECT_NEAR(static_cast<double>(decoded.SampleFrames()),
                3.0 * static_cast<double>(decoded.sampleRate),
                static_cast<double>(audio.front().header.samplesPerFrame + kCodecDelay));
}

INSTANTIATE_TEST_SUITE_P(Settings, Adjusted, testing::ValuesIn(kAdjusted),
                         [](const auto& tp) { return std::string(tp.param.name); });

// ---- The VBR header ---------------------------------------------------------------------------

TEST(VbrHeader, OffLeavesNoTagFrameAndTheFileUnchanged)
{
    // A tagged stream closed first must not lend its tag to the next file.
    BE_CONFIG tagged = DefaultConfig();
    const std::string taggedPath = TempPath("tagged.mp3");
    // Closes a tagged stream without writing its header, so its final tag is still waiting when
    // the next stream opens.
    ASSERT_EQ(EncodeToFile(tagged, Tone(tagged, 1.0), taggedPath, {{}, false}).init,
              BE_ERR_SUCCESSFUL);

    BE_CONFIG config = DefaultConfig();
    config.format.LHV1.bWriteVBRHeader = 0;
    const std::string path = TempPath("untagged.mp3");
    const EncodeRun run = EncodeToFile(config, Tone(config, 1.0), path, {{}, false});
    ASSERT_EQ(run.init, BE_ERR_SUCCESSFUL);
    // Taken before the header call, so the comparison below shows whether a refused call touched
    // the file.
    const auto before = ReadFileBytes(path);

    // The latest stream has no tag to write, so the call must fail. Success would mean that the
    // earlier stream's tag had been put into this file.
    EXPECT_NE(LameEncApi::Get().writeVbrHeader(path.c_str()), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(ReadFileBytes(path), before);
    const Mp3Layout layout = ScanMp3(before);
    EXPECT_EQ(layout.TagFrame(), nullptr);
    EXPECT_EQ(layout.trailingBytes, 0u);
    const Decoded decoded = DecodeMp3(path);
    ASSERT_TRUE(decoded.ok);
    // With no tag frame present, every scanned frame is audio and the decoder's count must equal
    // the full list.
    EXPECT_EQ(decoded.frames, layout.frames.size());
}

// The first bytes a tagged stream hands on are its tag frame and its first audio frame, the tag
// already true of them: a file cut short there plays as what it holds, gapless. The final tag
// then takes the frame's place.
TEST(VbrHeader, FirstOutputCarriesTheTagAsItStandsThenTheFinalTagReplacesIt)
{
    struct Case {
        const char* name;
        bool vbr;
        bool crc;
    };
    // The first case covers the Info tag of a CBR stream, the second the Xing tag of a VBR stream
    // whose frames also carry a CRC.
    for (const Case c : {Case{"cbr", false, false}, Case{"vbr-crc", true, true}}) {
        SCOPED_TRACE(c.name);
        BE_CONFIG config = DefaultConfig();
        config.format.LHV1.bEnableVBR = c.vbr;
        config.format.LHV1.bCRC = c.crc;
        const std::string path = TempPath(std::string("first-") + c.name + ".mp3");
        // The header call is left out so that the file still holds the provisional tag; the test
        // makes that call itself further down.
        const EncodeRun run = EncodeToFile(config, Tone(config, 1.0), path, {{}, false});
        ASSERT_EQ(run.init, BE_ERR_SUCCESSFUL);
        // Blocks before this one returned no bytes, so its output starts at offset 0 of the file.
        const auto firstBlock = std::find_if(run.blockBytes.begin(), run.blockBytes.end(),
                                             [](std::uint32_t n) { return n != 0; });
        ASSERT_NE(firstBlock, run.blockBytes.end());
        auto bytes = ReadFileBytes(path);
        // Cuts the file after the first output, as if recording had stopped there.
        const std::vector<std::uint8_t> first(bytes.begin(), bytes.begin() + *firstBlock);
        const Mp3Layout layout = ScanMp3(first);
        EXPECT_EQ(layout.trailingBytes, 0u);
        ASSERT_NE(layout.TagFrame(), nullptr);
        const VbrTag& tag = *layout.TagFrame()->tag;
        EXPECT_EQ(tag.vbr, c.vbr);
        ASSERT_GE(layout.AudioFrames().size(), 1u);
        // An empty optional compares unequal to a number, so a tag without the count fails here
        // too. The same holds for the byte count below.
        EXPECT_EQ(tag.frames, layout.AudioFrames().size());
        EXPECT_EQ(tag.bytes, first.size());
        ASSERT_TRUE(tag.lame.has_value());
        // Early on, the tag can state the encoder's delay of 576 samples but no end padding,
        // because the end of the stream is not known yet.
        EXPECT_EQ(tag.lame->delay, 576);
        EXPECT_EQ(tag.lame->padding, 0);
        EXPECT_TRUE(tag.lame->tagCrcOk);
        // Matters for the case with CRC on: a tag filled in after its frame's checksum was
        // computed would be counted here.
        EXPECT_EQ(layout.badCrcFrames, 0u);

        EXPECT_EQ(LameEncApi::Get().writeVbrHeader(path.c_str()), BE_ERR_SUCCESSFUL);
        // The contents are read again because the header call changed the file on disk, not the
        // copy in memory.
        bytes = ReadFileBytes(path);
        const Mp3Layout whole = ScanMp3(bytes);
        ASSERT_NE(whole.TagFrame(), nullptr);
        EXPECT_EQ(whole.TagFrame()->tag->frames, whole.AudioFrames().size());
        ASSERT_TRUE(whole.TagFrame()->tag->lame.has_value());
        // The final tag knows where the audio ends, so the padding that was 0 before must now be
        // positive. This shows that the provisional tag really was replaced.
        EXPECT_GT(whole.TagFrame()->tag->lame->padding, 0);
        EXPECT_EQ(whole.badCrcFrames, 0u);
    }
}

// Where a tag does not fit a frame of the stream, libmp3lame writes none though the record asks
// for one: the library then hands on what libmp3lame gives at once, chunk by chunk as a stream
// without a VBR header does, and the file carries no tag frame.
TEST(VbrHeader, ThatLibmp3lameDropsHoldsNothingBack)
{
    struct Case {
        const char* name;
        std::int32_t mode;
        std::uint32_t bitrate;
        std::uint32_t resampleRate;
    };
    // Below 32000 Hz a Layer III frame takes 72 * bitrate / rate bytes: 72 * 32000 / 16000 = 144
    // for the first case and 72 * 8000 / 8000 = 72 for the second. Neither has room for the tag
    // libmp3lame writes.
    for (const Case c : {Case{"stereo-32k-at-16k", BE_MP3_MODE_JSTEREO, 32, 16000},
                         Case{"mono-8k-at-8k", BE_MP3_MODE_MONO, 8, 8000}}) {
        SCOPED_TRACE(c.name);
        BE_CONFIG config = DefaultConfig();
        config.format.LHV1.nMode = c.mode;
        config.format.LHV1.dwBitrate = c.bitrate;
        config.format.LHV1.dwReSampleRate = c.resampleRate;
        // Identical but for the header flag, so any difference in the output comes from the
        // request for a tag.
        BE_CONFIG untagged = config;
        untagged.format.LHV1.bWriteVBRHeader = 0;
        const auto pcm = Tone(config, 1.0);
        const std::string path = TempPath(std::string("dropped-") + c.name + ".mp3");
        const EncodeRun run = EncodeToFile(config, pcm, path);
        const EncodeRun plain =
            EncodeToFile(untagged, pcm, TempPath(std::string("plain-") + c.name + ".mp3"));
        ASSERT_EQ(run.init, BE_ERR_SUCCESSFUL);
        ASSERT_EQ(plain.init, BE_ERR_SUCCESSFUL);
        ASSERT_FALSE(run.blockBytes.empty());
        // Compares the sizes call by call, not just in total: output that was held back and
        // released later would give the same sum but a different sequence.
        EXPECT_EQ(run.blockBytes, plain.blockBytes) << "audio was held back";
        const auto bytes = ReadFileBytes(path);
        EXPECT_EQ(ScanMp3(bytes).TagFrame(), nullptr);
        // The first run also called for the VBR header once its file was closed, so an equal size
        // shows that this call added nothing.
        EXPECT_EQ(bytes.size(), plain.bytes);
        EXPECT_TRUE(DecodeMp3(path).ok);
    }
}

TEST(VbrHeader, IsWrittenAfterALeadingId3v2Tag)
{
    // ID3v2.3 header with a 20-byte body, syncsafe size.
    std::vector<std::uint8_t> id3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    // Fills the body up to 10 header bytes plus 20 body bytes = 30. The filler 0xAB cannot be
    // taken for the start of an MP3 frame, which begins with 0xFF.
    id3.resize(30, 0xAB);
    BE_CONFIG config = DefaultConfig();
    const std::string path = TempPath("id3.mp3");

    // The tag frame now starts at offset 30 instead of 0, so the library has to step over the
    // ID3v2 tag to find it.
    const EncodeRun run = EncodeToFile(config, Tone(config, 1.0), path, {id3, true});
    ASSERT_EQ(run.init, BE_ERR_SUCCESSFUL);
    EXPECT_EQ(run.writeVbrHeader, BE_ERR_SUCCESSFUL);
    const auto bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), id3.size() + run.bytes);
    // Shows that the header was not written over the start of the file, where a library that
    // ignored the ID3v2 tag would put it.
    EXPECT_TRUE(std::equal(id3.begin(), id3.end(), bytes.begin()));
    const Mp3Layout layout = ScanMp3(bytes);
    EXPECT_EQ(layout.id3v2Size, id3.size());
    ASSERT_NE(layout.TagFrame(), nullptr);
    EXPECT_EQ(layout.TagFrame()->tag->frames.value_or(0), layout.AudioFrames().size());
    // The byte count covers the MP3 stream alone; the 30 bytes of the ID3v2 tag are not part of
    // it.
    EXPECT_EQ(layout.TagFrame()->tag->bytes.value_or(0), run.bytes);
}

TEST(VbrHeader, RefusesAFileWithoutTheReservedFrame)
{
    BE_CONFIG config = DefaultConfig();
    const auto pcm = Tone(config, 1.0);
    struct Target {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Filled from a real recording, so that this target is valid MP3 and can be refused only
    // because its first frame is not a reserved one.
    std::vector<std::uint8_t> foreign;
    {
        // A file whose first frame is audio: an untagged stream's output.
        BE_CONFIG untagged = config;
        untagged.format.LHV1.bWriteVBRHeader = 0;
        const std::string untaggedPath = TempPath("foreign.mp3");
        ASSERT_EQ(EncodeToFile(untagged, pcm, untaggedPath, {{}, false}).init, BE_ERR_SUCCESSFUL);
        foreign = ReadFileBytes(untaggedPath);
    }
    // The last entry has 0x80 in its size field. The bytes of a syncsafe size keep their top bit
    // clear, so no length can be derived from it and the position of the first frame stays
    // unknown.
    const Target targets[] = {
        {"audio-first", foreign},
        {"text", std::vector<std::uint8_t>(5000, 'x')},
        {"empty", {}},
        {"bad-id3-size", {'I', 'D', '3', 3, 0, 0, 0x80, 0, 0, 0}},
    };
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        const std::string path = TempPath(std::string("target-") + target.name + ".mp3");
        // Written afresh through the test's own helper, so the later comparison starts from known
        // contents.
        ASSERT_TRUE(WriteFileBytes(path, target.bytes));
        // Keep a tag: encode a tagged stream without writing its header.
        ASSERT_EQ(EncodeToFile(config, pcm, TempPath("source.mp3"), {{}, false}).init,
                  BE_ERR_SUCCESSFUL);
        // The encode just before this leaves a tag waiting, so the refusal must come from the
        // target file and not from the lack of something to write.
        EXPECT_EQ(LameEncApi::Get().writeVbrHeader(path.c_str()), BE_ERR_INVALID_FORMAT);
        EXPECT_EQ(ReadFileBytes(path), target.bytes);
    }
    // Another tagged stream provides a waiting tag once more, so the failure below is due to the
    // path, which lies in a directory that was never created.
    ASSERT_EQ(EncodeToFile(config, pcm, TempPath("source.mp3"), {{}, false}).init,
              BE_ERR_SUCCESSFUL);
    EXPECT_EQ(LameEncApi::Get().writeVbrHeader(TempPath("missing/none.mp3").c_str()),
              BE_ERR_INVALID_FORMAT);
    // Only the failure is checked for a null path, not which error it gives.
    EXPECT_NE(LameEncApi::Get().writeVbrHeader(nullptr), BE_ERR_SUCCESSFUL);
}

// ---- Configurations libmp3lame cannot take ----------------------------------------------------

struct BadConfigCase {
    const char* name;
    // Spoils one aspect of a default record. The lambdas in the table capture nothing, so they
    // convert to this plain function pointer.
    void (*change)(BE_CONFIG&);
    // The two codes divide the table: `BE_ERR_INVALID_FORMAT` when the record's kind, size or
    // version is wrong, `BE_ERR_INVALID_FORMAT_PARAMETERS` when a setting inside a well-formed
    // record cannot be used.
    BE_ERR expected;
};

void PrintTo(const BadConfigCase& c, std::ostream* os) { *os << c.name; }

// Entries aimed at a VBR field also switch VBR on, so that the spoiled field takes part in the
// configuration.
const BadConfigCase kBadConfigs[] = {
    {"dwConfig_mp3", [](BE_CONFIG& c) { c.dwConfig = 0; }, BE_ERR_INVALID_FORMAT},
    {"struct_size", [](BE_CONFIG& c) { c.format.LHV1.dwStructSize = 100; }, BE_ERR_INVALID_FORMAT},
    {"struct_version", [](BE_CONFIG& c) { c.format.LHV1.dwStructVersion = 0; },
     BE_ERR_INVALID_FORMAT},
    {"input_rate_12345", [](BE_CONFIG& c) { c.format.LHV1.dwSampleRate = 12345; },
     BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"input_rate_0", [](BE_CONFIG& c) { c.format.LHV1.dwSampleRate = 0; },
     BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"resample_12345", [](BE_CONFIG& c) { c.format.LHV1.dwReSampleRate = 12345; },
     BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"bitrate_1000", [](BE_CONFIG& c) { c.format.LHV1.dwBitrate = 1000; },
     BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"bitrate_0", [](BE_CONFIG& c) { c.format.LHV1.dwBitrate = 0; },
     BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"mode_7", [](BE_CONFIG& c) { c.format.LHV1.nMode = 7; }, BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"preset_42", [](BE_CONFIG& c) { c.format.LHV1.nPreset = 42; },
     BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"emphasis_9", [](BE_CONFIG& c) { c.format.LHV1.dwEmphasis = 9; },
     BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"vbr_quality_10",
     [](BE_CONFIG& c) {
         c.format.LHV1.bEnableVBR = 1;
         c.format.LHV1.nVBRQuality = 10;
     },
     BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"vbr_max_bitrate_100",
     [](BE_CONFIG& c) {
         c.format.LHV1.bEnableVBR = 1;
         // 100 lies between the Layer III bitrates 96 and 112 and is not one itself; the expected
         // result is a refusal, not rounding.
         c.format.LHV1.dwMaxBitrate = 100;
     },
     BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"vbr_method_9",
     [](BE_CONFIG& c) {
         c.format.LHV1.bEnableVBR = 1;
         c.format.LHV1.nVbrMethod = 9;
     },
     BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"abr_without_bitrate",
     [](BE_CONFIG& c) {
         c.format.LHV1.bEnableVBR = 1;
         c.format.LHV1.nVbrMethod = VBR_METHOD_ABR;
         // With no target an ABR stream has nothing to aim at, so the library must refuse it
         // instead of choosing a bitrate.
         c.format.LHV1.dwVbrAbr_bps = 0;
     },
     BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"preset_abr_without_bitrate", [](BE_CONFIG& c) { c.format.LHV1.nPreset = LQP_ABR; },
     BE_ERR_INVALID_FORMAT_PARAMETERS},
};

class BadConfig : public testing::TestWithParam<BadConfigCase> {};

// Checks that a refused init leaves nothing behind: the handle is cleared, and the other calls
// made with it report an invalid handle.
TEST_P(BadConfig, GivesAnErrorAndNoStream)
{
    BE_CONFIG config = DefaultConfig();
    GetParam().change(config);
    const LameEncApi& api = LameEncApi::Get();
    std::uint32_t samples = 99;
    std::uint32_t bufferSize = 99;
    // Starts as a non-zero value so that the check for 0 proves init cleared it, instead of
    // finding it untouched.
    HBE_STREAM stream = 12345;
    EXPECT_EQ(api.init(&config, &samples, &bufferSize, &stream), GetParam().expected);
    EXPECT_EQ(stream, 0u);

    std::vector<std::uint8_t> out(16000);
    std::uint32_t written = 77;
    // 2304 values are one block of 1152 stereo frames. Buffer and count are valid, which leaves
    // the handle as the only reason for the refusal.
    const std::vector<std::int16_t> pcm(2304);
    EXPECT_EQ(api.encode(stream, 2304, pcm.data(), out.data(), &written), BE_ERR_INVALID_HANDLE);
    // The count starts at 77, so 0 shows that a refused call still resets it. A caller that writes
    // that many bytes to its file then writes nothing.
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(api.deinit(stream, out.data(), &written), BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(api.close(stream), BE_ERR_INVALID_HANDLE);
}

INSTANTIATE_TEST_SUITE_P(Records, BadConfig, testing::ValuesIn(kBadConfigs),
                         [](const auto& tp) { return std::string(tp.param.name); });

// Passes null for one argument at a time with the others valid. Only the failure matters here, not
// the particular error.
TEST(BadConfig, NullArgumentsAreRefused)
{
    BE_CONFIG config = DefaultConfig();
    std::uint32_t samples = 0;
    std::uint32_t bufferSize = 0;
    HBE_STREAM stream = 0;
    const LameEncApi& api = LameEncApi::Get();
    EXPECT_NE(api.init(nullptr, &samples, &bufferSize, &stream), BE_ERR_SUCCESSFUL);
    EXPECT_NE(api.init(&config, nullptr, &bufferSize, &stream), BE_ERR_SUCCESSFUL);
    EXPECT_NE(api.init(&config, &samples, &bufferSize, nullptr), BE_ERR_SUCCESSFUL);
}

// ---- Handles and chunk sizes ------------------------------------------------------------------

class OpenStream : public testing::Test {
protected:
    // Opens one default stream for each test. A fatal failure here makes GoogleTest skip the test
    // body, so the bodies can rely on a live handle.
    void SetUp() override
    {
        config = DefaultConfig();
        ASSERT_EQ(api.init(&config, &samples, &bufferSize, &stream), BE_ERR_SUCCESSFUL);
        // The buffer has the size init asked for, and the 0xEE fill makes stray writes by a
        // refused call visible.
        out.assign(bufferSize, 0xEE);
    }
    // Runs after a failed `SetUp` too, where the handle may still be 0. A stream that was only
    // deinitialised still needs this close.
    void TearDown() override
    {
        if (stream)
            api.close(stream);
    }

    const LameEncApi& api = LameEncApi::Get();
    BE_CONFIG config {};
    // Counted in sample frames, while encode counts single values: a full stereo block is
    // therefore `2 * samples`.
    std::uint32_t samples = 0;
    std::uint32_t bufferSize = 0;
    HBE_STREAM stream = 0;
    std::vector<std::uint8_t> out;
};

TEST_F(OpenStream, ClosedAndForgedHandlesAreInvalid)
{
    // Keeps the first handle, because the next init overwrites `stream`. `TearDown` then closes
    // the second stream.
    const HBE_STREAM closed = stream;
    ASSERT_EQ(api.close(closed), BE_ERR_SUCCESSFUL);
    // The slot is reused by the next stream; the old handle must not reach it.
    ASSERT_EQ(api.init(&config, &samples, &bufferSize, &stream), BE_ERR_SUCCESSFUL);
    // If handles were plain slot numbers, the new stream could get the old number and a late call
    // by the previous owner would act on it.
    ASSERT_NE(stream, closed);

    const std::vector<std::int16_t> pcm(2 * samples);
    // Besides the closed handle, this tries 0, all bits set, the live handle with one bit flipped
    // and its numeric neighbour, which come close to a valid value without being one.
    for (const HBE_STREAM bad : {closed, HBE_STREAM {0}, HBE_STREAM {0xFFFFFFFF}, stream ^ 0x100u,
                                 stream + 1}) {
        SCOPED_TRACE(bad);
        std::uint32_t written = 5;
        EXPECT_EQ(api.encode(bad, 2 * samples, pcm.data(), out.data(), &written),
                  BE_ERR_INVALID_HANDLE);
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(api.deinit(bad, out.data(), &written), BE_ERR_INVALID_HANDLE);
        EXPECT_EQ(api.close(bad), BE_ERR_INVALID_HANDLE);
    }
    // The live stream must still encode, which shows that none of the refused deinit and close
    // calls reached it.
    std::uint32_t written = 0;
    EXPECT_EQ(api.encode(stream, 2 * samples, pcm.data(), out.data(), &written),
              BE_ERR_SUCCESSFUL);
}

TEST_F(OpenStream, ChunksLargerThanABlockOrSplitFramesAreRefused)
{
    // Holds 8 * samples values, as many as the largest chunk below, so even a library that wrongly
    // accepted that chunk would read within the buffer.
    const auto pcm = MakeTone(kTone, kRate, 2, 4 * samples);
    const std::vector<std::uint8_t> untouched = out;
    struct Chunk {
        std::uint32_t count;
        BE_ERR expected;
    };
    // With 1152 frames a block is 2304 values. 2306 and 9216 are too many, and 2303 fits but ends
    // halfway through a stereo frame, hence its different error.
    for (const Chunk chunk : {Chunk {2 * samples + 2, BE_ERR_BUFFER_TOO_SMALL},
                              Chunk {8 * samples, BE_ERR_BUFFER_TOO_SMALL},
                              Chunk {2 * samples - 1, BE_ERR_INVALID_FORMAT_PARAMETERS}}) {
        SCOPED_TRACE(chunk.count);
        std::uint32_t written = 5;
        EXPECT_EQ(api.encode(stream, chunk.count, pcm.data(), out.data(), &written),
                  chunk.expected);
        EXPECT_EQ(written, 0u);
        // The whole buffer still equals its fill, so the chunk was refused before any output was
        // written.
        EXPECT_EQ(out, untouched);
    }
    std::uint32_t written = 0;
    // An empty chunk is valid even with a null input pointer, and yields no bytes.
    EXPECT_EQ(api.encode(stream, 0, nullptr, out.data(), &written), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(written, 0u);
    // A full block still goes through, so the refusals did not damage the stream.
    EXPECT_EQ(api.encode(stream, 2 * samples, pcm.data(), out.data(), &written), BE_ERR_SUCCESSFUL);
}

// Deinit flushes the encoder and ends the stream, though the handle stays open until close. After
// it both encode and a second deinit must fail and report zero bytes, so a caller cannot append
// data behind the flushed end.
TEST_F(OpenStream, NothingIsEncodedAfterDeinit)
{
    std::uint32_t written = 0;
    ASSERT_EQ(api.deinit(stream, out.data(), &written), BE_ERR_SUCCESSFUL);
    const std::vector<std::int16_t> pcm(2 * samples);
    EXPECT_NE(api.encode(stream, 2 * samples, pcm.data(), out.data(), &written), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(written, 0u);
    EXPECT_NE(api.deinit(stream, out.data(), &written), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(written, 0u);
}

TEST(Handles, RunOutAndComeBack)
{
    const LameEncApi& api = LameEncApi::Get();
    BE_CONFIG config = DefaultConfig();
    std::uint32_t samples = 0;
    std::uint32_t bufferSize = 0;
    std::vector<HBE_STREAM> streams;
    HBE_STREAM stream = 0;
    // The limit of 1000 ends the loop if the library never runs out; the assertion after it then
    // reports that case.
    while (streams.size() < 1000
           && api.init(&config, &samples, &bufferSize, &stream) == BE_ERR_SUCCESSFUL)
        streams.push_back(stream);
    ASSERT_LT(streams.size(), 1000u) << "handles never run out";
    ASSERT_GE(streams.size(), 2u);
    // Tries once more to learn the reason: the loop stops at any error, and only this one means
    // that the handles are used up.
    EXPECT_EQ(api.init(&config, &samples, &bufferSize, &stream), BE_ERR_NO_MORE_HANDLES);
    EXPECT_EQ(stream, 0u);
    // A set drops duplicates, so an equal size means that no two open streams share a handle.
    EXPECT_EQ(std::set<HBE_STREAM>(streams.begin(), streams.end()).size(), streams.size());

    // Closing a single stream must be enough to make room for the next init.
    ASSERT_EQ(api.close(streams.back()), BE_ERR_SUCCESSFUL);
    streams.pop_back();
    ASSERT_EQ(api.init(&config, &samples, &bufferSize, &stream), BE_ERR_SUCCESSFUL);
    streams.push_back(stream);
    // The library is loaded once per process, so streams left open here would leave later tests
    // without handles.
    for (const HBE_STREAM open : streams)
        EXPECT_EQ(api.close(open), BE_ERR_SUCCESSFUL);
}

}
}
