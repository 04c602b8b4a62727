// SPDX-License-Identifier: GPL-3.0-or-later
#include "lame_enc/StreamConfig.h"

#include <algorithm>
#include <array>

#include "lame_enc/Presets.h"

namespace lame_enc {

namespace {

// Checks a configuration record and turns it into libmp3lame settings. LameStream::Create runs
// ValidateConfig first and then ApplyConfig on a fresh context, before lame_init_params.
// ApplyConfig casts and passes values on without range checks of its own, so it depends on that
// order. Both ask PresetReplacesFields whether the record's mode and bitrate fields count, and
// must keep agreeing on it.
constexpr std::array<std::uint32_t, 9> kSampleRates = {8000,  11025, 12000, 16000, 22050,
                                                       24000, 32000, 44100, 48000};
// Every layer III bitrate of MPEG-1, MPEG-2 and MPEG-2.5.
constexpr std::array<std::uint32_t, 18> kBitrates = {8,   16,  24,  32,  40,  48,  56,  64,  80,
                                                     96,  112, 128, 144, 160, 192, 224, 256, 320};
constexpr std::uint32_t kAbrMinKbps = 8;
constexpr std::uint32_t kAbrMaxKbps = 320;

template <typename Table>
bool Contains(const Table& table, std::uint32_t value)
{
    return std::find(table.begin(), table.end(), value) != table.end();
}

// With a preset of 6 or above only the preset number decides, so bEnableVBR and nVbrMethod are
// ignored.
bool UsesAbr(const BE_CONFIG& config)
{
    const auto& lhv1 = config.format.LHV1;
    if (PresetReplacesFields(lhv1.nPreset))
        return lhv1.nPreset == LQP_ABR;
    return lhv1.bEnableVBR && lhv1.nVbrMethod == VBR_METHOD_ABR;
}

// Rounds to the nearest kbit/s: 128499 gives 128 and 128500 gives 129. A value so large that the
// addition wraps gives 0, which the lower limit refuses. Preset 11 converts through KbpsFromBps in
// Presets.cpp, so both must round alike for the checked value to be the applied one.
std::uint32_t AbrKbps(const BE_CONFIG& config)
{
    return (config.format.LHV1.dwVbrAbr_bps + 500) / 1000;
}

// For presets such as LQP_STANDARD both this and UsesAbr are false, so no bitrate from the record
// is checked.
bool UsesCbr(const BE_CONFIG& config)
{
    const auto& lhv1 = config.format.LHV1;
    if (PresetReplacesFields(lhv1.nPreset))
        return lhv1.nPreset == LQP_CBR;
    return !lhv1.bEnableVBR;
}

// nQuality counts only when its high byte is the bitwise NOT of its low byte.
bool HasQuality(const BE_CONFIG& config, int& quality)
{
    const unsigned value = config.format.LHV1.nQuality;
    const unsigned low = value & 0xFFu;
    const unsigned high = value >> 8;
    // 0xFD02 passes and gives quality 2, since NOT 0x02 is 0xFD. A zeroed field fails, so it
    // leaves the quality alone instead of asking for 0, the slowest.
    if (high != (~low & 0xFFu))
        return false;
    quality = static_cast<int>(low);
    return true;
}

vbr_mode VbrModeOf(std::int32_t method)
{
    switch (method) {
    case VBR_METHOD_OLD:
        return vbr_rh;
    case VBR_METHOD_ABR:
        return vbr_abr;
    case VBR_METHOD_NEW:
    case VBR_METHOD_MTRH:
        return vbr_mtrh;
    // Takes VBR_METHOD_NONE and VBR_METHOD_DEFAULT.
    default:
        return vbr_default;
    }
}

}

// Describes the caller's input, so it looks at nMode alone. A mono preset does not change it: with
// a stereo nMode the samples stay interleaved pairs and libmp3lame mixes them down.
int ChannelsOf(const BE_CONFIG& config)
{
    return config.format.LHV1.nMode == BE_MP3_MODE_MONO ? 1 : 2;
}

BE_ERR ValidateConfig(const BE_CONFIG& config)
{
    const auto& lhv1 = config.format.LHV1;
    // Comes first because the other fields mean something only once the record's type, version and
    // size match.
    if (config.dwConfig != BE_CONFIG_LAME || lhv1.dwStructVersion != 1
        || lhv1.dwStructSize != sizeof(BE_CONFIG))
        return BE_ERR_INVALID_FORMAT;

    if (!Contains(kSampleRates, lhv1.dwSampleRate))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    // 0 leaves the choice of output rate to libmp3lame.
    if (lhv1.dwReSampleRate != 0 && !Contains(kSampleRates, lhv1.dwReSampleRate))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (lhv1.nMode < BE_MP3_MODE_STEREO || lhv1.nMode > BE_MP3_MODE_MONO)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (!IsKnownPreset(lhv1.nPreset))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (lhv1.dwEmphasis > 3)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;

    // Values left in fields that a preset replaces must not get the record refused.
    const bool fieldsApply = !PresetReplacesFields(lhv1.nPreset);
    if (UsesCbr(config) && !Contains(kBitrates, lhv1.dwBitrate))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (UsesAbr(config) && (AbrKbps(config) < kAbrMinKbps || AbrKbps(config) > kAbrMaxKbps))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (fieldsApply && lhv1.bEnableVBR) {
        if (lhv1.nVBRQuality < 0 || lhv1.nVBRQuality > 9)
            return BE_ERR_INVALID_FORMAT_PARAMETERS;
        if (lhv1.nVbrMethod < VBR_METHOD_NONE || lhv1.nVbrMethod > VBR_METHOD_ABR)
            return BE_ERR_INVALID_FORMAT_PARAMETERS;
        // A dwBitrate above dwMaxBitrate is let through here, as ApplyConfig lowers it.
        if (!Contains(kBitrates, lhv1.dwBitrate) || !Contains(kBitrates, lhv1.dwMaxBitrate))
            return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    return BE_ERR_SUCCESSFUL;
}

// Each step runs only while ok holds, so the first refusal skips the remaining setters and the
// preset. The context is then half configured, and Create discards it.
bool ApplyConfig(lame_global_flags* flags, const BE_CONFIG& config)
{
    const auto& lhv1 = config.format.LHV1;
    bool ok = lame_set_num_channels(flags, ChannelsOf(config)) == 0;
    ok = ok && lame_set_in_samplerate(flags, static_cast<int>(lhv1.dwSampleRate)) == 0;
    ok = ok && lame_set_out_samplerate(flags, static_cast<int>(lhv1.dwReSampleRate)) == 0;

    // dwMpegVersion is not applied: the output rate decides the MPEG version. libmp3lame has one
    // psychoacoustic model, so dwPsyModel has nothing to choose.
    ok = ok && lame_set_emphasis(flags, static_cast<int>(lhv1.dwEmphasis)) == 0;
    ok = ok && lame_set_error_protection(flags, lhv1.bCRC != 0) == 0;
    ok = ok && lame_set_original(flags, lhv1.bOriginal != 0) == 0;
    ok = ok && lame_set_copyright(flags, lhv1.bCopyright != 0) == 0;
    ok = ok && lame_set_extension(flags, lhv1.bPrivate != 0) == 0;
    ok = ok && lame_set_disable_reservoir(flags, lhv1.bNoRes != 0) == 0;
    ok = ok && lame_set_strict_ISO(flags, lhv1.bStrictIso != 0) == 0;
    ok = ok && lame_set_bWriteVbrTag(flags, lhv1.bWriteVBRHeader != 0) == 0;

    // Presets below 6 keep these settings and change only what their table entry names, so preset
    // 2 keeps the record's bitrate and sets the quality.
    if (!PresetReplacesFields(lhv1.nPreset)) {
        ok = ok && lame_set_mode(flags, static_cast<MPEG_mode>(lhv1.nMode)) == 0;
        if (!lhv1.bEnableVBR) {
            ok = ok && lame_set_VBR(flags, vbr_off) == 0;
            ok = ok && lame_set_brate(flags, static_cast<int>(lhv1.dwBitrate)) == 0;
        } else {
            ok = ok && lame_set_VBR(flags, VbrModeOf(lhv1.nVbrMethod)) == 0;
            ok = ok && lame_set_VBR_q(flags, lhv1.nVBRQuality) == 0;
            // dwBitrate is a hard floor, so no frame of the stream drops below it. A floor above
            // dwMaxBitrate drops to it: libmp3lame left with such a pair writes frames above both.
            const std::uint32_t floorKbps = std::min(lhv1.dwBitrate, lhv1.dwMaxBitrate);
            // With dwBitrate 192 and dwMaxBitrate 128 the floor becomes 128.
            ok = ok && lame_set_VBR_min_bitrate_kbps(flags, static_cast<int>(floorKbps)) == 0;
            ok = ok && lame_set_VBR_hard_min(flags, 1) == 0;
            ok = ok
                && lame_set_VBR_max_bitrate_kbps(flags, static_cast<int>(lhv1.dwMaxBitrate)) == 0;
            if (lhv1.nVbrMethod == VBR_METHOD_ABR)
                ok = ok
                    && lame_set_VBR_mean_bitrate_kbps(flags, static_cast<int>(AbrKbps(config)))
                        == 0;
        }
    }

    int quality = 0;
    if (HasQuality(config, quality))
        ok = ok && lame_set_quality(flags, quality) == 0;

    // Must come last so that the preset wins: LQP_LOW_QUALITY sets quality 9 even where nQuality
    // has just set another.
    return ok && ApplyPreset(flags, config);
}

}
