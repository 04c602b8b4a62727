// SPDX-License-Identifier: GPL-3.0-or-later
// Capture from a real sound server through each backend. Runs under scripts/with-pulse.sh, which
// plays a known tone into the default source and says which in WITH_PULSE_* variables.
#include "platform/audio/CaptureBackendSelect.h"
#include "platform/audio/DirectSoundCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// Found by argument-dependent lookup, so beside the enum's namespace rather than in ours.
void PrintTo(CaptureBackend backend, std::ostream* os)
{
    *os << (backend == CaptureBackend::Pulse ? "Pulse" : backend == CaptureBackend::Alsa ? "Alsa"
                                                                                        : "Automatic");
}

namespace {

// A segment is 1152 frames of 4 bytes, 4608 bytes in all, and the four together make a ring of
// 18432 bytes.
constexpr DWORD kSegmentFrames = 1152;
constexpr DWORD kSegments = 4;
constexpr WORD kChannels = 2;
// The longest wait for one segment. At 48000 Hz a segment fills in 24 ms, so running into this
// limit means that capture has stalled, not that it is slow.
constexpr DWORD kWaitMs = 2000;

// An unset variable reads as 0, as does text that does not begin with a number. The tests assert
// that the rate, the tone and the process id are not 0, which catches a run outside the script.
double EnvNumber(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::atof(value) : 0.0;
}

// Collects only the command's standard output. If the pipe cannot be opened the result is empty,
// so a search in it finds nothing.
std::string CommandOutput(const char* command)
{
    std::string out;
    if (FILE* pipe = popen(command, "r")) {
        std::array<char, 512> chunk{};
        size_t n = 0;
        // fread gives 0 at the end of the output or on an error, and either ends the loop. The
        // chunk carries no terminator, so exactly n bytes are appended.
        while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
            out.append(chunk.data(), n);
        pclose(pipe);
    }
    return out;
}

// One opened device with a running buffer of four segments, as the recorder's engine sets it up.
class ServerCapture : public ::testing::TestWithParam<CaptureBackend> {
protected:
    // A failed assertion leaves SetUp at once and the test body does not run, but TearDown still
    // does. It may therefore find any of the three interface pointers still null.
    void SetUp() override
    {
        m_rate = static_cast<DWORD>(EnvNumber("WITH_PULSE_RATE"));
        ASSERT_NE(m_rate, 0u) << "run under scripts/with-pulse.sh";
        // Chosen before the device is created, so that the create call goes to the backend under
        // test.
        SelectCaptureBackend(GetParam());
        ASSERT_EQ(DirectSoundCaptureCreate(nullptr, &m_device, nullptr), DS_OK);
        DSCCAPS caps{};
        caps.dwSize = sizeof caps;
        ASSERT_EQ(m_device->GetCaps(&caps), DS_OK);
        ASSERT_NE(caps.dwFormats & DSCCAPS_FORMAT_STEREO16, 0u);

        WAVEFORMATEX wfx{};
        wfx.wFormatTag = WAVE_FORMAT_PCM;
        wfx.nChannels = kChannels;
        wfx.nSamplesPerSec = m_rate;
        wfx.wBitsPerSample = 16;
        wfx.nBlockAlign = kChannels * 2;
        wfx.nAvgBytesPerSec = m_rate * wfx.nBlockAlign;
        m_bytes = kSegmentFrames * kSegments * wfx.nBlockAlign;
        DSCBUFFERDESC desc{};
        desc.dwSize = 28;
        desc.dwBufferBytes = m_bytes;
        desc.lpwfxFormat = &wfx;
        ASSERT_EQ(m_device->CreateCaptureBuffer(&desc, &m_buffer, nullptr), DS_OK);
        void* notify = nullptr;
        ASSERT_EQ(m_buffer->QueryInterface(IID_IDirectSoundNotify, &notify), DS_OK);
        m_notify = static_cast<IDirectSoundNotify*>(notify);
        std::array<DSBPOSITIONNOTIFY, kSegments> positions{};
        for (DWORD i = 0; i < kSegments; ++i) {
            m_events[i] = CreateAutoResetEvent();
            // Each position is the last byte of a segment: 4607, 9215, 13823 and 18431 in a ring
            // of 18432 bytes. Event i thus says that segment i is full.
            positions[i] = {m_bytes * (i + 1) / kSegments - 1, m_events[i]};
        }
        // The positions are in place before Start, so that the very first segment already has its
        // event.
        ASSERT_EQ(m_notify->SetNotificationPositions(kSegments, positions.data()), DS_OK);
        ASSERT_EQ(m_buffer->Start(DSCBSTART_LOOPING), DS_OK);
    }

    // Releases in the reverse order of creation. The events are closed only after the buffer is
    // released, because the ring's relay thread sets them. The backend choice outlives the device,
    // so it is put back for the tests that follow.
    void TearDown() override
    {
        if (m_notify != nullptr)
            m_notify->Release();
        if (m_buffer != nullptr)
            m_buffer->Release();
        if (m_device != nullptr)
            m_device->Release();
        for (HANDLE h : m_events)
            CloseHandle(h);
        SelectCaptureBackend(CaptureBackend::Automatic);
    }

    // Appends the next segment in capture order once its event says it is full, keeping it locked
    // for holdMs first; false when it does not come whole.
    bool ReadSegment(std::vector<std::int16_t>& out, unsigned holdMs = 0)
    {
        // m_next counts through the whole take while the events repeat with the ring, so segment 5
        // waits on event 1. The wait resets the event, which makes it ready for the next time
        // round.
        if (WaitForSingleObject(m_events[m_next % kSegments], kWaitMs) != WAIT_OBJECT_0)
            return false;
        const DWORD segmentBytes = m_bytes / kSegments;
        const void* data = nullptr;
        CaptureSegment found = CaptureSegment::NotYet;
        std::uint64_t oldest = 0;
        // The call can succeed without locking anything, so its result and found are both checked
        // before data is used.
        if (FAILED(LockCaptureSegment(m_buffer, m_next, segmentBytes, &data, &found, &oldest)) ||
            found != CaptureSegment::Locked)
            return false;
        const auto* samples = static_cast<const std::int16_t*>(data);
        // Two bytes make a sample, so a segment of 4608 bytes adds 2304 samples, left and right in
        // turn. They are copied before the pause, which then only delays the unlock.
        out.insert(out.end(), samples, samples + segmentBytes / 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        UnlockCaptureSegment(m_buffer);
        // Moves on only after a whole segment, so after a failure m_next still names the one that
        // did not come, as the tests' messages report.
        ++m_next;
        return true;
    }

    DWORD Status()
    {
        DWORD status = 0;
        EXPECT_EQ(m_buffer->GetStatus(&status), DS_OK);
        return status;
    }

    std::uint64_t OverrunFrames()
    {
        CaptureCounters counters;
        EXPECT_EQ(GetCaptureCounters(m_buffer, &counters), DS_OK);
        return counters.nOverrunFrames;
    }

    DWORD m_rate = 0;
    DWORD m_bytes = 0;
    std::uint64_t m_next = 0;   // the segment of the take read next
    // Each of the three pointers holds its own reference, m_notify included, since QueryInterface
    // adds one. TearDown gives them back.
    IDirectSoundCapture* m_device = nullptr;
    IDirectSoundCaptureBuffer* m_buffer = nullptr;
    IDirectSoundNotify* m_notify = nullptr;
    std::array<HANDLE, kSegments> m_events{};
};

struct ToneMeasure {
    double peak = 0;        // fraction of full scale
    double rms = 0;         // fraction of full scale
    double frequency = 0;   // Hz, from rising zero crossings
    size_t longestQuiet = 0;   // frames in a row near zero: a gap in the audio shows here
};

// Measures one channel of the interleaved samples from firstFrame on. There must be more frames
// than firstFrame, since the RMS divides by the difference. The amplitude only sets the level
// below which a frame counts as quiet.
ToneMeasure Measure(const std::vector<std::int16_t>& samples, unsigned channel, size_t firstFrame,
                    DWORD rate, double amplitude)
{
    ToneMeasure m;
    const size_t frames = samples.size() / kChannels;
    double sumSquares = 0;
    size_t crossings = 0;
    size_t firstCrossing = 0;
    size_t lastCrossing = 0;
    size_t quiet = 0;
    const double quietBelow = 0.05 * amplitude;
    double previous = 0;
    for (size_t f = firstFrame; f < frames; ++f) {
        // With two channels, frame 10 of the right channel is sample 21. Dividing by 32768 maps
        // the lowest 16-bit value to -1.0.
        const double x = samples[f * kChannels + channel] / 32768.0;
        m.peak = std::max(m.peak, std::abs(x));
        sumSquares += x * x;
        quiet = std::abs(x) < quietBelow ? quiet + 1 : 0;
        m.longestQuiet = std::max(m.longestQuiet, quiet);
        // A crossing goes from below zero to zero or above. A sample of exactly zero is counted
        // once, as the step after it no longer starts below zero.
        if (f > firstFrame && previous < 0 && x >= 0) {
            if (crossings == 0)
                firstCrossing = f;
            lastCrossing = f;
            ++crossings;
        }
        previous = x;
    }
    m.rms = std::sqrt(sumSquares / static_cast<double>(frames - firstFrame));
    // Eleven crossings span ten periods: if they lie 1000 frames apart at 48000 Hz, the result is
    // 10 * 48000 / 1000 = 480 Hz. With fewer than two crossings the frequency stays 0, which fails
    // the comparison with the tone.
    if (crossings > 1)
        m.frequency = static_cast<double>(crossings - 1) * rate /
                      static_cast<double>(lastCrossing - firstCrossing);
    return m;
}

TEST_P(ServerCapture, ToneArrivesWithItsFrequencyAndLevel)
{
    const double frequency = EnvNumber("WITH_PULSE_FREQ");
    const double amplitude = EnvNumber("WITH_PULSE_AMP");
    ASSERT_GT(frequency, 0.0) << "run under scripts/with-pulse.sh with a tone";

    std::vector<std::int16_t> samples;
    // Two seconds, counted in samples of both channels: 192000 at 48000 Hz.
    const size_t wanted = size_t{2} * m_rate * kChannels;
    bool named = false;
    while (samples.size() < wanted) {
        ASSERT_TRUE(ReadSegment(samples)) << "segment " << m_next << " did not arrive";
        // Asked once, about a second in, because the server lists a record stream only while it
        // exists.
        if (GetParam() == CaptureBackend::Pulse && !named && samples.size() > wanted / 2) {
            const std::string outputs = CommandOutput("pactl list source-outputs");
            named = outputs.find("application.name = \"Tapvox\"") != std::string::npos &&
                    outputs.find("media.name = \"Tapvox\"") != std::string::npos;
            ASSERT_TRUE(named) << outputs;
        }
    }
    EXPECT_NE(Status() & DSCBSTATUS_CAPTURING, 0u);
    EXPECT_EQ(m_buffer->Stop(), DS_OK);
    // After Stop the whole status must be clear, not just the capturing bit.
    EXPECT_EQ(Status(), 0u);
    EXPECT_EQ(OverrunFrames(), 0u);

    // The first quarter second may hold the server's start-up silence.
    const size_t settled = m_rate / 4;
    for (unsigned channel = 0; channel < kChannels; ++channel) {
        SCOPED_TRACE(channel == 0 ? "left" : "right");
        const ToneMeasure m = Measure(samples, channel, settled, m_rate, amplitude);
        EXPECT_NEAR(m.frequency, frequency, frequency * 0.005);
        EXPECT_NEAR(m.peak, amplitude, 0.02);
        // The RMS of a sine is its peak divided by the square root of 2, so an amplitude of 0.5
        // gives about 0.354.
        EXPECT_NEAR(m.rms, amplitude / std::sqrt(2.0), 0.02);
        // The limit is a tenth of a period, 4.8 frames for 1000 Hz at 48000 Hz. A clean sine stays
        // within 5% of zero for only about 1.6% of a period at each crossing.
        EXPECT_LT(m.longestQuiet, m_rate / frequency / 10) << "a gap in the captured audio";
    }
}

TEST_P(ServerCapture, ServerGoingAwayEndsCaptureAndWakesTheConsumer)
{
    const auto pid = static_cast<pid_t>(EnvNumber("WITH_PULSE_PID"));
    // This guard matters beyond the message: kill with a process id of 0 would signal the test's
    // own process group.
    ASSERT_GT(pid, 0) << "run under scripts/with-pulse.sh";
    std::vector<std::int16_t> samples;
    // Two whole segments show that capture is running before the server is killed.
    ASSERT_TRUE(ReadSegment(samples));
    ASSERT_TRUE(ReadSegment(samples));

    // SIGKILL cannot be caught, so the server gets no chance to close its streams in order.
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((Status() & DSCBSTATUS_CAPTURING) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Status() & DSCBSTATUS_CAPTURING, 0u);
    // The ring's relay thread sets the events just after the status changes.
    for (DWORD i = 0; i < kSegments; ++i)
        EXPECT_EQ(WaitForSingleObject(m_events[i], 1000), WAIT_OBJECT_0) << "event " << i;
    EXPECT_EQ(m_buffer->Stop(), DS_OK);
    // Stop still succeeds on a buffer whose capture has ended, but a new Start must fail with the
    // server gone.
    EXPECT_TRUE(FAILED(m_buffer->Start(DSCBSTART_LOOPING)));
}

TEST_P(ServerCapture, ConsumerLaggingMoreThanTheRingLosesNothing)
{
    if (GetParam() != CaptureBackend::Pulse)
        GTEST_SKIP() << "only the server's client library keeps what the ring cannot take";
    const double frequency = EnvNumber("WITH_PULSE_FREQ");
    ASSERT_GT(frequency, 0.0) << "run under scripts/with-pulse.sh with a tone";
    std::vector<std::int16_t> samples;
    for (DWORD i = 0; i < kSegments; ++i)
        ASSERT_TRUE(ReadSegment(samples));
    // A second longer than the ring's whole store lasts: the ring alone would have to drop audio.
    CaptureCounters counters;
    ASSERT_EQ(GetCaptureCounters(m_buffer, &counters), DS_OK);
    // Bytes to milliseconds at 4 bytes a frame: 192000 bytes at 48000 Hz last 1000 ms.
    const auto storeMs = static_cast<unsigned>(counters.nStoreBytes * 1000 / (m_rate * kChannels * 2));
    // The segment stays locked for the whole pause, so the ring cannot free it meanwhile.
    ASSERT_TRUE(ReadSegment(samples, storeMs + 1000));
    // Reads on until the samples cover a second more than the pause, so that the audio held back
    // during it is checked too. For a store of 1000 ms at 48000 Hz that is 288000 samples.
    while (samples.size() < (size_t{storeMs} + 2000) * m_rate / 1000 * kChannels)
        ASSERT_TRUE(ReadSegment(samples)) << "segment " << m_next << " did not arrive";
    // Fetched again, since the first reading was taken before the pause.
    ASSERT_EQ(GetCaptureCounters(m_buffer, &counters), DS_OK);
    EXPECT_EQ(counters.nOverrunFrames, 0u);
    EXPECT_EQ(counters.nLostFrames, 0u);
    const ToneMeasure m = Measure(samples, 0, m_rate / 4, m_rate, EnvNumber("WITH_PULSE_AMP"));
    EXPECT_NEAR(m.frequency, frequency, frequency * 0.005);
    EXPECT_LT(m.longestQuiet, m_rate / frequency / 10) << "a gap in the captured audio";
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerCapture,
                         ::testing::Values(CaptureBackend::Pulse, CaptureBackend::Alsa),
                         [](const ::testing::TestParamInfo<CaptureBackend>& param) {
                             return param.param == CaptureBackend::Pulse ? "Pulse" : "Alsa";
                         });

}   // namespace
