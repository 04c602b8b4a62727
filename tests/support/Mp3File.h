// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TEST SUPPORT ONLY: reading back MP3 files in tests. Frame headers, the LAME/Xing tag, decoding
// with libmpg123 and a tone's frequency. Not part of the program.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tapvox::test {

struct FrameHeader {
    int version = 0;  // 10 for MPEG-1, 20 for MPEG-2, 25 for MPEG-2.5
    int layer = 0;
    int bitrateKbps = 0;
    int sampleRate = 0;
    int mode = 0;     // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    bool crc = false; // protected by a CRC (protection bit clear)
    bool padding = false;
    bool privateBit = false;
    bool copyright = false;
    bool original = false;
    std::size_t length = 0;       // bytes, header included
    int samplesPerFrame = 0;      // per channel
    int Channels() const { return mode == 3 ? 1 : 2; }
};

// None unless p holds a valid layer I-III header.
std::optional<FrameHeader> ParseFrameHeader(const std::uint8_t* p, std::size_t size);

// The LAME extension after the Xing fields.
struct LameTag {
    std::string encoder;          // e.g. "LAME3.100"
    int vbrMethod = 0;            // 1 CBR, 2 ABR, 3-5 VBR
    int delay = 0;                // encoder delay, samples
    int padding = 0;              // end padding, samples
    std::uint32_t musicLength = 0;  // bytes of the stream, the tag frame included
    std::uint16_t musicCrc = 0;
    bool tagCrcOk = false;        // its own CRC matches the frame's bytes before it
};

struct VbrTag {
    bool vbr = false;                 // "Xing" rather than "Info"
    std::optional<std::uint32_t> frames;
    std::optional<std::uint32_t> bytes;
    std::optional<std::array<std::uint8_t, 100>> toc;
    std::optional<LameTag> lame;
};

struct Frame {
    std::size_t offset = 0;
    FrameHeader header;
    std::optional<VbrTag> tag;  // set when this frame is a LAME/Xing tag frame
    bool crcOk = true;          // a layer III frame with a CRC carries the right one
};

struct Mp3Layout {
    std::size_t id3v2Size = 0;  // bytes of a leading ID3v2 tag, 0 without one
    std::vector<Frame> frames;  // every frame in order, a tag frame included
    std::size_t trailingBytes = 0;  // bytes after the last whole frame
    std::size_t badCrcFrames = 0;   // frames whose CRC is wrong
    // The LAME CRC of the bytes after the tag frame up to its music length; none without one.
    std::optional<std::uint16_t> musicCrc;
    const Frame* TagFrame() const;  // the first frame when it is a tag frame
    std::vector<Frame> AudioFrames() const;
};

// Walks the file frame by frame from its start (after an ID3v2 tag).
Mp3Layout ScanMp3(const std::vector<std::uint8_t>& bytes);

struct Decoded {
    bool ok = false;
    std::string error;
    int channels = 0;
    long sampleRate = 0;
    std::size_t frames = 0;  // MPEG frames decoded, the tag frame not counted
    std::vector<std::int16_t> pcm;  // interleaved
    std::size_t SampleFrames() const
    {
        return channels ? pcm.size() / static_cast<std::size_t>(channels) : 0;
    }
};

// Decodes a whole file with libmpg123 to 16-bit PCM. gapless trims the encoder delay and padding
// as the LAME tag states them.
Decoded DecodeMp3(const std::string& path, bool gapless = true);

// Frequency of the tone in one channel, from the zero crossings of its middle half.
double EstimateFrequency(const std::vector<std::int16_t>& pcm, int channels, int channel,
                         long sampleRate);

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Leaves a Unix socket file at path (bound, then closed); false when it cannot.
bool MakeSocketFile(const std::string& path);

// Interleaved 16-bit sine tone, the same in every channel.
std::vector<std::int16_t> MakeTone(double frequency, long sampleRate, int channels,
                                   std::size_t frames, double amplitude = 0.5);

}
