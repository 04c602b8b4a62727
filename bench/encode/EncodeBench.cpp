// CPU time of encoding through beEncodeChunk against libmp3lame called directly with the same
// settings (the encoder object's defaults), over the same PCM. Prints figures; asserts nothing.
//
// Usage: tapvox_encode_bench [minutes=10] [rounds=5]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <lame/lame.h>
#include <time.h>

#include "lame_enc/BeConfig.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr std::size_t kBlockFrames = 1152;
// The PCM is one 30-second stretch played over and over.
constexpr std::size_t kStretchFrames = 30 * kRate;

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
        const double sweep = 200.0 + 3000.0 * (t / 30.0);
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

BE_CONFIG DefaultConfig()
{
    BE_CONFIG config;
    std::memset(&config, 0, sizeof config);
    config.dwConfig = BE_CONFIG_LAME;
    auto& lhv1 = config.format.LHV1;
    lhv1.dwStructVersion = 1;
    lhv1.dwStructSize = sizeof(BE_CONFIG);
    lhv1.dwSampleRate = kRate;
    lhv1.nMode = BE_MP3_MODE_JSTEREO;
    lhv1.dwBitrate = 128;
    lhv1.dwMaxBitrate = 320;
    lhv1.nPreset = LQP_NOPRESET;
    lhv1.dwMpegVersion = 1;
    lhv1.bOriginal = 1;
    lhv1.bWriteVBRHeader = 1;
    lhv1.nVBRQuality = 5;
    lhv1.bNoRes = 1;
    return config;
}

struct Api {
    BEINITSTREAM init;
    BEENCODECHUNK encode;
    BEDEINITSTREAM deinit;
    BECLOSESTREAM close;
};

template <typename Fn>
Fn Symbol(void* library, const char* name)
{
    void* symbol = dlsym(library, name);
    if (!symbol)
        throw std::runtime_error(std::string("missing ") + name);
    return reinterpret_cast<Fn>(symbol);
}

Api LoadApi()
{
    void* library = dlopen(TAPVOX_LAME_ENC_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw std::runtime_error(dlerror());
    return {Symbol<BEINITSTREAM>(library, TEXT_BEINITSTREAM),
            Symbol<BEENCODECHUNK>(library, TEXT_BEENCODECHUNK),
            Symbol<BEDEINITSTREAM>(library, TEXT_BEDEINITSTREAM),
            Symbol<BECLOSESTREAM>(library, TEXT_BECLOSESTREAM)};
}

struct Result {
    double seconds = 0;
    std::uint64_t bytes = 0;
};

Result EncodeThroughLibrary(const Api& api, const std::vector<std::int16_t>& stretch,
                            std::size_t blocks)
{
    BE_CONFIG config = DefaultConfig();
    std::uint32_t samples = 0;
    std::uint32_t bufferSize = 0;
    HBE_STREAM stream = 0;
    if (api.init(&config, &samples, &bufferSize, &stream) != BE_ERR_SUCCESSFUL
        || samples != kBlockFrames)
        throw std::runtime_error("beInitStream failed");
    std::vector<std::uint8_t> out(bufferSize);
    Result result;
    const std::size_t stretchBlocks = kStretchFrames / kBlockFrames;
    const double start = ThreadCpuSeconds();
    for (std::size_t b = 0; b < blocks; ++b) {
        std::uint32_t written = 0;
        api.encode(stream, kBlockFrames * kChannels,
                   stretch.data() + (b % stretchBlocks) * kBlockFrames * kChannels, out.data(),
                   &written);
        result.bytes += written;
    }
    std::uint32_t written = 0;
    api.deinit(stream, out.data(), &written);
    result.bytes += written;
    result.seconds = ThreadCpuSeconds() - start;
    api.close(stream);
    return result;
}

Result EncodeDirectly(const std::vector<std::int16_t>& stretch, std::size_t blocks)
{
    lame_global_flags* flags = lame_init();
    lame_set_num_channels(flags, kChannels);
    lame_set_in_samplerate(flags, kRate);
    lame_set_out_samplerate(flags, 0);
    lame_set_emphasis(flags, 0);
    lame_set_error_protection(flags, 0);
    lame_set_original(flags, 1);
    lame_set_copyright(flags, 0);
    lame_set_extension(flags, 0);
    lame_set_disable_reservoir(flags, 1);
    lame_set_strict_ISO(flags, 0);
    lame_set_bWriteVbrTag(flags, 1);
    lame_set_mode(flags, JOINT_STEREO);
    lame_set_VBR(flags, vbr_off);
    lame_set_brate(flags, 128);
    if (lame_init_params(flags) < 0)
        throw std::runtime_error("lame_init_params failed");
    std::vector<std::uint8_t> out(kBlockFrames * 5 / 4 + 7200);
    Result result;
    const std::size_t stretchBlocks = kStretchFrames / kBlockFrames;
    const double start = ThreadCpuSeconds();
    for (std::size_t b = 0; b < blocks; ++b) {
        auto* pcm = const_cast<std::int16_t*>(stretch.data() + (b % stretchBlocks) * kBlockFrames * kChannels);
        const int n = lame_encode_buffer_interleaved(flags, pcm, static_cast<int>(kBlockFrames),
                                                     out.data(), static_cast<int>(out.size()));
        result.bytes += static_cast<std::uint64_t>(std::max(n, 0));
    }
    const int n = lame_encode_flush(flags, out.data(), static_cast<int>(out.size()));
    result.bytes += static_cast<std::uint64_t>(std::max(n, 0));
    result.seconds = ThreadCpuSeconds() - start;
    lame_close(flags);
    return result;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const auto blocks = static_cast<std::size_t>(minutes * 60.0 * kRate / kBlockFrames);
    try {
        const Api api = LoadApi();
        const auto stretch = MakeStretch();
        std::printf("encode %.1f min of 44.1 kHz stereo, 128 kbps joint stereo, %zu blocks of %zu "
                    "frames, %d rounds\n",
                    minutes, blocks, kBlockFrames, rounds);
        std::vector<double> library;
        std::vector<double> direct;
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            // Alternate which side goes first, so warm-up and drift do not favour one.
            Result viaLibrary;
            Result viaLame;
            if (round % 2 == 0) {
                viaLibrary = EncodeThroughLibrary(api, stretch, blocks);
                viaLame = EncodeDirectly(stretch, blocks);
            } else {
                viaLame = EncodeDirectly(stretch, blocks);
                viaLibrary = EncodeThroughLibrary(api, stretch, blocks);
            }
            library.push_back(viaLibrary.seconds);
            direct.push_back(viaLame.seconds);
            ratios.push_back(viaLibrary.seconds / viaLame.seconds);
            std::printf("round %d: beEncodeChunk %.3f s CPU, libmp3lame %.3f s CPU, ratio %.4f, "
                        "%llu and %llu MP3 bytes\n",
                        round + 1, viaLibrary.seconds, viaLame.seconds, ratios.back(),
                        static_cast<unsigned long long>(viaLibrary.bytes),
                        static_cast<unsigned long long>(viaLame.bytes));
        }
        std::printf("median: beEncodeChunk %.3f s CPU, libmp3lame %.3f s CPU, ratio %.4f "
                    "(target <= 1.02)\n",
                    Median(library), Median(direct), Median(ratios));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "encode bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
