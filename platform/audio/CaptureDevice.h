// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One opened capture device of a backend. The device's own thread only copies captured frames into
// the ring it is given (CaptureTarget::Write) and reports a failure (CaptureTarget::Fail).
//
// Thread safety: every member is called by the consumer side, one thread at a time.
#include "platform/audio/CaptureSources.h"
#include "platform/audio/CaptureTarget.h"
#include "platform/audio/DirectSoundCapture.h"

#include <cstdint>
#include <vector>

class CaptureClock;

class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;   // stops first when still capturing

    // DSCCAPS_FORMAT_* bits the device can capture, and the most channels it gives.
    virtual DWORD Formats() const = 0;
    virtual DWORD Channels() const = 0;

    // Checks that the device takes format; 16-bit PCM with 1 or 2 channels has been checked before.
    virtual HRESULT CheckFormat(const WAVEFORMATEX& format) = 0;
    // Begins delivering format into ring. fragmentBytes is what the consumer takes at a time (the
    // bytes between its notifications); a device holds back at most DeliveryBytes before it
    // delivers. The ring outlives the capture.
    virtual HRESULT Start(const WAVEFORMATEX& format, CaptureTarget& ring, DWORD fragmentBytes) = 0;
    // Returns once the device thread no longer touches the ring. Harmless when not started.
    virtual void Stop() = 0;
    // The clock the device's losses are measured on; null: the steady clock.
    virtual const CaptureClock* Clock() const { return nullptr; }
};

// What a device holds back before it delivers: the whole number of fragments nearest 100 ms of
// audio at bytesPerSecond, at least one. Fewer, larger deliveries wake the device thread and the
// consumer a few times less often; the consumer still takes every fragment on its own, in order.
constexpr DWORD DeliveryBytes(DWORD fragmentBytes, DWORD bytesPerSecond)
{
    if (fragmentBytes == 0)
        return 0;
    const std::uint64_t fragments = (std::uint64_t{bytesPerSecond} + 5 * fragmentBytes) /
                                    (10 * std::uint64_t{fragmentBytes});
    return static_cast<DWORD>((fragments > 0 ? fragments : 1) * fragmentBytes);
}

// Each backend is a module of its own, loaded at the first capture that needs it, so that a window
// that never records never maps the sound libraries. A module exports two functions of these
// names and types.

// Why a backend opened no device.
enum class CaptureOpenFailure {
    None,
    NoServer,       // no sound server answers
    NoDevice,       // the sound system has no capture device
    NoSuchSource,   // the sound system has no source of the name asked for
};
// The device it opened from the named source (null: the default), or null with *failure set.
using OpenCaptureProc = CaptureDevice* (*)(const char* source, CaptureOpenFailure* failure);
inline constexpr const char kOpenCaptureEntry[] = "TapvoxOpenCapture";
// Fills *sources with the sound system's capture sources; false when it reaches none.
using ListCaptureProc = bool (*)(std::vector<CaptureSource>* sources);
inline constexpr const char kListCaptureEntry[] = "TapvoxListCapture";
#define TAPVOX_CAPTURE_ENTRY extern "C" __attribute__((visibility("default")))
