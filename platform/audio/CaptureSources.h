// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The capture sources there are, and which of them DirectSoundCaptureCreate opens.
//
// A source is named as its sound system names it: a PulseAudio or PipeWire source
// ("alsa_input.pci-0000_00_1f.3.analog-stereo", or "tapvox_null.monitor", which records what that
// output plays) or, when no sound server answers, an ALSA PCM ("hw:CARD=PCH,DEV=0").
//
// Thread safety: any thread. Listing and checking load the backend modules as a capture does.
#include <string>
#include <vector>

struct CaptureSource {
    std::string name;          // what SelectCaptureSource takes
    std::string description;   // one line
    bool bMonitor = false;     // records what an output plays
    bool bDefault = false;     // what an unnamed capture opens
};

enum class CaptureSystem {
    None,     // neither a sound server nor ALSA answers
    Server,   // PulseAudio or PipeWire
    Alsa,
};

struct CaptureSourceList {
    CaptureSystem system = CaptureSystem::None;
    std::vector<CaptureSource> sources;
};

// The sound server's sources when one answers, else ALSA's. With CaptureSystem::None, or a
// backend module missing, GetCaptureCreateFailure says why.
CaptureSourceList ListCaptureSources();

enum class CaptureSourceCheck {
    Found,
    Unknown,    // the sound system has no source of that name
    NoSystem,   // no sound system to ask: GetCaptureCreateFailure says why
};
// Whether name is a source of the sound system: one it lists or, for ALSA, a PCM that opens.
CaptureSourceCheck CheckCaptureSource(const std::string& name);

// The source the next DirectSoundCaptureCreate opens; empty, the sound system's default.
void SelectCaptureSource(const std::string& name);
std::string SelectedCaptureSource();

// Why the last DirectSoundCaptureCreate (or listing) found no device, and what would mend it: one
// line of text; empty after one that succeeded.
std::string GetCaptureCreateFailure();
