// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Capture from the sound server's default source through libpulse. The client and its record
// stream are both named "Tapvox". The server is never spawned.
#include "platform/audio/CaptureDevice.h"

#include <memory>

// Connects to the sound server; nullptr when none answers.
std::unique_ptr<CaptureDevice> OpenPulseCapture();
