// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Capture from an ALSA PCM through libasound, "default" unless one is named, for systems where no
// sound server answers (or where "default" leads to one through ALSA's own plugins).
#include "platform/audio/CaptureDevice.h"

#include <memory>

// Opens the named capture PCM (null: "default"); nullptr with *failure set when it does not open.
std::unique_ptr<CaptureDevice> OpenAlsaCapture(const char* source, CaptureOpenFailure* failure);
// The PCMs ALSA's configuration names that can capture; false when it names none.
bool ListAlsaSources(std::vector<CaptureSource>* sources);
