// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/TakeTag.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t kBitratesMpeg1[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                              112, 128, 160, 192, 224, 256, 320, 0};
constexpr std::uint32_t kBitratesMpeg2[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                              64, 80, 96, 112, 128, 144, 160, 0};
constexpr std::uint32_t kRatesMpeg1[3] = {44100, 48000, 32000};

void PutBigEndian(std::uint8_t* p, std::uint32_t n)
{
    p[0] = static_cast<std::uint8_t>(n >> 24);
    p[1] = static_cast<std::uint8_t>(n >> 16);
    p[2] = static_cast<std::uint8_t>(n >> 8);
    p[3] = static_cast<std::uint8_t>(n);
}

}   // namespace

std::optional<Mp3FrameInfo> ParseMp3Frame(const std::uint8_t* p)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const unsigned version = (p[1] >> 3) & 3u;   // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const unsigned layer = (p[1] >> 1) & 3u;     // 1 is layer III
    const unsigned bitrateIndex = p[2] >> 4;
    const unsigned rateIndex = (p[2] >> 2) & 3u;
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    const bool mpeg1 = version == 3;
    const bool mono = (p[3] >> 6) == 3;
    const std::uint32_t rate = kRatesMpeg1[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const std::uint32_t kbps = (mpeg1 ? kBitratesMpeg1 : kBitratesMpeg2)[bitrateIndex];
    const std::uint32_t padding = (p[2] >> 1) & 1u;
    const std::uint32_t length = (mpeg1 ? 144000 : 72000) * kbps / rate + padding;
    // The tag follows the side information; a CRC after the header does not move it.
    const std::uint32_t sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    return Mp3FrameInfo{length, 4 + sideInfo};
}

void ComposeInterimTag(std::uint8_t* pOut, bool bVbr, std::uint32_t nFrames,
                       std::uint32_t nBytes)
{
    std::memcpy(pOut, bVbr ? "Xing" : "Info", 4);
    constexpr std::uint32_t kFramesAndBytes = 0x1 | 0x2;
    PutBigEndian(pOut + 4, kFramesAndBytes);
    PutBigEndian(pOut + 8, nFrames);
    PutBigEndian(pOut + 12, nBytes);
}

bool IsReservedTagFrame(const std::uint8_t* p, std::size_t nSize)
{
    if (nSize < 4)
        return false;
    const auto frame = ParseMp3Frame(p);
    if (!frame || frame->nLength != nSize || frame->nTagOffset + kInterimTagBytes > nSize)
        return false;
    return std::all_of(p + 4, p + nSize, [](std::uint8_t b) { return b == 0; });
}
