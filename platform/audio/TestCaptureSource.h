// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A capture device for tests, injected in-process: once installed, DirectSoundCaptureCreate opens
// it instead of any real backend. The test paces it: Produce delivers frames as a device thread
// would, on the calling thread. Its losses are measured on the steady clock, or on a clock the
// test moves (SetManualClock), so that silences take no time to test.
//
// Thread safety: all members may be called from any thread. Produce, Fail and the consumer's
// Start/Stop of a buffer on this device serialise on the source's own mutex; a consumer's segment
// locks never take it.
#include "platform/audio/CaptureDevice.h"
#include "platform/audio/CaptureLosses.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

class CaptureTarget;

class TestCaptureSource {
public:
    TestCaptureSource();

    // The generator for the frames produced from now on.
    // Position: sample of frame f is f mod 32768 on the left, -1 - (f mod 32768) on the right,
    // where f counts every frame produced since construction.
    void SetPositionSignal();
    // Count: frame f carries the low 16 bits of f on the left and the next 16 on the right, so
    // that a frame of the first 2^32 is known by its samples (CountOf).
    void SetCountSignal();
    static std::uint64_t CountOf(std::int16_t left, std::int16_t right);
    // A sine of frequencyHz at the buffer's rate, peak amplitude (0 to 1) of full scale, on all
    // channels; or with the right channel's (and any later one's) peak apart.
    void SetSineSignal(double frequencyHz, double amplitude);
    void SetSineSignal(double frequencyHz, double leftAmplitude, double rightAmplitude);
    static std::int16_t PositionSample(std::uint64_t frame, unsigned channel);

    // DSCCAPS_FORMAT_* bits the device reports (both by default); 0 makes it unable to capture.
    void SetFormats(DWORD formats);
    // While set, DirectSoundCaptureCreate fails as if there were no device.
    void SetRefuseOpen(bool refuse);
    bool RefusesOpen() const;

    // For buffers created from now on: whether their losses are measured on the source's own
    // clock, which stands still until AdvanceClock moves it.
    void SetManualClock(bool manual);
    void AdvanceClock(std::chrono::nanoseconds time);
    const CaptureClock& Clock() const;

    // Produces frames. Those that meet a capturing buffer are written into it; returns their count.
    DWORD Produce(DWORD frames);
    // Frames produced so far: the index of the next frame.
    std::uint64_t FramesProduced() const;
    // The device goes away: a capturing buffer stops with its events set once; the device produces
    // nothing more and cannot start again.
    void Fail();

    // For the device object only.
    DWORD Formats() const;
    HRESULT Bind(const WAVEFORMATEX& format, CaptureTarget& ring);
    void Unbind(CaptureTarget& ring);

private:
    enum class Signal { Position, Count, Sine };
    class ManualClock final : public CaptureClock {
    public:
        std::int64_t Nanoseconds() const override { return m_now.load(); }
        std::atomic<std::int64_t> m_now{0};   // written by the test, read by anyone
    };
    static constexpr DWORD kChunkFrames = 512;

    ManualClock m_manualClock;
    std::atomic<bool> m_manual{false};   // written by the test, read by the device's set-up

    mutable std::mutex m_mutex;
    // All below guarded by m_mutex.
    Signal m_signal = Signal::Position;
    double m_frequency = 0.0;
    double m_amplitude = 0.0;        // the left channel's
    double m_rightAmplitude = 0.0;   // every other channel's
    DWORD m_formats = DSCCAPS_FORMAT_MONO16 | DSCCAPS_FORMAT_STEREO16;
    bool m_refuseOpen = false;
    bool m_failed = false;
    std::uint64_t m_frames = 0;
    CaptureTarget* m_ring = nullptr;
    DWORD m_rate = 44100;
    DWORD m_channels = 2;
    std::int16_t m_scratch[kChunkFrames * 2] = {};
};

// Installs source for every later DirectSoundCaptureCreate of this process; nullptr removes it.
// Devices already open keep the source they got.
void InstallTestCaptureSource(std::shared_ptr<TestCaptureSource> source);

// For DirectSoundCaptureCreate: the installed source, if any, and a device over it (nullptr while
// the source refuses to open).
std::shared_ptr<TestCaptureSource> InstalledTestCaptureSource();
std::unique_ptr<CaptureDevice> OpenTestCapture(std::shared_ptr<TestCaptureSource> source);
