// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The MPEG audio frames of a take as the writer sees them go by, and the interim tag it keeps in
// the tag frame at the start of the file, so that a file cut short (a crash, a power cut, a full
// disk) reads like a finished one: its frames and bytes, a seek table of them and, when the
// encoder began the frame with a LAME tag, that tag's delay and settings with its music length
// and checksums brought up to date.
//
// Pure functions and a value class; any thread.
#include <cstddef>
#include <cstdint>
#include <optional>

struct Mp3FrameInfo {
    std::uint32_t nLength;      // bytes, header included
    std::uint32_t nTagOffset;   // where a Xing/Info tag starts: past the header and side info
    std::uint32_t nSideInfo;    // bytes of side information
    bool bCrc;                  // a CRC follows the header
};

// The layer III frame whose 4-byte header starts at p; none when p holds no such header.
std::optional<Mp3FrameInfo> ParseMp3Frame(const std::uint8_t* p);

// Seconds of audio in the layer III frame whose header starts at p (one ParseMp3Frame takes).
double Mp3FrameSeconds(const std::uint8_t* p);

// The longest layer III frame: 320 kbit/s at 32 kHz (or 160 at 8 kHz), padded.
constexpr std::size_t kMaxFrameBytes = 1441;

// Whether the frame of nSize bytes at p can carry the interim tag: a valid header, room for a
// Xing/Info tag, no side information, and at the tag's place either nothing (the frame as the
// encoder reserved it) or a Xing/Info tag.
bool IsTagFrame(const std::uint8_t* p, std::size_t nSize);

// The audio frames the Xing/Info tag of a tag frame (IsTagFrame) counts; 0 when it holds none.
std::uint32_t CountedFrames(const std::uint8_t* pFrame, std::size_t nSize);

// CRC-16 as the LAME tag's music and tag checksums use it (polynomial 0x8005, reflected).
std::uint16_t LameCrc16(const std::uint8_t* p, std::size_t n, std::uint16_t nCrc = 0);

// Where the audio frames of a stream start, kept at ever coarser steps in a fixed room so that
// a seek table can be made from them however long the take grows.
class CSeekTable {
public:
    // The next audio frame starts at nOffset (from the start of the stream).
    void Add(std::uint64_t nOffset);
    // The Xing seek table of the first nFrames audio frames in a stream of nBytes: entry i is
    // where i per cent of them have passed, in 256ths of the stream.
    void Fill(std::uint8_t* pToc, std::uint32_t nFrames, std::uint64_t nBytes) const;

private:
    static constexpr std::size_t kRoom = 512;
    std::uint64_t m_nOffsets[kRoom] = {};   // the start of frame k * m_nStep
    std::size_t m_nKept = 0;
    std::uint64_t m_nStep = 1;
    std::uint64_t m_nAdded = 0;
};

// The largest byte count a Xing/Info or LAME tag holds (32 bits); a longer stream is stated as
// this long, and its seek table as of a stream of this length.
constexpr std::uint64_t kMaxTagBytes = 0xFFFFFFFFu;

// Brings the tag frame of nSize bytes (IsTagFrame) up to date for a stream that holds nFrames
// audio frames in nBytes, the tag frame included, whose audio bytes have the LAME CRC nMusicCrc.
// A reserved frame gets a Xing (bVbr) or Info tag of frames, bytes and seek table; a frame that
// holds a tag keeps its fields and flags, gets those counts and, when a LAME tag follows, its
// music length and CRC and its own CRC. A frame that carries a CRC gets the right one. Byte
// counts past kMaxTagBytes are stated as kMaxTagBytes.
void RefreshInterimTag(std::uint8_t* pFrame, std::size_t nSize, bool bVbr,
                       std::uint32_t nFrames, std::uint64_t nBytes, std::uint16_t nMusicCrc,
                       const CSeekTable& seekTable);
