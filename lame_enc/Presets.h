// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// nPreset values of the configuration record and the libmp3lame settings each one stands for.
#include <cstdint>

#include <lame/lame.h>

#include "lame_enc/BeConfig.h"

namespace lame_enc {

bool IsKnownPreset(std::int32_t preset);

// Named presets (6 and above) replace the record's mode, VBR, bitrate and ABR fields.
bool PresetReplacesFields(std::int32_t preset);

// Applies the preset's settings over those already made from the record. Presets 11 (ABR) and
// 12 (CBR) take their bitrate from dwVbrAbr_bps and dwBitrate. False when libmp3lame refuses.
bool ApplyPreset(lame_global_flags* flags, const BE_CONFIG& config);

}
