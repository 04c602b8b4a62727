// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Capture from a source of the sound server through libpulse, the server's default unless one is
// named. The client and its record stream are both named "Tapvox". The server is never spawned.
// The stream may be moved to another source while it runs (the desktop's sound settings do).
#include "platform/audio/CaptureDevice.h"

#include <memory>

// Connects to the sound server for the named source (null: the default); nullptr with *failure
// set when no server answers or it has no such source.
std::unique_ptr<CaptureDevice> OpenPulseCapture(const char* source, CaptureOpenFailure* failure);
// The server's capture sources; false when no server answers.
bool ListPulseSources(std::vector<CaptureSource>* sources);
