// SPDX-License-Identifier: GPL-3.0-or-later
#include "lame_enc/Presets.h"

namespace lame_enc {

namespace {

// What each nPreset means:
//   -1 none, 0 normal        nothing beyond the record's fields
//    1 low                   quality 9 (fastest)
//    2 high                  quality 2
//    3 voice quality         mono, ABR 56 kbps
//    4 r3mix                 libmp3lame's R3MIX
//    5 very high             quality 0 (slowest)
//    6 standard, 7 fast standard, 8 extreme, 9 fast extreme, 10 insane, 13 medium,
//   14 fast medium           libmp3lame's presets of the same names
//   11 ABR                   ABR at dwVbrAbr_bps
//   12 CBR                   CBR at dwBitrate (the nearest one libmp3lame has where the
//                            output rate lacks it)
//   1000 phone               mono, ABR 16 kbps
//   2000 SW                  mono, ABR 24 kbps
//   3000 AM                  mono, ABR 40 kbps
//   4000 FM, 6000 radio, 7000 tape
//                            ABR 112 kbps
//   5000 voice               mono, ABR 56 kbps
//   8000 hi-fi               ABR 160 kbps
//   9000 CD                  ABR 192 kbps
//   10000 studio             ABR 256 kbps
// An ABR preset is libmp3lame's preset number equal to the bitrate in kbps.
struct PresetEntry {
    std::int32_t preset;
    int quality;      // -1: left as it is
    int lamePreset;   // 0: none
    bool mono;
};

constexpr PresetEntry kPresets[] = {
    {LQP_NOPRESET, -1, 0, false},
    {LQP_NORMAL_QUALITY, -1, 0, false},
    {LQP_LOW_QUALITY, 9, 0, false},
    {LQP_HIGH_QUALITY, 2, 0, false},
    {LQP_VOICE_QUALITY, -1, 56, true},
    {LQP_R3MIX, -1, R3MIX, false},
    {LQP_VERYHIGH_QUALITY, 0, 0, false},
    {LQP_STANDARD, -1, STANDARD, false},
    {LQP_FAST_STANDARD, -1, STANDARD_FAST, false},
    {LQP_EXTREME, -1, EXTREME, false},
    {LQP_FAST_EXTREME, -1, EXTREME_FAST, false},
    {LQP_INSANE, -1, INSANE, false},
    {LQP_ABR, -1, 0, false},
    {LQP_CBR, -1, 0, false},
    {LQP_MEDIUM, -1, MEDIUM, false},
    {LQP_FAST_MEDIUM, -1, MEDIUM_FAST, false},
    {LQP_PHONE, -1, 16, true},
    {LQP_SW, -1, 24, true},
    {LQP_AM, -1, 40, true},
    {LQP_FM, -1, 112, false},
    {LQP_VOICE, -1, 56, true},
    {LQP_RADIO, -1, 112, false},
    {LQP_TAPE, -1, 112, false},
    {LQP_HIFI, -1, 160, false},
    {LQP_CD, -1, 192, false},
    {LQP_STUDIO, -1, 256, false},
};

const PresetEntry* FindPreset(std::int32_t preset)
{
    for (const auto& entry : kPresets) {
        if (entry.preset == preset)
            return &entry;
    }
    return nullptr;
}

int KbpsFromBps(std::uint32_t bps)
{
    return static_cast<int>((bps + 500) / 1000);
}

}

bool IsKnownPreset(std::int32_t preset)
{
    return FindPreset(preset) != nullptr;
}

bool PresetReplacesFields(std::int32_t preset)
{
    return preset >= LQP_STANDARD;
}

bool ApplyPreset(lame_global_flags* flags, const BE_CONFIG& config)
{
    const auto& lhv1 = config.format.LHV1;
    const PresetEntry* entry = FindPreset(lhv1.nPreset);
    if (!entry)
        return false;

    // lame_set_preset answers the preset it was given, or a negative value on failure.
    if (entry->preset == LQP_ABR)
        return lame_set_preset(flags, KbpsFromBps(lhv1.dwVbrAbr_bps)) >= 0;
    if (entry->preset == LQP_CBR) {
        const int kbps = static_cast<int>(lhv1.dwBitrate);
        return lame_set_preset(flags, kbps) >= 0 && lame_set_VBR(flags, vbr_off) == 0
            && lame_set_brate(flags, kbps) == 0;
    }

    if (entry->mono && lame_set_mode(flags, MONO) != 0)
        return false;
    if (entry->lamePreset != 0 && lame_set_preset(flags, entry->lamePreset) < 0)
        return false;
    if (entry->quality >= 0 && lame_set_quality(flags, entry->quality) != 0)
        return false;
    return true;
}

}
