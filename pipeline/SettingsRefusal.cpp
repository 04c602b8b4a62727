// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/SettingsRefusal.h"

#include "platform/kernel/Translate.h"

#include <cstdint>
#include <vector>

namespace {

// One setting of the options dialog: its field in the record and the values worth offering.
struct Setting {
    // Serves both as the key for the translated label and as the setting name handed back to the
    // caller.
    const char* name;
    // Probed in this order, which is also the order in which the message lists the accepted
    // values.
    std::vector<std::int64_t> candidates;
    // Plain function pointers, so the lambdas in Settings must not capture anything. The 64-bit
    // value holds the unsigned and the signed fields alike.
    std::int64_t (*get)(const BE_CONFIG&);
    void (*set)(BE_CONFIG&, std::int64_t);
    std::string (*show)(std::int64_t);
};

std::string Hertz(std::int64_t value) { return std::to_string(value) + " Hz"; }
std::string Kbps(std::int64_t value) { return std::to_string(value) + " kbps"; }
std::string Plain(std::int64_t value) { return std::to_string(value); }

std::string ResampleRate(std::int64_t value)
{
    return value == 0 ? Tr("CDlgOptions", "Auto") : Hertz(value);
}

// The refused record's own mode is shown through this too and need not be one of the four, so an
// unknown value appears as its number.
std::string StereoMode(std::int64_t value)
{
    switch (value) {
    case BE_MP3_MODE_STEREO:
        return Tr("OptionTables", "Stereo");
    case BE_MP3_MODE_JSTEREO:
        return Tr("OptionTables", "Joint stereo");
    case BE_MP3_MODE_DUALCHANNEL:
        return Tr("OptionTables", "Dual channel");
    case BE_MP3_MODE_MONO:
        return Tr("OptionTables", "Mono");
    default:
        return std::to_string(value);
    }
}

// Two overloads, so that getters can read a const record and setters can write through the same
// path.
auto& Lhv1(BE_CONFIG& config) { return config.format.LHV1; }
const auto& Lhv1(const BE_CONFIG& config) { return config.format.LHV1; }

// Settings copies these vectors on its first call, so that call must come after this file's
// globals have been constructed.
const std::vector<std::int64_t> kRates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100,
                                          48000};
// The layer III bitrates of MPEG-1 and MPEG-2 merged; which of them suit the sample rate is left
// to the probes.
const std::vector<std::int64_t> kBitrates = {8,   16,  24,  32,  40,  48,  56,  64,  80,
                                             96,  112, 128, 144, 160, 192, 224, 256, 320};

// Settings that override others come last: a named preset replaces the bitrate and mode, so it
// would "repair" a bitrate it merely hides.
const std::vector<Setting>& Settings()
{
    static const std::vector<Setting> settings = {
        {"Bitrate", kBitrates, [](const BE_CONFIG& c) -> std::int64_t { return Lhv1(c).dwBitrate; },
         [](BE_CONFIG& c, std::int64_t v) { Lhv1(c).dwBitrate = static_cast<std::uint32_t>(v); },
         Kbps},
        {"Max bitrate", kBitrates,
         [](const BE_CONFIG& c) -> std::int64_t { return Lhv1(c).dwMaxBitrate; },
         [](BE_CONFIG& c, std::int64_t v) { Lhv1(c).dwMaxBitrate = static_cast<std::uint32_t>(v); },
         Kbps},
        {"VBR quality", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         [](const BE_CONFIG& c) -> std::int64_t { return Lhv1(c).nVBRQuality; },
         [](BE_CONFIG& c, std::int64_t v) { Lhv1(c).nVBRQuality = static_cast<std::int32_t>(v); },
         Plain},
        {"Sample rate", kRates,
         [](const BE_CONFIG& c) -> std::int64_t { return Lhv1(c).dwSampleRate; },
         [](BE_CONFIG& c, std::int64_t v) { Lhv1(c).dwSampleRate = static_cast<std::uint32_t>(v); },
         Hertz},
        {"Resample rate", [] {
             // Zero goes in front of the ordinary rates, so that Auto leads the list in the
             // message.
             std::vector<std::int64_t> rates = {0};
             rates.insert(rates.end(), kRates.begin(), kRates.end());
             return rates;
         }(),
         [](const BE_CONFIG& c) -> std::int64_t { return Lhv1(c).dwReSampleRate; },
         [](BE_CONFIG& c, std::int64_t v) {
             Lhv1(c).dwReSampleRate = static_cast<std::uint32_t>(v);
         },
         ResampleRate},
        {"Stereo mode",
         {BE_MP3_MODE_STEREO, BE_MP3_MODE_JSTEREO, BE_MP3_MODE_DUALCHANNEL, BE_MP3_MODE_MONO},
         [](const BE_CONFIG& c) -> std::int64_t { return Lhv1(c).nMode; },
         [](BE_CONFIG& c, std::int64_t v) { Lhv1(c).nMode = static_cast<std::int32_t>(v); },
         StereoMode},
        {"Quality preset",
         {LQP_NOPRESET, LQP_NORMAL_QUALITY, LQP_LOW_QUALITY, LQP_HIGH_QUALITY, LQP_VOICE_QUALITY,
          LQP_R3MIX, LQP_VERYHIGH_QUALITY, LQP_PHONE, LQP_SW, LQP_AM, LQP_FM, LQP_VOICE,
          LQP_RADIO, LQP_TAPE, LQP_HIFI, LQP_CD, LQP_STUDIO},
         [](const BE_CONFIG& c) -> std::int64_t { return Lhv1(c).nPreset; },
         [](BE_CONFIG& c, std::int64_t v) { Lhv1(c).nPreset = static_cast<std::int32_t>(v); },
         Plain},
    };
    return settings;
}

// Tries a record by opening a stream on it and closing that stream at once. The library gets a
// writable pointer, hence the copy: the caller's record stays as it was. A success code alone does
// not count as acceptance; the sample count and the buffer size must also be nonzero.
bool Accepts(const BE_CONFIG& config, BEINITSTREAM init, BECLOSESTREAM close)
{
    BE_CONFIG copy = config;
    std::uint32_t samples = 0;
    std::uint32_t bufferSize = 0;
    HBE_STREAM stream = 0;
    const BE_ERR error = init(&copy, &samples, &bufferSize, &stream);
    // Goes by the handle and not by the error code, so that a stream opened along with an error is
    // not left open.
    if (stream != 0)
        close(stream);
    return error == BE_ERR_SUCCESSFUL && samples != 0 && bufferSize != 0;
}

std::string Join(const std::vector<std::int64_t>& values, std::string (*show)(std::int64_t))
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0)
            text += ", ";
        // A unit is said once, after the last value: "32, 40, 48 kbps".
        const std::string shown = show(values[i]);
        const std::string plain = Plain(values[i]);
        // Only a text that begins with its number is shortened, so Auto and the mode names appear
        // whole in any position: "Auto, 8000, 11025 Hz".
        text += i + 1 < values.size() && shown.rfind(plain, 0) == 0 ? plain : shown;
    }
    return text;
}


// The general answer when no setting can be named: for an error code without a text of its own,
// and when no single change makes the record acceptable.
std::string Unaccepted(const std::string& code)
{
    return FormatText(Tr("SettingsRefusal", "the encoder does not accept these settings (error %1)"),
                      {code});
}

}   // namespace

// Goes by the error code first: only BE_ERR_INVALID_FORMAT_PARAMETERS leads to the probing loop,
// as the other codes get a fixed text and an empty setting name. The loop stops at the first
// setting that helps, but tries all of that setting's candidates, so that the message can list
// every accepted one.
SettingsRefusal ExplainRefusedSettings(const BE_CONFIG& config, BE_ERR error, BEINITSTREAM init,
                                       BECLOSESTREAM close)
{
    const std::string code = std::to_string(error);
    switch (error) {
    case BE_ERR_INVALID_FORMAT:
        return {"", FormatText(Tr("SettingsRefusal", "the encoder does not accept this kind of "
                                                     "settings record (error %1)"),
                               {code})};
    case BE_ERR_NO_MORE_HANDLES:
        return {"", FormatText(Tr("SettingsRefusal", "the encoder has no stream to spare (error %1)"),
                               {code})};
    case BE_ERR_INVALID_FORMAT_PARAMETERS:
        break;
    default:
        return {"", Unaccepted(code)};
    }

    // The order of the table decides which name is given: if another bitrate and another sample
    // rate would each be accepted, the bitrate is named.
    for (const Setting& setting : Settings()) {
        const std::int64_t current = setting.get(config);
        std::vector<std::int64_t> accepted;
        for (const std::int64_t value : setting.candidates) {
            // This value is already in the refused record, so probing it would only repeat the
            // refusal.
            if (value == current)
                continue;
            // A fresh copy for each value, so that the probe differs from the refused record in
            // this one field.
            BE_CONFIG probe = config;
            setting.set(probe, value);
            if (Accepts(probe, init, close))
                accepted.push_back(value);
        }
        // No other value of this setting is enough by itself, so the next setting gets its turn.
        // When two settings are wrong independently of each other, the loop runs out and the
        // general text is returned.
        if (accepted.empty())
            continue;
        // The names are the options dialog's labels, translated there.
        return {setting.name,
                FormatText(Tr("SettingsRefusal", "the encoder does not accept %1 %2 with these "
                                                 "settings (error %3);\nit accepts %4"),
                           {Tr("Dialog129", setting.name), setting.show(current), code,
                            Join(accepted, setting.show)})};
    }
    return {"", Unaccepted(code)};
}
