// SPDX-License-Identifier: GPL-3.0-or-later
// What the real backends count as lost on their way into the ring: an ALSA xrun (XrunLoss) and a
// hole in a sound server's record stream (FragmentWriter, as the libpulse backend uses it).
#include "platform/audio/FragmentWriter.h"
#include "platform/audio/XrunLoss.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::int64_t kMs = 1'000'000;

struct XrunCase {
    const char* name;
    std::int64_t lastReadMs;        // the last read before the xrun, from the start
    std::uint64_t framesRead;       // by then
    std::int64_t xrunMs;            // when the xrun is found
    std::uint64_t lost;
};
void PrintTo(const XrunCase& c, std::ostream* os) { *os << c.name; }

class AlsaXrun : public ::testing::TestWithParam<XrunCase> {};

}   // namespace

TEST_P(AlsaXrun, LosesWhatTheDeviceCapturedSinceTheLastReadWithinTheTake)
{
    const XrunCase c = GetParam();
    XrunLoss loss;
    const std::int64_t start = 5'000 * kMs;
    loss.Start(start, kRate);
    loss.Read(c.framesRead, start + c.lastReadMs * kMs);
    EXPECT_EQ(loss.Xrun(start + c.xrunMs * kMs), c.lost);
    // The next xrun at once finds nothing more lost: the first counted it all.
    EXPECT_EQ(loss.Xrun(start + c.xrunMs * kMs), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AlsaXrun,
    ::testing::Values(
        // A device on time, read 300 ms late: those 300 ms are gone.
        XrunCase{"ReadLate", 1000, 48000, 1300, 14400},
        // Held back a whole second after two seconds of audio.
        XrunCase{"HeldBackASecond", 2000, 96000, 3000, 48000},
        // A device that has delivered more than the clock allows (no timing of its own, as ALSA's
        // null device) has lost nothing, however long since the last read.
        XrunCase{"DeviceFasterThanTheClock", 1000, 5 * 48000, 3000, 0},
        // Only what the take's time leaves beside what was read.
        XrunCase{"BoundedByTheTake", 1000, 60000, 2000, 36000}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(AlsaXrun, SuccessiveXrunsCountEachFrameOnce)
{
    XrunLoss loss;
    loss.Start(0, kRate);
    loss.Read(4800, 100 * kMs);
    EXPECT_EQ(loss.Xrun(250 * kMs), 7200u);
    EXPECT_EQ(loss.Xrun(400 * kMs), 7200u);
    loss.Read(4800, 500 * kMs);
    EXPECT_EQ(loss.Xrun(600 * kMs), 4800u);
}

namespace {

// A ring as a backend sees it, recording what it is handed.
class RecordingTarget final : public CaptureTarget {
public:
    DWORD StoreBytes() const override { return 1 << 20; }
    DWORD FrameBytes() const override { return 4; }
    DWORD WritableBytes() const override { return 1 << 20; }
    DWORD Write(const void* data, DWORD bytes) override
    {
        EXPECT_EQ(bytes % 4, 0u) << "part of a frame written";
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (DWORD i = 0; i < bytes; ++i)
            m_bytes.push_back(p != nullptr ? p[i] : 0);
        return bytes;
    }
    void Fail() override {}
    void AddLostFrames(std::uint64_t frames) override { m_lost += frames; }
    void Discard(DWORD bytes) override
    {
        EXPECT_EQ(bytes % 4, 0u) << "part of a frame discarded";
        m_discarded += bytes;
    }

    std::vector<std::uint8_t> m_bytes;
    std::uint64_t m_lost = 0;
    DWORD m_discarded = 0;
};

}   // namespace

// A hole is audio the server no longer has: it keeps its place as silence and is counted lost,
// whether it comes between whole frames or splits one.
TEST(ServerHoles, AHoleIsSilenceInItsPlaceAndCountsAsLost)
{
    RecordingTarget ring;
    FragmentWriter fragments;
    const std::vector<std::uint8_t> audio = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    fragments.Write(ring, audio.data(), 6);          // a frame and a half
    fragments.Write(ring, nullptr, 4 * 100 + 2);    // a hole ending inside a frame
    fragments.Write(ring, audio.data() + 6, 4);
    EXPECT_EQ(ring.m_lost, 100u);
    ASSERT_EQ(ring.m_bytes.size(), 4u + 4 * 101 + 4);
    EXPECT_EQ(std::vector<std::uint8_t>(ring.m_bytes.begin(), ring.m_bytes.begin() + 4),
              std::vector<std::uint8_t>({1, 2, 3, 4}));
    EXPECT_EQ(ring.m_bytes[4], 5);
    EXPECT_EQ(ring.m_bytes[5], 6);
    for (std::size_t i = 6; i < 4 + 4 * 101; ++i)
        ASSERT_EQ(ring.m_bytes[i], 0) << "byte " << i << " of the hole";
    EXPECT_EQ(std::vector<std::uint8_t>(ring.m_bytes.end() - 4, ring.m_bytes.end()),
              std::vector<std::uint8_t>({7, 8, 9, 10}));
}

TEST(ServerHoles, AudioWithoutHolesLosesNothing)
{
    RecordingTarget ring;
    FragmentWriter fragments;
    std::vector<std::uint8_t> audio(4003);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<std::uint8_t>(i);
    fragments.Write(ring, audio.data(), 1001);
    fragments.Write(ring, audio.data() + 1001, 3002);
    EXPECT_EQ(ring.m_lost, 0u);
    ASSERT_EQ(ring.m_bytes.size(), 4000u) << "the frame begun last waits for its rest";
    EXPECT_EQ(ring.m_bytes, std::vector<std::uint8_t>(audio.begin(), audio.begin() + 4000));
}

// A fragment the ring cannot keep goes in whole frames, the frame it splits included, and the
// frames after it keep their boundaries.
TEST(ServerBacklog, ADiscardedFragmentKeepsTheFramesAfterItWhole)
{
    RecordingTarget ring;
    FragmentWriter fragments;
    const std::vector<std::uint8_t> audio = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    fragments.Write(ring, audio.data(), 6);       // a frame and a half
    fragments.Discard(ring, audio.data(), 7);     // the half, a frame, and a quarter of the next
    EXPECT_EQ(ring.m_discarded, 8u);
    fragments.Write(ring, audio.data() + 4, 7);   // that frame's rest, a frame
    const std::vector<std::uint8_t> expected = {1, 2, 3, 4, 7, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(ring.m_bytes.size(), 12u);
    EXPECT_EQ(std::vector<std::uint8_t>(ring.m_bytes.begin(), ring.m_bytes.begin() + 11), expected);
    EXPECT_EQ(ring.m_lost, 0u) << "a discard is not a hole";
}
