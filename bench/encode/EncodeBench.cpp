// SPDX-License-Identifier: GPL-3.0-or-later
// CPU time of encoding through beEncodeChunk against libmp3lame called directly with the same
// settings (the encoder object's defaults), over the same PCM. Prints figures; asserts nothing.
// Equal MP3 byte counts on both sides show that the settings match. Beside them, libmp3lame with
// its ReplayGain analysis on, as the lame command line runs it by default, and the encoder's
// floor: libmp3lame's CPU per 20 s of audio.
//
// Usage: tapvox_encode_bench [minutes=10] [rounds=5] [PCM]
// PCM: raw 44.1 kHz 16-bit little-endian stereo, played over and over in place of the built-in
// stretch (bench/app's tone, say).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include <lame/lame.h>
#include <time.h>

#include "lame_enc/BeConfig.h"
#include "tests/lame_enc/LameEncApi.h"

namespace {

using tapvox::test::DefaultConfig;
using Api = tapvox::test::LameEncApi;

// Feeds the same PCM, block by block, to three encoders and compares the CPU time each one takes.
// Each round builds fresh encoders, hands them the blocks in short interleaved slices, times the
// final flush as well, and returns the sums and byte counts to main, which reduces the rounds to
// medians. The two side classes share the shape TimeSlice and TimeFinish rely on: Encode takes
// exactly one block, Finish comes once after the last block, and bytes adds up the output.
constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr std::size_t kBlockFrames = 1152;
// The PCM is one 30-second stretch played over and over.
constexpr std::size_t kStretchFrames = 30 * kRate;

// Counts only the calling thread's CPU time, so waiting and other processes stay out of the
// figures; so would work an encoder did on another thread.
double ThreadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Two tones, a slow sweep and a little noise: a load like music rather than silence.
std::vector<std::int16_t> MakeStretch()
{
    std::vector<std::int16_t> pcm(kStretchFrames * kChannels);
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < kStretchFrames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The phase is sweep * t, so the pitch heard rises twice as fast as this value: 200 Hz at
        // the start and about 6200 Hz at 30 s, and 1.5 times that on the right.
        const double sweep = 200.0 + 3000.0 * (t / 30.0);
        // Unsigned wrap-around is the generator's modulus, and the fixed seed gives the same PCM
        // on every run. The upper 24 bits scale to noise between -0.025 and 0.025, so a channel
        // peaks at 0.3 + 0.2 + 0.025 = 0.525 of full scale and the cast to 16 bits cannot
        // overflow.
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.05;
        const double left = 0.3 * std::sin(2 * std::numbers::pi * 440.0 * t)
            + 0.2 * std::sin(2 * std::numbers::pi * sweep * t) + noise;
        const double right = 0.3 * std::sin(2 * std::numbers::pi * 660.0 * t)
            + 0.2 * std::sin(2 * std::numbers::pi * sweep * 1.5 * t) - noise;
        pcm[2 * i] = static_cast<std::int16_t>(std::lround(left * 32767.0));
        pcm[2 * i + 1] = static_cast<std::int16_t>(std::lround(right * 32767.0));
    }
    return pcm;
}

// Raw 16-bit little-endian stereo PCM from a file, whole blocks of it.
std::vector<std::int16_t> ReadStretch(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    const std::size_t blockBytes = kBlockFrames * kChannels * sizeof(std::int16_t);
    // A file that cannot be opened reads as no bytes and ends here too. The check also keeps
    // TimeSlice from taking a remainder by zero blocks.
    if (bytes.size() < blockBytes)
        throw std::runtime_error(std::string("no block of PCM in ") + path);
    // Cuts off a partial last block: with 4608 bytes to a block, 10000 bytes hold 2 blocks, so
    // 9216 bytes or 4608 samples are kept.
    std::vector<std::int16_t> pcm(bytes.size() / blockBytes * blockBytes / sizeof(std::int16_t));
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * sizeof(std::int16_t));
    return pcm;
}

// One encoder of each kind, fed the same blocks; each side's CPU time is summed over short
// slices taken in turn, so drift in the machine's load falls on both sides alike.
class LibrarySide {
public:
    explicit LibrarySide(const Api& api)
        : m_api(api)
    {
        BE_CONFIG config = DefaultConfig();
        std::uint32_t samples = 0;
        std::uint32_t bufferSize = 0;
        // Another block size is refused because Encode hands over 1152 frames at a time, the same
        // as the direct side.
        if (api.init(&config, &samples, &bufferSize, &m_stream) != BE_ERR_SUCCESSFUL
            || samples != kBlockFrames)
            throw std::runtime_error("beInitStream failed");
        m_out.resize(bufferSize);
    }
    ~LibrarySide() { m_api.close(m_stream); }

    void Encode(const std::int16_t* pcm)
    {
        std::uint32_t written = 0;
        m_api.encode(m_stream, kBlockFrames * kChannels, pcm, m_out.data(), &written);
        bytes += written;
    }
    void Finish()
    {
        std::uint32_t written = 0;
        m_api.deinit(m_stream, m_out.data(), &written);
        bytes += written;
    }

    std::uint64_t bytes = 0;

private:
    const Api& m_api;
    HBE_STREAM m_stream = 0;
    std::vector<std::uint8_t> m_out;
};

class DirectSide {
public:
    // The buffer follows LAME's worst-case rule of 1.25 times the samples plus 7200 bytes: 1440 +
    // 7200 = 8640. The settings have to be made before lame_init_params, which puts them into
    // effect, and have to agree with DefaultConfig, or the two sides do different work and the
    // ratio means nothing.
    explicit DirectSide(bool replayGain = false)
        : m_flags(lame_init())
        , m_out(kBlockFrames * 5 / 4 + 7200)
    {
        lame_set_num_channels(m_flags, kChannels);
        lame_set_in_samplerate(m_flags, kRate);
        lame_set_out_samplerate(m_flags, 0);
        lame_set_emphasis(m_flags, 0);
        lame_set_error_protection(m_flags, 0);
        lame_set_original(m_flags, 1);
        lame_set_copyright(m_flags, 0);
        lame_set_extension(m_flags, 0);
        lame_set_disable_reservoir(m_flags, 1);
        lame_set_strict_ISO(m_flags, 0);
        lame_set_bWriteVbrTag(m_flags, 1);
        lame_set_mode(m_flags, JOINT_STEREO);
        lame_set_VBR(m_flags, vbr_off);
        lame_set_brate(m_flags, 128);
        lame_set_findReplayGain(m_flags, replayGain ? 1 : 0);
        if (lame_init_params(m_flags) < 0)
            throw std::runtime_error("lame_init_params failed");
    }
    ~DirectSide() { lame_close(m_flags); }

    void Encode(const std::int16_t* pcm)
    {
        // LAME counts samples per channel here, so it gets 1152 where the library side passes 2304
        // for the same block. The cast is needed because the parameter is not const.
        const int n = lame_encode_buffer_interleaved(m_flags, const_cast<std::int16_t*>(pcm),
                                                     static_cast<int>(kBlockFrames), m_out.data(),
                                                     static_cast<int>(m_out.size()));
        // A negative result is an error code; clamped to 0 it adds nothing, where a plain cast to
        // unsigned would wrap to a huge count.
        bytes += static_cast<std::uint64_t>(std::max(n, 0));
    }
    void Finish()
    {
        // Brings out the audio LAME still holds back, without which the byte count would fall
        // short.
        const int n = lame_encode_flush(m_flags, m_out.data(), static_cast<int>(m_out.size()));
        bytes += static_cast<std::uint64_t>(std::max(n, 0));
    }

    std::uint64_t bytes = 0;

private:
    lame_global_flags* m_flags;
    std::vector<std::uint8_t> m_out;
};

struct Round {
    double library = 0;
    double direct = 0;
    double replayGain = 0;
    std::uint64_t libraryBytes = 0;
    std::uint64_t directBytes = 0;
};

// About 1.67 s of audio (64 * 1152 / 44100): the clock is read once before and once after a slice
// rather than around every block.
constexpr std::size_t kSliceBlocks = 64;

// Block numbers run on through the whole round and wrap within the stretch. The built-in 30 s hold
// 1148 whole blocks, so block 1148 plays block 0 again and the last 504 frames are not used.
template <typename Side>
double TimeSlice(Side& side, const std::vector<std::int16_t>& stretch, std::size_t first,
                 std::size_t count)
{
    const std::size_t stretchBlocks = stretch.size() / kChannels / kBlockFrames;
    const double start = ThreadCpuSeconds();
    for (std::size_t b = first; b < first + count; ++b)
        side.Encode(stretch.data() + (b % stretchBlocks) * kBlockFrames * kChannels);
    return ThreadCpuSeconds() - start;
}

template <typename Side>
double TimeFinish(Side& side)
{
    const double start = ThreadCpuSeconds();
    side.Finish();
    return ThreadCpuSeconds() - start;
}

// The encoders are set up outside the timed calls, so only encoding and flushing count.
Round RunRound(const Api& api, const std::vector<std::int16_t>& stretch, std::size_t blocks)
{
    LibrarySide library(api);
    DirectSide direct;
    DirectSide replayGain(true);
    Round round;
    for (std::size_t first = 0, slice = 0; first < blocks; first += kSliceBlocks, ++slice) {
        // The last slice may be short: 10 minutes make 22968 blocks, which is 358 full slices and
        // one of 56.
        const std::size_t count = std::min(kSliceBlocks, blocks - first);
        // Rotate which side goes first, so none always runs on a warm cache.
        for (std::size_t turn = 0; turn < 3; ++turn) {
            // Slice 0 runs library, direct, ReplayGain; slice 1 direct, ReplayGain, library; slice
            // 2 ReplayGain, library, direct. Every side finishes a slice before the next begins,
            // so each encoder gets its blocks in order.
            switch ((slice + turn) % 3) {
            case 0:
                round.library += TimeSlice(library, stretch, first, count);
                break;
            case 1:
                round.direct += TimeSlice(direct, stretch, first, count);
                break;
            default:
                round.replayGain += TimeSlice(replayGain, stretch, first, count);
                break;
            }
        }
    }
    round.library += TimeFinish(library);
    round.direct += TimeFinish(direct);
    round.replayGain += TimeFinish(replayGain);
    round.libraryBytes = library.bytes;
    round.directBytes = direct.bytes;
    return round;
}

// Sorts its own copy, so the caller's order stays as it was. The list must not be empty; an even
// count gives the mean of the middle two, so 1, 2, 3, 4 gives 2.5.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}

int main(int argc, char** argv)
{
    // Line buffering shows each round as it ends, even when the output goes to a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
    // Text that is not a number reads as 0 and becomes one round, which keeps the lists given to
    // Median from being empty.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const auto blocks = static_cast<std::size_t>(minutes * 60.0 * kRate / kBlockFrames);
    try {
        const Api& api = Api::Get();
        const auto stretch = argc > 3 ? ReadStretch(argv[3]) : MakeStretch();
        std::printf("encode %.1f min of 44.1 kHz stereo, 128 kbps joint stereo, %zu blocks of %zu "
                    "frames, %d rounds\n",
                    minutes, blocks, kBlockFrames, rounds);
        std::vector<double> library;
        std::vector<double> direct;
        std::vector<double> ratios;
        std::vector<double> replayGainRatios;
        for (int index = 0; index < rounds; ++index) {
            const Round round = RunRound(api, stretch, blocks);
            library.push_back(round.library);
            direct.push_back(round.direct);
            // The ratio is taken within a round, where both sides ran interleaved under the same
            // load, and the median is then taken over these ratios rather than from the two median
            // times.
            ratios.push_back(round.library / round.direct);
            replayGainRatios.push_back(round.replayGain / round.direct);
            std::printf("round %d: beEncodeChunk %.3f s CPU, libmp3lame %.3f s CPU, ratio %.4f, "
                        "with ReplayGain %.3f s CPU, %llu and %llu MP3 bytes\n",
                        index + 1, round.library, round.direct, ratios.back(), round.replayGain,
                        static_cast<unsigned long long>(round.libraryBytes),
                        static_cast<unsigned long long>(round.directBytes));
        }
        std::printf("median: beEncodeChunk %.3f s CPU, libmp3lame %.3f s CPU, ratio %.4f "
                    "(target <= 1.02)\n",
                    Median(library), Median(direct), Median(ratios));
        // Scales the median to 20 s of audio: 6 s of CPU for 10 minutes would print as 6 / 600 *
        // 20 = 0.2 s.
        std::printf("libmp3lame alone: %.4f s CPU per 20 s of audio; with ReplayGain analysis "
                    "(the lame command line's default) %.4fx that\n",
                    Median(direct) / (minutes * 60.0) * 20.0, Median(replayGainRatios));
        // The line scripts/bench.sh collects: name, value, target.
        std::printf("FIGURE encode.cpu_ratio_vs_libmp3lame %.4f <=1.02\n", Median(ratios));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "encode bench: %s\n", error.what());
        return 1;
    }
    // A ratio above the target still ends with 0; only an exception gives 1.
    return 0;
}
