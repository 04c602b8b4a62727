/* SPDX-License-Identifier: GPL-3.0-or-later */
#pragma once
/* The encoder library's published interface: the configuration record, its constants and the
 * five entry points. Shared by the library itself and by the code that loads it, in C or C++. */
#include <stddef.h>
#include <stdint.h>

/* Lays down the binary contract between the encoder library and the code that loads it: a packed
   configuration record, numeric codes, and function pointer types paired with export names. A
   caller fills BE_CONFIG and passes it to beInitStream, which reports a block length, an output
   buffer size and a handle. The handle goes to beEncodeChunk for each block, then beDeinitStream,
   then beCloseStream, after which beWriteVBRHeader can finish the file. Compile-time checks pin
   the record's size and offsets, so a changed layout stops the build. */
typedef uint32_t HBE_STREAM;
typedef uint32_t BE_ERR;

#define BE_CONFIG_LAME 256u

#define BE_ERR_SUCCESSFUL 0u
#define BE_ERR_INVALID_FORMAT 1u
/* Answers null arguments and field values out of range, while BE_ERR_INVALID_FORMAT means the
   record's own type, version or size is wrong. */
#define BE_ERR_INVALID_FORMAT_PARAMETERS 2u
#define BE_ERR_NO_MORE_HANDLES 3u
/* Also the answer for encoding or flushing a stream that has already been flushed. */
#define BE_ERR_INVALID_HANDLE 4u
#define BE_ERR_BUFFER_TOO_SMALL 5u

/* nMode */
#define BE_MP3_MODE_STEREO 0
/* These numbers are cast straight to libmp3lame's MPEG_mode and range-checked from 0 to 3, so they
   must stay equal to its values. */
#define BE_MP3_MODE_JSTEREO 1
#define BE_MP3_MODE_DUALCHANNEL 2
#define BE_MP3_MODE_MONO 3

/* nVbrMethod */
enum VBRMETHOD {
    /* Does not switch VBR off: with bEnableVBR set it selects libmp3lame's default VBR mode, as
       VBR_METHOD_DEFAULT does. */
    VBR_METHOD_NONE = -1,
    VBR_METHOD_DEFAULT = 0,
    VBR_METHOD_OLD = 1,
    VBR_METHOD_NEW = 2,
    VBR_METHOD_MTRH = 3,
    VBR_METHOD_ABR = 4
};

/* nPreset */
enum LAME_QUALITY_PRESET {
    LQP_NOPRESET = -1,
    LQP_NORMAL_QUALITY = 0,
    LQP_LOW_QUALITY = 1,
    LQP_HIGH_QUALITY = 2,
    LQP_VOICE_QUALITY = 3,
    LQP_R3MIX = 4,
    LQP_VERYHIGH_QUALITY = 5,
    /* PresetReplacesFields compares against this value, so the number given to a new preset
       decides whether the record's own mode and bitrate fields still count. */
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
    LQP_STUDIO = 10000
};

#pragma pack(push, 1)
/* One-byte packing makes the size 4 + 88 + 2 + 237 = 331; natural alignment would round it up to
   332. */
typedef struct BE_CONFIG {
    uint32_t dwConfig;
    union {
        struct {
            uint32_t dwStructVersion;
            uint32_t dwStructSize;
            uint32_t dwSampleRate;
            uint32_t dwReSampleRate;
            int32_t nMode;
            /* In kbit/s: the constant bitrate without VBR, the lowest one with it. */
            uint32_t dwBitrate;
            uint32_t dwMaxBitrate;
            int32_t nPreset;
            uint32_t dwMpegVersion;
            uint32_t dwPsyModel;
            uint32_t dwEmphasis;
            int32_t bPrivate;
            int32_t bCRC;
            int32_t bCopyright;
            int32_t bOriginal;
            int32_t bWriteVBRHeader;
            int32_t bEnableVBR;
            int32_t nVBRQuality;
            /* In bits per second, unlike dwBitrate, and rounded to whole kbit/s before use. */
            uint32_t dwVbrAbr_bps;
            int32_t nVbrMethod;
            int32_t bNoRes;
            int32_t bStrictIso;
            uint16_t nQuality;
            /* Fills the record up to its fixed size, so a new field must take its bytes from here. */
            uint8_t btReserved[237];
        } LHV1;
    } format;
} BE_CONFIG;
#pragma pack(pop)

#ifdef __cplusplus
#define BE_CONFIG_ASSERT static_assert
#else
#define BE_CONFIG_ASSERT _Static_assert
#endif
BE_CONFIG_ASSERT(sizeof(BE_CONFIG) == 331, "BE_CONFIG is 331 bytes");
BE_CONFIG_ASSERT(offsetof(BE_CONFIG, format.LHV1.dwStructVersion) == 4, "dwStructVersion");
BE_CONFIG_ASSERT(offsetof(BE_CONFIG, format.LHV1.dwStructSize) == 8, "dwStructSize");
BE_CONFIG_ASSERT(offsetof(BE_CONFIG, format.LHV1.dwSampleRate) == 12, "dwSampleRate");
BE_CONFIG_ASSERT(offsetof(BE_CONFIG, format.LHV1.dwReSampleRate) == 16, "dwReSampleRate");
BE_CONFIG_ASSERT(offsetof(BE_CONFIG, format.LHV1.nMode) == 20, "nMode");
BE_CONFIG_ASSERT(offsetof(BE_CONFIG, format.LHV1.dwBitrate) == 24, "dwBitrate");
BE_CONFIG_ASSERT(offsetof(BE_CONFIG, format.LHV1.dwMaxBitrate) == 28, "dwMaxBitrate");
BE_CONFIG_ASSERT(offsetof(BE_CONFIG, format.LHV1.nPreset) == 32, "nPreset");
BE_CONFIG_ASSERT(offsetof(BE_CONFIG, format.LHV1.dwMpegVersion) == 36, "dwMpegVersion");
BE_CONFIG_ASSERT(offsetof(BE_CONFIG, format.LHV1.dwPsyModel) == 40, "dwPsyModel");
BE_CONFIG_ASSERT(offsetof(BE_CONFIG, format.LHV1.dwEmphasis) == 44, "dwEmphasis");
BE_CONFIG_ASSERT(offsetof(BE_CONFIG, format.LHV1.bPrivate) == 48, "bPrivate");
BE_CONFIG_ASSERT(offsetof(BE_CONFIG, format.LHV1.bCRC) == 52, "bCRC");
BE_CONFIG_ASSERT(offsetof(BE_CONFIG, format.LHV1.bCopyright) == 56, "bCopyright");
BE_CONFIG_ASSERT(offsetof(BE_CONFIG, format.LHV1.bOriginal) == 60, "bOriginal");
BE_CONFIG_ASSERT(offsetof(BE_CONFIG, format.LHV1.bWriteVBRHeader) == 64, "bWriteVBRHeader");
BE_CONFIG_ASSERT(offsetof(BE_CONFIG, format.LHV1.bEnableVBR) == 68, "bEnableVBR");
BE_CONFIG_ASSERT(offsetof(BE_CONFIG, format.LHV1.nVBRQuality) == 72, "nVBRQuality");
BE_CONFIG_ASSERT(offsetof(BE_CONFIG, format.LHV1.dwVbrAbr_bps) == 76, "dwVbrAbr_bps");
BE_CONFIG_ASSERT(offsetof(BE_CONFIG, format.LHV1.nVbrMethod) == 80, "nVbrMethod");
BE_CONFIG_ASSERT(offsetof(BE_CONFIG, format.LHV1.bNoRes) == 84, "bNoRes");
BE_CONFIG_ASSERT(offsetof(BE_CONFIG, format.LHV1.bStrictIso) == 88, "bStrictIso");
BE_CONFIG_ASSERT(offsetof(BE_CONFIG, format.LHV1.nQuality) == 92, "nQuality");
BE_CONFIG_ASSERT(offsetof(BE_CONFIG, format.LHV1.btReserved) == 94, "btReserved");

#undef BE_CONFIG_ASSERT

/* Entry points, exported with C linkage by the library and looked up by name by its users. */
#ifdef __cplusplus
extern "C" {
#endif
/* dwSamples receives sample frames, whereas BEENCODECHUNK counts samples over all channels: with
   1152 reported, a stereo caller may pass up to 2304. */
typedef BE_ERR (*BEINITSTREAM)(BE_CONFIG* pbeConfig, uint32_t* dwSamples, uint32_t* dwBufferSize,
                               HBE_STREAM* phbeStream);
typedef BE_ERR (*BEENCODECHUNK)(HBE_STREAM hbeStream, uint32_t nSamples, const int16_t* pSamples,
                                uint8_t* pOutput, uint32_t* pdwOutput);
typedef BE_ERR (*BEDEINITSTREAM)(HBE_STREAM hbeStream, uint8_t* pOutput, uint32_t* pdwOutput);
typedef BE_ERR (*BECLOSESTREAM)(HBE_STREAM hbeStream);
/* Takes no handle: it works on the tag kept by the last close, so it must follow BECLOSESTREAM. */
typedef BE_ERR (*BEWRITEVBRHEADER)(const char* lpszFileName);
#ifdef __cplusplus
}
#endif

#define TEXT_BEINITSTREAM "beInitStream"
#define TEXT_BEENCODECHUNK "beEncodeChunk"
#define TEXT_BEDEINITSTREAM "beDeinitStream"
#define TEXT_BECLOSESTREAM "beCloseStream"
#define TEXT_BEWRITEVBRHEADER "beWriteVBRHeader"
