// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fixed value and name tables behind the options dialog's lists. A list's index is the
// table's index; names and values of one list share it.
// Thread safety: constants, readable from any thread.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/kernel/Types.h"

// Kilobits per second, shown as "%d kbps"; fills both Bitrate and Max bitrate.
extern const std::array<DWORD, 14> g_nBitrates;

// Hertz, shown as "%d Hz".
extern const std::array<DWORD, 3> g_nSampleRates;

// Hertz; entry 0 lets the encoder choose the output rate and is shown as "Auto".
extern const std::array<DWORD, 6> g_nResampleRates;

// The encoder record's nMode values with their names.
extern const std::array<const char*, 4> g_strStereoModes;
extern const std::array<std::int32_t, 4> g_nStereoModes;

// The encoder record's nPreset values with their names. Entries after kLastPlainPreset are
// the named presets, which fix mode, bitrate and VBR themselves.
extern const std::array<const char*, 17> g_strPresets;
extern const std::array<std::int32_t, 17> g_nPresets;
constexpr int kLastPlainPreset = 6;
