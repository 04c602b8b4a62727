// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Capture from ALSA's "default" PCM through libasound, for systems where no sound server answers
// (or where "default" leads to one through ALSA's own plugins).
#include "platform/audio/CaptureDevice.h"

#include <memory>

// Opens the "default" capture PCM; nullptr when there is none.
std::unique_ptr<CaptureDevice> OpenAlsaCapture();
