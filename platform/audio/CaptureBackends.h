// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The backend modules as the capture layer uses them. Not for users of the layer.
#include "platform/audio/CaptureBackendSelect.h"
#include "platform/audio/CaptureDevice.h"

#include <memory>
#include <string>

// Opens the selected source through backend (Automatic: the server, else ALSA, as the source's
// name allows); null when none opens, with the reason for GetCaptureCreateFailure.
std::unique_ptr<CaptureDevice> OpenCaptureBackend(CaptureBackend backend);

// The reason GetCaptureCreateFailure gives; empty for success.
void SetCaptureCreateFailure(std::string text);
