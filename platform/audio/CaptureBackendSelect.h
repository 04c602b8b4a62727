// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which backend DirectSoundCaptureCreate tries, for tests that need one in particular. An installed
// test source still comes first.
//
// Thread safety: any thread; takes effect at the next DirectSoundCaptureCreate.

enum class CaptureBackend {
    Automatic,   // the sound server if one answers, else ALSA's default PCM
    Pulse,
    Alsa,
};

void SelectCaptureBackend(CaptureBackend backend);
