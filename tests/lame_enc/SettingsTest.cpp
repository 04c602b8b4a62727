// SPDX-License-Identifier: GPL-3.0-or-later
// Every combination of settings the options dialog can store, put through the encoder library:
// each must record a decodable file, or be refused with a message that names the setting. And
// the message for records the library refuses.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lame_enc/BeConfig.h"
#include "options/OptionTables.h"
#include "pipeline/SettingsRefusal.h"
#include "tests/lame_enc/LameEncApi.h"
#include "tests/support/Mp3File.h"

namespace tapvox::test {
namespace {

struct Rates {
    DWORD sampleRate;
    DWORD resampleRate;   // 0: Auto
};

std::string RatesName(const Rates& rates)
{
    return std::to_string(rates.sampleRate) + "_to_"
        + (rates.resampleRate == 0 ? std::string("auto") : std::to_string(rates.resampleRate));
}

void PrintTo(const Rates& rates, std::ostream* os) { *os << RatesName(rates); }

std::vector<Rates> AllRates()
{
    std::vector<Rates> all;
    for (const DWORD rate : g_nSampleRates)
        for (const DWORD resample : g_nResampleRates)
            all.push_back({rate, resample});
    return all;
}

// What one combination did; a fault is described in failure.
struct Outcome {
    bool refused = false;
    std::string failure;
};

struct Expectation {
    bool cbr = false;              // the record's own CBR bitrate applies
    bool vbr = false;              // the record's own VBR bounds apply
    int channels = 0;              // 0: the preset decides
};

Outcome Record(const BE_CONFIG& config, const Expectation& expect, const std::string& label)
{
    const auto& lhv1 = config.format.LHV1;
    const int inChannels = lhv1.nMode == BE_MP3_MODE_MONO ? 1 : 2;
    const auto pcm = MakeTone(1000.0, static_cast<long>(lhv1.dwSampleRate), inChannels,
                              lhv1.dwSampleRate / 5);
    const std::string path = TempPath("sweep-" + label + ".mp3");
    const EncodeRun run = EncodeToFile(config, pcm, path);
    Outcome outcome;
    if (run.init != BE_ERR_SUCCESSFUL) {
        outcome.refused = true;
        const LameEncApi& api = LameEncApi::Get();
        const SettingsRefusal refusal = ExplainRefusedSettings(config, run.init, api.init,
                                                               api.close);
        if (refusal.setting.empty() || refusal.text.find(refusal.setting) == std::string::npos)
            outcome.failure = "refused naming no setting: " + refusal.text;
        return outcome;
    }
    const Decoded decoded = DecodeMp3(path);
    const auto audio = ScanMp3(ReadFileBytes(path)).AudioFrames();
    std::remove(path.c_str());
    if (run.firstEncodeError != BE_ERR_SUCCESSFUL || run.deinit != BE_ERR_SUCCESSFUL)
        outcome.failure = "encode error " + std::to_string(run.firstEncodeError);
    else if (!decoded.ok || decoded.frames == 0 || audio.empty())
        outcome.failure = "does not decode: " + decoded.error;
    else if (lhv1.dwReSampleRate != 0 && decoded.sampleRate != static_cast<long>(lhv1.dwReSampleRate))
        outcome.failure = "decodes at " + std::to_string(decoded.sampleRate) + " Hz";
    else if (expect.channels != 0 && decoded.channels != expect.channels)
        outcome.failure = "decodes with " + std::to_string(decoded.channels) + " channels";
    if (!outcome.failure.empty())
        return outcome;

    const int first = audio.front().header.bitrateKbps;
    for (const Frame& frame : audio) {
        const int kbps = frame.header.bitrateKbps;
        // CBR keeps one bitrate: the one asked for at MPEG-1, which has every bitrate of the
        // dialog, else the nearest one the output rate has, never above the one asked for.
        if (expect.cbr
            && (kbps != first
                || (frame.header.version == 10 ? kbps != static_cast<int>(lhv1.dwBitrate)
                                               : kbps > static_cast<int>(lhv1.dwBitrate)))) {
            outcome.failure = "CBR frame of " + std::to_string(kbps) + " kbps";
            break;
        }
        if (expect.vbr && kbps > static_cast<int>(lhv1.dwMaxBitrate)) {
            outcome.failure = "VBR frame of " + std::to_string(kbps) + " kbps above the maximum";
            break;
        }
    }
    return outcome;
}

class DialogSettings : public testing::TestWithParam<Rates> {};

TEST_P(DialogSettings, EveryCombinationRecordsOrNamesTheRefusedSetting)
{
    const Rates rates = GetParam();
    std::vector<std::string> failures;
    int combinations = 0;
    int refused = 0;
    const auto check = [&](const BE_CONFIG& config, const Expectation& expect,
                           const std::string& label) {
        ++combinations;
        const Outcome outcome = Record(config, expect, RatesName(rates) + "-" + label);
        refused += outcome.refused ? 1 : 0;
        if (!outcome.failure.empty())
            failures.push_back(label + ": " + outcome.failure);
    };

    BE_CONFIG base = DefaultConfig();
    base.format.LHV1.dwSampleRate = rates.sampleRate;
    base.format.LHV1.dwReSampleRate = rates.resampleRate;
    for (std::size_t m = 0; m < g_nStereoModes.size(); ++m) {
        BE_CONFIG config = base;
        config.format.LHV1.nMode = g_nStereoModes[m];
        const int channels = g_nStereoModes[m] == BE_MP3_MODE_MONO ? 1 : 2;
        const std::string mode = "mode" + std::to_string(g_nStereoModes[m]);
        for (std::size_t b = 0; b < g_nBitrates.size(); ++b) {
            config.format.LHV1.bEnableVBR = FALSE;
            config.format.LHV1.dwBitrate = g_nBitrates[b];
            check(config, {true, false, channels},
                  mode + "-cbr" + std::to_string(g_nBitrates[b]));
            config.format.LHV1.bEnableVBR = TRUE;
            for (std::size_t x = 0; x < g_nBitrates.size(); ++x) {
                config.format.LHV1.dwMaxBitrate = g_nBitrates[x];
                // Every slider position comes round across the pairs.
                config.format.LHV1.nVBRQuality = static_cast<std::int32_t>((b + x + m) % 10);
                check(config, {false, true, channels},
                      mode + "-vbr" + std::to_string(g_nBitrates[b]) + "-max"
                          + std::to_string(g_nBitrates[x]) + "-q"
                          + std::to_string(config.format.LHV1.nVBRQuality));
            }
        }
    }
    for (const std::int32_t preset : g_nPresets) {
        for (const BOOL vbr : {FALSE, TRUE}) {
            BE_CONFIG config = base;
            config.format.LHV1.nPreset = preset;
            config.format.LHV1.bEnableVBR = vbr;
            // Presets up to "Very high" keep the record's own bitrate, mode and VBR bounds, but
            // for voice quality (mono ABR) and r3mix (libmp3lame's own VBR).
            const bool own = preset <= g_nPresets[kLastPlainPreset] && preset != LQP_VOICE_QUALITY
                && preset != LQP_R3MIX;
            check(config, {own && !vbr, own && vbr, own ? 2 : 0},
                  "preset" + std::to_string(preset) + (vbr ? "-vbr" : "-cbr"));
        }
    }

    EXPECT_EQ(combinations, 4 * 14 * (1 + 14) + 17 * 2);
    std::string shown;
    for (std::size_t i = 0; i < failures.size() && i < 12; ++i)
        shown += "\n  " + failures[i];
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << combinations
                                  << " combinations failed (" << refused << " refused):" << shown;
}

INSTANTIATE_TEST_SUITE_P(Rates, DialogSettings, testing::ValuesIn(AllRates()),
                         [](const auto& tp) { return RatesName(tp.param); });

// ---- The message for a refused record ---------------------------------------------------------

struct RefusalCase {
    const char* name;
    void (*change)(BE_CONFIG&);
    const char* setting;               // empty: no single setting is to blame
    std::vector<const char*> inText;   // each must appear in the text
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

const RefusalCase kRefusals[] = {
    {"cbr_bitrate_1000", [](BE_CONFIG& c) { c.format.LHV1.dwBitrate = 1000; }, "Bitrate",
     {"does not accept Bitrate 1000 kbps", "(error 2)", "it accepts 8, 16, 24, 32, ",
      ", 256, 320 kbps"}},
    {"vbr_max_bitrate_100",
     [](BE_CONFIG& c) {
         c.format.LHV1.bEnableVBR = TRUE;
         c.format.LHV1.dwMaxBitrate = 100;
     },
     "Max bitrate", {"Max bitrate 100 kbps", "it accepts 8, 16, "}},
    {"vbr_quality_12",
     [](BE_CONFIG& c) {
         c.format.LHV1.bEnableVBR = TRUE;
         c.format.LHV1.nVBRQuality = 12;
     },
     "VBR quality", {"VBR quality 12", "it accepts 0, 1, 2, 3, 4, 5, 6, 7, 8, 9"}},
    {"sample_rate_12345", [](BE_CONFIG& c) { c.format.LHV1.dwSampleRate = 12345; },
     "Sample rate", {"Sample rate 12345 Hz", "32000, 44100, 48000 Hz"}},
    {"resample_rate_12345", [](BE_CONFIG& c) { c.format.LHV1.dwReSampleRate = 12345; },
     "Resample rate", {"Resample rate 12345 Hz", "it accepts Auto, 8000, ", "48000 Hz"}},
    {"mode_7", [](BE_CONFIG& c) { c.format.LHV1.nMode = 7; }, "Stereo mode",
     {"Stereo mode 7 with", "it accepts Stereo, Joint stereo, Dual channel, Mono"}},
    {"preset_42", [](BE_CONFIG& c) { c.format.LHV1.nPreset = 42; }, "Quality preset",
     {"Quality preset 42", "it accepts -1, 0, 1, "}},
    {"two_settings_at_once",
     [](BE_CONFIG& c) {
         c.format.LHV1.dwBitrate = 1000;
         c.format.LHV1.dwSampleRate = 12345;
     },
     "", {"the encoder does not accept these settings (error 2)"}},
    {"record_of_another_kind", [](BE_CONFIG& c) { c.dwConfig = 0; }, "",
     {"this kind of settings record (error 1)"}},
};

class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, NamesTheSettingAndWhatTheEncoderAccepts)
{
    const RefusalCase& c = GetParam();
    const LameEncApi& api = LameEncApi::Get();
    BE_CONFIG config = DefaultConfig();
    c.change(config);
    std::uint32_t samples = 0;
    std::uint32_t bufferSize = 0;
    HBE_STREAM stream = 0;
    const BE_ERR error = api.init(&config, &samples, &bufferSize, &stream);
    ASSERT_NE(error, BE_ERR_SUCCESSFUL);

    const SettingsRefusal refusal = ExplainRefusedSettings(config, error, api.init, api.close);
    EXPECT_EQ(refusal.setting, c.setting);
    for (const char* part : c.inText)
        EXPECT_NE(refusal.text.find(part), std::string::npos) << "\"" << part << "\" in\n"
                                                              << refusal.text;
}

INSTANTIATE_TEST_SUITE_P(Records, Refusal, testing::ValuesIn(kRefusals),
                         [](const auto& tp) { return std::string(tp.param.name); });

// Streams the library can hold at once, all closed again.
std::size_t StreamCapacity()
{
    const LameEncApi& api = LameEncApi::Get();
    BE_CONFIG config = DefaultConfig();
    std::vector<HBE_STREAM> streams;
    std::uint32_t samples = 0;
    std::uint32_t bufferSize = 0;
    HBE_STREAM stream = 0;
    while (streams.size() < 5000
           && api.init(&config, &samples, &bufferSize, &stream) == BE_ERR_SUCCESSFUL)
        streams.push_back(stream);
    for (const HBE_STREAM open : streams)
        api.close(open);
    return streams.size();
}

TEST(Refusal, ProbingLeavesNoStreamOpen)
{
    const std::size_t before = StreamCapacity();
    ASSERT_GT(before, 0u);
    ASSERT_LT(before, 5000u);
    const LameEncApi& api = LameEncApi::Get();
    for (const RefusalCase& c : kRefusals) {
        BE_CONFIG config = DefaultConfig();
        c.change(config);
        ExplainRefusedSettings(config, BE_ERR_INVALID_FORMAT_PARAMETERS, api.init, api.close);
    }
    EXPECT_EQ(StreamCapacity(), before);
}

}
}
