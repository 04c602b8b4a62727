// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The encoder library's published interface: the configuration record, its constants and the
// five entry points. Shared by the library itself and by the code that loads it.
#include <cstddef>
#include <cstdint>

using HBE_STREAM = std::uint32_t;
using BE_ERR = std::uint32_t;

constexpr std::uint32_t BE_CONFIG_LAME = 256;

constexpr BE_ERR BE_ERR_SUCCESSFUL = 0;
constexpr BE_ERR BE_ERR_INVALID_FORMAT = 1;
constexpr BE_ERR BE_ERR_INVALID_FORMAT_PARAMETERS = 2;
constexpr BE_ERR BE_ERR_NO_MORE_HANDLES = 3;
constexpr BE_ERR BE_ERR_INVALID_HANDLE = 4;
constexpr BE_ERR BE_ERR_BUFFER_TOO_SMALL = 5;

// nMode
constexpr std::int32_t BE_MP3_MODE_STEREO = 0;
constexpr std::int32_t BE_MP3_MODE_JSTEREO = 1;
constexpr std::int32_t BE_MP3_MODE_DUALCHANNEL = 2;
constexpr std::int32_t BE_MP3_MODE_MONO = 3;

enum VBRMETHOD : std::int32_t {
    VBR_METHOD_NONE = -1,
    VBR_METHOD_DEFAULT = 0,
    VBR_METHOD_OLD = 1,
    VBR_METHOD_NEW = 2,
    VBR_METHOD_MTRH = 3,
    VBR_METHOD_ABR = 4,
};

// nPreset
enum LAME_QUALITY_PRESET : std::int32_t {
    LQP_NOPRESET = -1,
    LQP_NORMAL_QUALITY = 0,
    LQP_LOW_QUALITY = 1,
    LQP_HIGH_QUALITY = 2,
    LQP_VOICE_QUALITY = 3,
    LQP_R3MIX = 4,
    LQP_VERYHIGH_QUALITY = 5,
    LQP_STANDARD = 6,
    LQP_FAST_STANDARD = 7,
    LQP_EXTREME = 8,
    LQP_FAST_EXTREME = 9,
    LQP_INSANE = 10,
    LQP_ABR = 11,
    LQP_CBR = 12,
    LQP_MEDIUM = 13,
    LQP_FAST_MEDIUM = 14,
    LQP_PHONE = 1000,
    LQP_SW = 2000,
    LQP_AM = 3000,
    LQP_FM = 4000,
    LQP_VOICE = 5000,
    LQP_RADIO = 6000,
    LQP_TAPE = 7000,
    LQP_HIFI = 8000,
    LQP_CD = 9000,
    LQP_STUDIO = 10000,
};

#pragma pack(push, 1)
struct BE_CONFIG {
    std::uint32_t dwConfig;
    union {
        struct {
            std::uint32_t dwStructVersion;
            std::uint32_t dwStructSize;
            std::uint32_t dwSampleRate;
            std::uint32_t dwReSampleRate;
            std::int32_t nMode;
            std::uint32_t dwBitrate;
            std::uint32_t dwMaxBitrate;
            std::int32_t nPreset;
            std::uint32_t dwMpegVersion;
            std::uint32_t dwPsyModel;
            std::uint32_t dwEmphasis;
            std::int32_t bPrivate;
            std::int32_t bCRC;
            std::int32_t bCopyright;
            std::int32_t bOriginal;
            std::int32_t bWriteVBRHeader;
            std::int32_t bEnableVBR;
            std::int32_t nVBRQuality;
            std::uint32_t dwVbrAbr_bps;
            std::int32_t nVbrMethod;
            std::int32_t bNoRes;
            std::int32_t bStrictIso;
            std::uint16_t nQuality;
            std::uint8_t btReserved[237];
        } LHV1;
    } format;
};
#pragma pack(pop)

static_assert(sizeof(BE_CONFIG) == 331);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwStructVersion) == 4);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwStructSize) == 8);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwSampleRate) == 12);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwReSampleRate) == 16);
static_assert(offsetof(BE_CONFIG, format.LHV1.nMode) == 20);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwBitrate) == 24);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwMaxBitrate) == 28);
static_assert(offsetof(BE_CONFIG, format.LHV1.nPreset) == 32);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwMpegVersion) == 36);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwPsyModel) == 40);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwEmphasis) == 44);
static_assert(offsetof(BE_CONFIG, format.LHV1.bPrivate) == 48);
static_assert(offsetof(BE_CONFIG, format.LHV1.bCRC) == 52);
static_assert(offsetof(BE_CONFIG, format.LHV1.bCopyright) == 56);
static_assert(offsetof(BE_CONFIG, format.LHV1.bOriginal) == 60);
static_assert(offsetof(BE_CONFIG, format.LHV1.bWriteVBRHeader) == 64);
static_assert(offsetof(BE_CONFIG, format.LHV1.bEnableVBR) == 68);
static_assert(offsetof(BE_CONFIG, format.LHV1.nVBRQuality) == 72);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwVbrAbr_bps) == 76);
static_assert(offsetof(BE_CONFIG, format.LHV1.nVbrMethod) == 80);
static_assert(offsetof(BE_CONFIG, format.LHV1.bNoRes) == 84);
static_assert(offsetof(BE_CONFIG, format.LHV1.bStrictIso) == 88);
static_assert(offsetof(BE_CONFIG, format.LHV1.nQuality) == 92);
static_assert(offsetof(BE_CONFIG, format.LHV1.btReserved) == 94);

// Entry points, exported with C linkage by the library and looked up by name by its users.
extern "C" {
using BEINITSTREAM = BE_ERR (*)(BE_CONFIG* pbeConfig, std::uint32_t* dwSamples,
                                std::uint32_t* dwBufferSize, HBE_STREAM* phbeStream);
using BEENCODECHUNK = BE_ERR (*)(HBE_STREAM hbeStream, std::uint32_t nSamples,
                                 const std::int16_t* pSamples, std::uint8_t* pOutput,
                                 std::uint32_t* pdwOutput);
using BEDEINITSTREAM = BE_ERR (*)(HBE_STREAM hbeStream, std::uint8_t* pOutput,
                                  std::uint32_t* pdwOutput);
using BECLOSESTREAM = BE_ERR (*)(HBE_STREAM hbeStream);
using BEWRITEVBRHEADER = BE_ERR (*)(const char* lpszFileName);
}

#define TEXT_BEINITSTREAM "beInitStream"
#define TEXT_BEENCODECHUNK "beEncodeChunk"
#define TEXT_BEDEINITSTREAM "beDeinitStream"
#define TEXT_BECLOSESTREAM "beCloseStream"
#define TEXT_BEWRITEVBRHEADER "beWriteVBRHeader"
