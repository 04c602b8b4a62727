// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/audio/TestCaptureSource.h"

#include "platform/audio/CaptureTarget.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace {

// Generates a repeatable 16-bit signal and pushes it into at most one bound capture target at a
// time. A device from OpenTestCapture binds its target in Start and unbinds it in Stop; in
// between, Produce fills a scratch buffer chunk by chunk and writes it to that target. The signal
// settings, frame counter and bound target share the source's mutex, while the manual clock and
// its switch are atomics outside it. The installed source is a process-wide shared pointer under
// its own mutex.
std::mutex g_installMutex;
std::shared_ptr<TestCaptureSource> g_installed;   // guarded by g_installMutex

class TestCaptureDevice final : public CaptureDevice {
public:
    explicit TestCaptureDevice(std::shared_ptr<TestCaptureSource> source)
        : m_source(std::move(source))
    {
    }
    ~TestCaptureDevice() override { Stop(); }

    DWORD Formats() const override { return m_source->Formats(); }
    DWORD Channels() const override
    {
        return (m_source->Formats() & DSCCAPS_FORMAT_STEREO16) != 0 ? 2 : 1;
    }
    HRESULT CheckFormat(const WAVEFORMATEX& format) override
    {
        const DWORD needed =
            format.nChannels == 2 ? DSCCAPS_FORMAT_STEREO16 : DSCCAPS_FORMAT_MONO16;
        return (m_source->Formats() & needed) != 0 ? DS_OK : DSERR_BADFORMAT;
    }
    HRESULT Start(const WAVEFORMATEX& format, CaptureTarget& target,
                  DWORD /*fragmentBytes*/) override
    {
        const HRESULT hr = m_source->Bind(format, target);
        // Remembered only once bound, so Stop after a refused Start has nothing to undo.
        if (SUCCEEDED(hr))
            m_ring = &target;
        return hr;
    }
    void Stop() override
    {
        if (m_ring != nullptr)
            m_source->Unbind(*m_ring);
        m_ring = nullptr;
    }
    const CaptureClock* Clock() const override { return &m_source->Clock(); }

private:
    const std::shared_ptr<TestCaptureSource> m_source;
    CaptureTarget* m_ring = nullptr;   // consumer only: the ring this device delivers into
};

}   // namespace

TestCaptureSource::TestCaptureSource() = default;

void TestCaptureSource::SetPositionSignal()
{
    std::lock_guard lock(m_mutex);
    m_signal = Signal::Position;
}

void TestCaptureSource::SetCountSignal()
{
    std::lock_guard lock(m_mutex);
    m_signal = Signal::Count;
}

std::uint64_t TestCaptureSource::CountOf(std::int16_t left, std::int16_t right)
{
    // Going through uint16_t keeps a negative sample from sign-extending over the upper bits:
    // frame 98304 arrives as left -32768, right 1, and gives back 32768 + 65536.
    return std::uint64_t{static_cast<std::uint16_t>(left)} |
           std::uint64_t{static_cast<std::uint16_t>(right)} << 16;
}

void TestCaptureSource::SetSineSignal(double frequencyHz, double amplitude)
{
    SetSineSignal(frequencyHz, amplitude, amplitude);
}

void TestCaptureSource::SetSineSignal(double frequencyHz, double leftAmplitude, double rightAmplitude)
{
    std::lock_guard lock(m_mutex);
    m_signal = Signal::Sine;
    m_frequency = frequencyHz;
    m_amplitude = std::clamp(leftAmplitude, 0.0, 1.0);
    m_rightAmplitude = std::clamp(rightAmplitude, 0.0, 1.0);
}

std::int16_t TestCaptureSource::PositionSample(std::uint64_t frame, unsigned channel)
{
    // Frame 5 gives 5 and -6, frame 32767 gives 32767 and -32768, and frame 32768 starts again at
    // 0 and -1.
    const auto ramp = static_cast<int>(frame % 32768);
    return static_cast<std::int16_t>(channel == 0 ? ramp : -1 - ramp);
}

void TestCaptureSource::SetFormats(DWORD formats)
{
    std::lock_guard lock(m_mutex);
    m_formats = formats;
}

void TestCaptureSource::SetRefuseOpen(bool refuse)
{
    std::lock_guard lock(m_mutex);
    m_refuseOpen = refuse;
}

bool TestCaptureSource::RefusesOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_refuseOpen;
}

DWORD TestCaptureSource::Formats() const
{
    std::lock_guard lock(m_mutex);
    return m_formats;
}

void TestCaptureSource::SetManualClock(bool manual)
{
    m_manual.store(manual);
}

void TestCaptureSource::AdvanceClock(std::chrono::nanoseconds time)
{
    m_manualClock.m_now.fetch_add(time.count());
}

const CaptureClock& TestCaptureSource::Clock() const
{
    return m_manual.load() ? static_cast<const CaptureClock&>(m_manualClock)
                           : SteadyCaptureClock();
}

DWORD TestCaptureSource::Produce(DWORD frames)
{
    // Held for the whole call, so once Unbind has returned no write to that target is under way or
    // can follow.
    std::lock_guard lock(m_mutex);
    DWORD delivered = 0;
    while (frames > 0) {
        const DWORD n = std::min(frames, kChunkFrames);
        for (DWORD i = 0; i < n; ++i) {
            const std::uint64_t frame = m_frames + i;
            for (DWORD c = 0; c < m_channels; ++c) {
                std::int16_t sample = PositionSample(frame, c);
                if (m_signal == Signal::Count)
                    sample = static_cast<std::int16_t>(
                        static_cast<std::uint16_t>(frame >> (c == 0 ? 0 : 16)));
                if (m_signal == Signal::Sine) {
                    // The phase comes from the absolute frame index, so the wave runs on unbroken
                    // across chunks and calls. At 441 Hz and a rate of 44100, frame 25 is a
                    // quarter turn, the peak.
                    const double phase = 2.0 * std::numbers::pi * m_frequency *
                                         static_cast<double>(frame) / static_cast<double>(m_rate);
                    sample = static_cast<std::int16_t>(
                        std::lround(32767.0 * (c == 0 ? m_amplitude : m_rightAmplitude) * std::sin(phase)));
                }
                m_scratch[i * m_channels + c] = sample;
            }
        }
        // Write counts in bytes: 512 stereo frames are offered as 2048, and a result of 1000 would
        // count as 250 frames.
        if (m_ring != nullptr && !m_failed)
            delivered += m_ring->Write(m_scratch, n * m_channels * 2) / (m_channels * 2);
        // Advances by the whole chunk whatever the target took, so undelivered frames show up as a
        // jump in the signal.
        m_frames += n;
        frames -= n;
    }
    return delivered;
}

std::uint64_t TestCaptureSource::FramesProduced() const
{
    std::lock_guard lock(m_mutex);
    return m_frames;
}

void TestCaptureSource::Fail()
{
    std::lock_guard lock(m_mutex);
    // Never cleared, so every later Bind is refused. The target is told with the mutex held, so
    // its Fail must not call back into this source on the same thread.
    m_failed = true;
    if (m_ring != nullptr)
        m_ring->Fail();
}

HRESULT TestCaptureSource::Bind(const WAVEFORMATEX& format, CaptureTarget& ring)
{
    std::lock_guard lock(m_mutex);
    if (m_failed)
        return DSERR_NODRIVER;
    // The target already bound may bind again and so change the format; another one has to wait
    // for Unbind.
    if (m_ring != nullptr && m_ring != &ring)
        return DSERR_ALLOCATED;
    m_ring = &ring;
    m_rate = format.nSamplesPerSec;
    m_channels = format.nChannels;
    return DS_OK;
}

void TestCaptureSource::Unbind(CaptureTarget& ring)
{
    std::lock_guard lock(m_mutex);
    // A target that is not the bound one is ignored, so it cannot detach another's capture.
    if (m_ring == &ring)
        m_ring = nullptr;
}

void InstallTestCaptureSource(std::shared_ptr<TestCaptureSource> source)
{
    std::lock_guard lock(g_installMutex);
    g_installed = std::move(source);
}

std::shared_ptr<TestCaptureSource> InstalledTestCaptureSource()
{
    std::lock_guard lock(g_installMutex);
    return g_installed;
}

std::unique_ptr<CaptureDevice> OpenTestCapture(std::shared_ptr<TestCaptureSource> source)
{
    // The null check comes first, so the result of InstalledTestCaptureSource can be passed on
    // even when nothing is installed.
    if (source == nullptr || source->RefusesOpen())
        return nullptr;
    return std::make_unique<TestCaptureDevice>(std::move(source));
}
