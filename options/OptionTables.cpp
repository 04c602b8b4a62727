// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/OptionTables.h"

#include "lame_enc/BeConfig.h"

// Holds the constants that give the options lists their choices, in plain arrays and in name/value
// pairs matched by position. The header's extern declarations give these const arrays external
// linkage, so its include must stay. An initializer shorter than the declared size still compiles
// and leaves zeros or null names at the end.
const std::array<DWORD, 14> g_nBitrates = {32,  40,  48,  56,  64,  80,  96,
                                           112, 128, 160, 192, 224, 256, 320};

const std::array<DWORD, 3> g_nSampleRates = {32000, 44100, 48000};

const std::array<DWORD, 6> g_nResampleRates = {0, 8000, 16000, 32000, 44100, 48000};

const std::array<const char*, 4> g_strStereoModes = {"Stereo", "Joint stereo", "Dual channel",
                                                     "Mono"};
// Same order as g_strStereoModes: index 1 pairs "Joint stereo" with BE_MP3_MODE_JSTEREO.
const std::array<std::int32_t, 4> g_nStereoModes = {BE_MP3_MODE_STEREO, BE_MP3_MODE_JSTEREO,
                                                    BE_MP3_MODE_DUALCHANNEL, BE_MP3_MODE_MONO};

// Index 6, "Very high", must stay the last plain entry: inserting one before it means raising
// kLastPlainPreset too.
const std::array<const char*, 17> g_strPresets = {
    "None",         "Normal",       "Low",          "High",         "Voice",
    "R3 mix",       "Very high",    "Preset.Phone", "Preset.SW",    "Preset.AM",
    "Preset.FM",    "Preset.Voice", "Preset.Radio", "Preset.Tape",  "Preset.Hi-Fi",
    "Preset.CD",    "Preset.Studio"};
// Two voice entries differ: index 4 is LQP_VOICE_QUALITY, index 11 ("Preset.Voice") is LQP_VOICE.
const std::array<std::int32_t, 17> g_nPresets = {
    LQP_NOPRESET, LQP_NORMAL_QUALITY, LQP_LOW_QUALITY, LQP_HIGH_QUALITY, LQP_VOICE_QUALITY,
    LQP_R3MIX,    LQP_VERYHIGH_QUALITY, LQP_PHONE,     LQP_SW,           LQP_AM,
    LQP_FM,       LQP_VOICE,          LQP_RADIO,       LQP_TAPE,         LQP_HIFI,
    LQP_CD,       LQP_STUDIO};
