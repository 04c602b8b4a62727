// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/TakeTag.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// In kbps, indexed by the header's four bitrate bits. ParseMp3Frame refuses the indexes of the two
// zero entries, so a zero never enters a frame length.
constexpr std::uint32_t kBitratesMpeg1[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                              112, 128, 160, 192, 224, 256, 320, 0};
constexpr std::uint32_t kBitratesMpeg2[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                              64, 80, 96, 112, 128, 144, 160, 0};
constexpr std::uint32_t kRatesMpeg1[3] = {44100, 48000, 32000};

// Xing/Info flags: which fields follow, in this order.
constexpr std::uint32_t kFramesField = 0x1;
constexpr std::uint32_t kBytesField = 0x2;
constexpr std::uint32_t kTocField = 0x4;
constexpr std::uint32_t kQualityField = 0x8;
constexpr std::size_t kTocBytes = 100;
// The LAME tag after the Xing fields: its music length, music CRC and own CRC.
constexpr std::size_t kLameTagBytes = 36;
// Offsets within the LAME tag: 28 + 4 = 32, 32 + 2 = 34 and 34 + 2 = 36, so its own CRC is the
// last field.
constexpr std::size_t kLameMusicLength = 28;
constexpr std::size_t kLameMusicCrc = 32;
constexpr std::size_t kLameTagCrc = 34;

void PutBigEndian(std::uint8_t* p, std::uint32_t n)
{
    p[0] = static_cast<std::uint8_t>(n >> 24);
    p[1] = static_cast<std::uint8_t>(n >> 16);
    p[2] = static_cast<std::uint8_t>(n >> 8);
    p[3] = static_cast<std::uint8_t>(n);
}

void PutBigEndian16(std::uint8_t* p, std::uint16_t n)
{
    p[0] = static_cast<std::uint8_t>(n >> 8);
    p[1] = static_cast<std::uint8_t>(n);
}

std::uint32_t BigEndian(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

bool IsTagName(const std::uint8_t* p)
{
    return std::memcmp(p, "Xing", 4) == 0 || std::memcmp(p, "Info", 4) == 0;
}

bool AllZero(const std::uint8_t* p, const std::uint8_t* pEnd)
{
    return std::all_of(p, pEnd, [](std::uint8_t b) { return b == 0; });
}

// Where the fields its flags name end, from the tag's start; none when they do not fit in nRoom.
std::optional<std::size_t> FieldsEnd(const std::uint8_t* pTag, std::size_t nRoom)
{
    // The name and the flags take 8 bytes, which must be there before the flags can be read.
    if (nRoom < 8)
        return std::nullopt;
    const std::uint32_t flags = BigEndian(pTag + 4);
    // With all four fields this is 8 + 4 + 4 + 100 + 4 = 120.
    const std::size_t end = 8 + ((flags & kFramesField) ? 4 : 0) + ((flags & kBytesField) ? 4 : 0) +
                            ((flags & kTocField) ? kTocBytes : 0) +
                            ((flags & kQualityField) ? 4 : 0);
    return end <= nRoom ? std::optional<std::size_t>(end) : std::nullopt;
}

// A LAME tag starts with the encoder's short name, in printable characters.
bool IsEncoderName(const std::uint8_t* p)
{
    return std::all_of(p, p + 4, [](std::uint8_t c) { return c > 0x20 && c < 0x7F; });
}

// The layer III frame CRC: CRC-16 (polynomial 0x8005, from all ones) over the header's last two
// bytes and the side information after the CRC.
std::uint16_t FrameCrc(const std::uint8_t* pFrame, std::uint32_t nSideInfo)
{
    std::uint16_t crc = 0xFFFF;
    auto feed = [&](std::uint8_t byte) {
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x8005)
                                 : static_cast<std::uint16_t>(crc << 1);
    };
    feed(pFrame[2]);
    feed(pFrame[3]);
    // Bytes 4 and 5 hold the CRC itself and are left out, so the side information starts at byte
    // 6.
    for (std::uint32_t i = 0; i < nSideInfo; ++i)
        feed(pFrame[6 + i]);
    return crc;
}

}   // namespace

// Reads four bytes without a size to check them against, so the caller must have that many.
// Free-format frames (bitrate index 0) are refused along with invalid headers, since their length
// cannot be worked out from the header.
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
    // 44100 becomes 22050 for MPEG-2 and 11025 for MPEG-2.5.
    const std::uint32_t rate = kRatesMpeg1[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const std::uint32_t kbps = (mpeg1 ? kBitratesMpeg1 : kBitratesMpeg2)[bitrateIndex];
    const std::uint32_t padding = (p[2] >> 1) & 1u;
    // MPEG-1 at 128 kbps and 44100 Hz gives 144000 * 128 / 44100 = 417 after truncation, or 418
    // with the padding byte.
    const std::uint32_t length = (mpeg1 ? 144000 : 72000) * kbps / rate + padding;
    const std::uint32_t sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    // The tag follows the side information as if there were no CRC, as LAME places it.
    return Mp3FrameInfo{length, 4 + sideInfo, sideInfo, (p[1] & 1u) == 0};
}

// Expects a header that ParseMp3Frame accepts: nothing is checked here, and rate index 3 has no
// entry in the table. An MPEG-1 frame at 44100 Hz lasts 1152 / 44100, about 0.026 s.
double Mp3FrameSeconds(const std::uint8_t* p)
{
    const unsigned version = (p[1] >> 3) & 3u;
    const std::uint32_t rate = kRatesMpeg1[(p[2] >> 2) & 3u] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    return (version == 3 ? 1152.0 : 576.0) / rate;
}

// Returns 0 for a frame without a tag as well as for a tag without a frame count. The name is
// tested again because IsTagFrame also accepts a frame that is still empty.
std::uint32_t CountedFrames(const std::uint8_t* pFrame, std::size_t nSize)
{
    const auto frame = ParseMp3Frame(pFrame);
    if (!frame || !IsTagFrame(pFrame, nSize) || !IsTagName(pFrame + frame->nTagOffset))
        return 0;
    const std::uint8_t* pTag = pFrame + frame->nTagOffset;
    return (BigEndian(pTag + 4) & kFramesField) ? BigEndian(pTag + 8) : 0;
}

// Tells a tag frame from one with music: nSize must be exactly the length the header gives, and
// the side information must be zero. A frame that is zero throughout after its header also passes,
// as room for a tag that RefreshInterimTag can fill in.
bool IsTagFrame(const std::uint8_t* p, std::size_t nSize)
{
    if (nSize < 4 || nSize > kMaxFrameBytes)
        return false;
    const auto frame = ParseMp3Frame(p);
    // The 16 bytes are the name, flags, frame count and byte count, four each: the least that a
    // new tag needs.
    if (!frame || frame->nLength != nSize || frame->nTagOffset + 16 > nSize)
        return false;
    const std::uint8_t* pTag = p + frame->nTagOffset;
    if (AllZero(p + 4, p + nSize))
        return true;
    // In a protected frame bytes 4 and 5 are the CRC and may be nonzero, so the check begins after
    // them.
    return AllZero(p + (frame->bCrc ? 6 : 4), pTag) && IsTagName(pTag) &&
           FieldsEnd(pTag, nSize - frame->nTagOffset).has_value();
}

// Passing an earlier result as nCrc continues it, so data fed in pieces gives the same CRC as in
// one run.
std::uint16_t LameCrc16(const std::uint8_t* p, std::size_t n, std::uint16_t nCrc)
{
    // Eight bytes a step (table k: a byte followed by k zero bytes), since the music CRC runs
    // over every byte of the take.
    static constexpr auto kTables = [] {
        std::array<std::array<std::uint16_t, 256>, 8> tables{};
        for (unsigned i = 0; i < 256; ++i) {
            std::uint16_t crc = static_cast<std::uint16_t>(i);
            // 0xA001 is 0x8005 with its bits reversed: this CRC takes the low bit first, whereas
            // FrameCrc takes the high bit first.
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                                : static_cast<std::uint16_t>(crc >> 1);
            tables[0][i] = crc;
        }
        for (std::size_t k = 1; k < 8; ++k)
            for (unsigned i = 0; i < 256; ++i)
                tables[k][i] = static_cast<std::uint16_t>((tables[k - 1][i] >> 8) ^
                                                          tables[0][tables[k - 1][i] & 0xFF]);
        return tables;
    }();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // The 16 bits carried over affect just the first two of the eight bytes; the other six
        // index their tables directly. The first byte uses table 7 because seven bytes follow it.
        const unsigned x = nCrc ^ (p[i] | (unsigned{p[i + 1]} << 8));
        nCrc = static_cast<std::uint16_t>(
            kTables[7][x & 0xFF] ^ kTables[6][x >> 8] ^ kTables[5][p[i + 2]] ^
            kTables[4][p[i + 3]] ^ kTables[3][p[i + 4]] ^ kTables[2][p[i + 5]] ^
            kTables[1][p[i + 6]] ^ kTables[0][p[i + 7]]);
    }
    for (; i < n; ++i)
        nCrc = static_cast<std::uint16_t>((nCrc >> 8) ^ kTables[0][(nCrc ^ p[i]) & 0xFF]);
    return nCrc;
}

// Keeps evenly spaced offsets in a fixed room: when another is due and the room is full, every
// second one is dropped and the step doubles. Entry k thus stays the offset of frame k * m_nStep,
// which Fill relies on, so there must be one call for each frame, in order.
void CSeekTable::Add(std::uint64_t nOffset)
{
    if (m_nAdded % m_nStep == 0 && m_nKept == kRoom) {
        // Thinning in place works because entry 2 * k is read before the loop gets to overwrite
        // it.
        for (std::size_t k = 0; k < kRoom / 2; ++k)
            m_nOffsets[k] = m_nOffsets[2 * k];
        m_nKept = kRoom / 2;
        m_nStep *= 2;
    }
    if (m_nAdded % m_nStep == 0)
        m_nOffsets[m_nKept++] = nOffset;
    ++m_nAdded;
}

void CSeekTable::Fill(std::uint8_t* pToc, std::uint32_t nFrames, std::uint64_t nBytes) const
{
    for (std::size_t i = 0; i < kTocBytes; ++i) {
        std::uint64_t point = 0;
        // Without frames, bytes or kept offsets the table is all zeros; this also guards the
        // division by nBytes and the m_nKept - 1 below.
        if (nFrames > 0 && nBytes > 0 && m_nKept > 0) {
            // Entry i stands for i percent of the frames: of 5000 frames, entry 50 is frame 2500,
            // found at k = 625 when the step is 4.
            const std::uint64_t frame = i * std::uint64_t{nFrames} / kTocBytes;
            const std::size_t k = std::min<std::uint64_t>(frame / m_nStep, m_nKept - 1);
            // Positions are in 256ths of the stream: offset 1000000 of 4000000 gives 64. The cap
            // keeps an offset at or past nBytes within one byte.
            point = std::min<std::uint64_t>(m_nOffsets[k] * 256 / nBytes, 255);
        }
        pToc[i] = static_cast<std::uint8_t>(point);
    }
}

// Works in place and leaves a frame that IsTagFrame refuses untouched. An existing tag keeps its
// name, flags and quality value; only the fields its flags announce are renewed.
void RefreshInterimTag(std::uint8_t* pFrame, std::size_t nSize, bool bVbr,
                       std::uint32_t nFrames, std::uint64_t nStreamBytes, std::uint16_t nMusicCrc,
                       const CSeekTable& seekTable)
{
    // Decoders place the seek table's entries within the byte count the tag states.
    const auto nBytes = static_cast<std::uint32_t>(std::min(nStreamBytes, kMaxTagBytes));
    const auto frame = ParseMp3Frame(pFrame);
    if (!frame || !IsTagFrame(pFrame, nSize))
        return;
    std::uint8_t* const pTag = pFrame + frame->nTagOffset;
    const std::size_t room = nSize - frame->nTagOffset;
    // A still empty frame gets its name and flags here, after which the steps below treat it like
    // a tag that was already there.
    if (!IsTagName(pTag)) {
        std::memcpy(pTag, bVbr ? "Xing" : "Info", 4);
        // The table needs 16 + 100 = 116 bytes from the tag's start; in a smaller frame its flag
        // stays off, and the step below skips it.
        const bool bTocFits = 16 + kTocBytes <= room;
        PutBigEndian(pTag + 4, kFramesField | kBytesField | (bTocFits ? kTocField : 0));
    }
    const std::uint32_t flags = BigEndian(pTag + 4);
    std::size_t at = 8;
    if (flags & kFramesField) {
        PutBigEndian(pTag + at, nFrames);
        at += 4;
    }
    if (flags & kBytesField) {
        PutBigEndian(pTag + at, nBytes);
        at += 4;
    }
    if (flags & kTocField) {
        seekTable.Fill(pTag + at, nFrames, nBytes);
        at += kTocBytes;
    }
    if (flags & kQualityField)
        at += 4;
    // Without a LAME tag that fits, the bytes after the fields are left as they are.
    std::uint8_t* const pLame =
        at + kLameTagBytes <= room && IsEncoderName(pTag + at) ? pTag + at : nullptr;
    if (pLame != nullptr) {
        PutBigEndian(pLame + kLameMusicLength, nBytes);
        PutBigEndian16(pLame + kLameMusicCrc, nMusicCrc);
    }
    // The frame's CRC covers the tag's first bytes, and the LAME tag's CRC the frame's.
    if (frame->bCrc)
        PutBigEndian16(pFrame + 4, FrameCrc(pFrame, frame->nSideInfo));
    // Comes last because it covers everything from the frame's first byte up to itself, including
    // the frame CRC and the music fields just written.
    if (pLame != nullptr)
        PutBigEndian16(pLame + kLameTagCrc,
                       LameCrc16(pFrame, static_cast<std::size_t>(pLame + kLameTagCrc - pFrame)));
}
