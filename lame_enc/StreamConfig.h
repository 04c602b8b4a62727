// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The configuration record checked and turned into libmp3lame settings.
#include <lame/lame.h>

#include "lame_enc/BeConfig.h"

namespace lame_enc {

// 1 for mono (nMode 3), 2 for every other mode.
int ChannelsOf(const BE_CONFIG& config);

// Rejects every record libmp3lame cannot take before it sees it: BE_ERR_INVALID_FORMAT for a
// record of another kind or size, BE_ERR_INVALID_FORMAT_PARAMETERS for a value out of range.
// A bitrate the output rate does not offer is no reason: libmp3lame takes the nearest it has.
BE_ERR ValidateConfig(const BE_CONFIG& config);

// Sets a fresh context from a validated record; false when libmp3lame refuses a value. In VBR a
// Bitrate above the Max bitrate is lowered to it.
bool ApplyConfig(lame_global_flags* flags, const BE_CONFIG& config);

}
