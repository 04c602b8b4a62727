// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of the recorder's capture thread: the recorder's own encoder library, with the
// encoder object's settings, alone. Woken by a timerfd every PERIOD_US microseconds (the rate the
// capture thread woke), it encodes the whole blocks of 1152 frames that arrived in that time, one
// call per block as the capture thread makes them, from PCM played over and over (raw 44.1 kHz
// 16-bit little-endian stereo: the bench's tone); the MP3 bytes go nowhere. It runs until killed.
//
//   tapvox_bare_encoder PERIOD_US PCM
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lame_enc/BeConfig.h"
#include "tests/lame_enc/LameEncApi.h"

namespace {

constexpr std::size_t kRate = 44100;
constexpr std::size_t kChannels = 2;
constexpr std::size_t kBlockFrames = 1152;

std::vector<std::int16_t> ReadPcm(const char* path)
{
    std::vector<std::int16_t> pcm;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return pcm;
    std::int16_t buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, sizeof buffer[0], std::size(buffer), file)) > 0)
        pcm.insert(pcm.end(), buffer, buffer + n);
    std::fclose(file);
    pcm.resize(pcm.size() / (kBlockFrames * kChannels) * (kBlockFrames * kChannels));
    return pcm;
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const long periodUs = std::strtol(argv[1], nullptr, 10);
    const std::vector<std::int16_t> pcm = ReadPcm(argv[2]);
    if (periodUs <= 0 || periodUs >= 1'000'000 || pcm.empty())
        return 2;
    const auto& api = tapvox::test::LameEncApi::Get();
    BE_CONFIG config = tapvox::test::DefaultConfig();
    std::uint32_t samples = 0;
    std::uint32_t bufferSize = 0;
    HBE_STREAM stream = 0;
    if (api.init(&config, &samples, &bufferSize, &stream) != BE_ERR_SUCCESSFUL ||
        samples != kBlockFrames)
        return 1;
    std::vector<std::uint8_t> out(bufferSize);
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    const itimerspec period{{0, periodUs * 1000}, {0, periodUs * 1000}};
    if (timer < 0 || timerfd_settime(timer, 0, &period, nullptr) != 0)
        return 1;
    std::size_t at = 0;            // next block's first sample in pcm
    std::uint64_t arrived = 0;     // frames arrived since the start
    std::uint64_t encoded = 0;     // frames encoded
    for (;;) {
        std::uint64_t n = 0;
        if (read(timer, &n, sizeof n) != static_cast<ssize_t>(sizeof n))
            return 1;
        arrived += n * static_cast<std::uint64_t>(periodUs) * kRate / 1'000'000;
        while (arrived - encoded >= kBlockFrames) {
            std::uint32_t written = 0;
            if (api.encode(stream, kBlockFrames * kChannels, pcm.data() + at, out.data(),
                           &written) != BE_ERR_SUCCESSFUL)
                return 1;
            at = (at + kBlockFrames * kChannels) % pcm.size();
            encoded += kBlockFrames;
        }
    }
}
