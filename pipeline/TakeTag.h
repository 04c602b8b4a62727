// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The MPEG audio frames of a take as the writer sees them go by, and the interim tag it keeps in
// the frame the encoder reserved at the start of the file, so that a file cut short (a crash, a
// power cut, a full disk) states the frames and bytes it really holds.
//
// Pure functions; any thread.
#include <cstddef>
#include <cstdint>
#include <optional>

struct Mp3FrameInfo {
    std::uint32_t nLength;      // bytes, header included
    std::uint32_t nTagOffset;   // where a Xing/Info tag starts: past the header and side info
};

// The layer III frame whose 4-byte header starts at p; none when p holds no such header.
std::optional<Mp3FrameInfo> ParseMp3Frame(const std::uint8_t* p);

// Bytes of the interim tag: "Xing" (VBR) or "Info" (CBR), flags, frame count and byte count.
constexpr std::size_t kInterimTagBytes = 16;

// Fills pOut with the interim tag. nFrames counts the audio frames, the tag frame not included;
// nBytes the whole stream, the tag frame included (as the encoder's final tag counts them).
void ComposeInterimTag(std::uint8_t* pOut, bool bVbr, std::uint32_t nFrames,
                       std::uint32_t nBytes);

// Whether the frame of nSize bytes at p is a reserved tag frame: a valid header, room for the
// interim tag, and nothing but zeros after the header.
bool IsReservedTagFrame(const std::uint8_t* p, std::size_t nSize);
