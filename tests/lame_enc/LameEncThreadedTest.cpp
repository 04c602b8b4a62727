// SPDX-License-Identifier: GPL-3.0-or-later
// The encoder library used from several threads at once.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lame_enc/BeConfig.h"
#include "tests/lame_enc/LameEncApi.h"
#include "tests/support/Mp3File.h"

namespace tapvox::test {
namespace {

constexpr long kRate = 44100;

// Encodes pcm in memory through one stream; the bytes are the stream's whole output.
std::vector<std::uint8_t> EncodeInMemory(const BE_CONFIG& config,
                                         const std::vector<std::int16_t>& pcm)
{
    const LameEncApi& api = LameEncApi::Get();
    BE_CONFIG copy = config;
    std::uint32_t samples = 0;
    std::uint32_t bufferSize = 0;
    HBE_STREAM stream = 0;
    if (api.init(&copy, &samples, &bufferSize, &stream) != BE_ERR_SUCCESSFUL)
        return {};
    std::vector<std::uint8_t> out(bufferSize);
    std::vector<std::uint8_t> mp3;
    const std::size_t block = 2 * samples;
    for (std::size_t at = 0; at + block <= pcm.size(); at += block) {
        std::uint32_t written = 0;
        api.encode(stream, static_cast<std::uint32_t>(block), pcm.data() + at, out.data(),
                   &written);
        mp3.insert(mp3.end(), out.begin(), out.begin() + written);
    }
    std::uint32_t written = 0;
    api.deinit(stream, out.data(), &written);
    mp3.insert(mp3.end(), out.begin(), out.begin() + written);
    api.close(stream);
    return mp3;
}

TEST(Threaded, StreamsSetUpAndEncodedConcurrentlyMatchASerialRun)
{
    // Distinct settings per thread, so each stream's set-up differs from its neighbours'.
    const std::uint32_t resampleRates[] = {0, 16000, 32000, 8000, 22050, 48000};
    const auto pcm = MakeTone(1000.0, kRate, 2, kRate);
    constexpr std::size_t kThreads = 6;
    std::vector<BE_CONFIG> configs(kThreads, DefaultConfig());
    std::vector<std::vector<std::uint8_t>> serial(kThreads);
    for (std::size_t i = 0; i < kThreads; ++i) {
        configs[i].format.LHV1.dwReSampleRate = resampleRates[i];
        configs[i].format.LHV1.dwBitrate = 64;
        configs[i].format.LHV1.bWriteVBRHeader = 0;
        serial[i] = EncodeInMemory(configs[i], pcm);
        ASSERT_FALSE(serial[i].empty());
    }

    std::vector<std::vector<std::uint8_t>> concurrent(kThreads);
    std::atomic<bool> go {false};
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                while (!go.load())
                    std::this_thread::yield();
                concurrent[i] = EncodeInMemory(configs[i], pcm);
            });
        }
        go.store(true);
    }
    for (std::size_t i = 0; i < kThreads; ++i)
        EXPECT_EQ(concurrent[i], serial[i]) << "stream " << i;
}

TEST(Threaded, ClosingAStreamWhileAnotherThreadEncodesIsSafe)
{
    const LameEncApi& api = LameEncApi::Get();
    BE_CONFIG config = DefaultConfig();
    std::uint32_t samples = 0;
    std::uint32_t bufferSize = 0;
    HBE_STREAM stream = 0;
    ASSERT_EQ(api.init(&config, &samples, &bufferSize, &stream), BE_ERR_SUCCESSFUL);
    const auto pcm = MakeTone(1000.0, kRate, 2, samples);

    std::atomic<int> encoded {0};
    std::atomic<BE_ERR> last {BE_ERR_SUCCESSFUL};
    std::jthread encoder([&] {
        std::vector<std::uint8_t> out(bufferSize);
        for (;;) {
            std::uint32_t written = 0;
            const BE_ERR error = api.encode(stream, 2 * samples, pcm.data(), out.data(), &written);
            if (error != BE_ERR_SUCCESSFUL) {
                last.store(error);
                return;
            }
            encoded.fetch_add(1);
        }
    });
    while (encoded.load() < 20)
        std::this_thread::yield();
    EXPECT_EQ(api.close(stream), BE_ERR_SUCCESSFUL);
    encoder.join();
    EXPECT_EQ(last.load(), BE_ERR_INVALID_HANDLE);
}

}
}
