// SPDX-License-Identifier: GPL-3.0-or-later
// TEST SUPPORT ONLY.
#include "tests/support/Mp3File.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>

#include <mpg123.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tapvox::test {

namespace {

// Kilobits per second, indexed by MPEG-1 or later, then layer minus one, then the header's
// four-bit index. The zeros in columns 0 and 15 are placeholders that ParseFrameHeader rejects
// before it looks anything up.
constexpr int kBitrates[2][3][16] = {
    // MPEG-1: layers I, II, III
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    // MPEG-2 and 2.5
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
// MPEG-1 rates. ParseFrameHeader halves them for MPEG-2 and quarters them for 2.5, so 44100 gives
// 22050 and 11025.
constexpr int kRates[3] = {44100, 48000, 32000};

std::uint32_t BigEndian32(const std::uint8_t* p)
{
    return (std::uint32_t {p[0]} << 24) | (std::uint32_t {p[1]} << 16) | (std::uint32_t {p[2]} << 8)
        | std::uint32_t {p[3]};
}

// Layer III side information size; version 10 is MPEG-1 and mode 3 is mono. Both the frame CRC and
// the search for the tag depend on it.
std::size_t SideInfoBytes(const FrameHeader& header)
{
    if (header.version == 10)
        return header.mode == 3 ? 17 : 32;
    return header.mode == 3 ? 9 : 17;
}

// Works least significant bit first: 0xA001 is 0x8005 with its bits reversed. The LAME tag and
// music checksums use this form, starting from 0, while FrameCrcOk needs the opposite bit order.
std::uint16_t Crc16Reflected(const std::uint8_t* p, std::size_t n, std::uint16_t crc)
{
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

// The layer III CRC over the header's last two bytes and the side information.
bool FrameCrcOk(const std::uint8_t* frame, const FrameHeader& header)
{
    if (!header.crc || header.layer != 3)
        return true;
    std::uint16_t crc = 0xFFFF;
    // Most significant bit first, starting from 0xFFFF. The polynomial is applied when the bit
    // shifted out differs from the incoming data bit.
    auto feed = [&](std::uint8_t byte) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool top = (crc & 0x8000) != 0;
            crc = static_cast<std::uint16_t>(crc << 1);
            if (top != (((byte >> bit) & 1) != 0))
                crc ^= 0x8005;
        }
    };
    feed(frame[2]);
    feed(frame[3]);
    // Side information starts at byte 6, after four header bytes and the two CRC bytes, which are
    // not part of their own checksum.
    for (std::size_t i = 0; i < SideInfoBytes(header); ++i)
        feed(frame[6 + i]);
    return crc == ((std::uint16_t {frame[4]} << 8) | frame[5]);
}

std::optional<VbrTag> ParseTag(const std::uint8_t* frame, const FrameHeader& header)
{
    // LAME puts the tag where the side information ends without a CRC; others after the CRC.
    std::size_t at = 4 + SideInfoBytes(header);
    // For MPEG-1 stereo this tries offset 36 first, then 38 if the frame has a CRC and neither
    // marker is at 36.
    if (header.crc && at + 4 <= header.length && std::memcmp(frame + at, "Xing", 4) != 0
        && std::memcmp(frame + at, "Info", 4) != 0)
        at += 2;
    if (at + 16 > header.length)
        return std::nullopt;
    const std::uint8_t* p = frame + at;
    VbrTag tag;
    if (std::memcmp(p, "Xing", 4) == 0)
        tag.vbr = true;
    else if (std::memcmp(p, "Info", 4) != 0)
        return std::nullopt;
    const std::uint32_t flags = BigEndian32(p + 4);
    // The optional fields are packed without gaps, so each one present moves the start of the
    // next. Their order is fixed: frame count, byte count, seek table, quality.
    std::size_t field = 8;
    // Bounds are checked against the frame length, which is enough because ScanMp3 only passes
    // frames that lie wholly in the buffer.
    auto fits = [&](std::size_t n) { return at + field + n <= header.length; };
    if ((flags & 1) && fits(4)) {
        tag.frames = BigEndian32(p + field);
        field += 4;
    }
    if ((flags & 2) && fits(4)) {
        tag.bytes = BigEndian32(p + field);
        field += 4;
    }
    if ((flags & 4) && fits(100)) {
        tag.toc.emplace();
        std::memcpy(tag.toc->data(), p + field, 100);
        field += 100;
    }
    // The quality value is skipped unread; the check for the next block covers the moved position.
    if (flags & 8)
        field += 4;
    // The LAME block has no flag of its own, so two letters at the start of the encoder name serve
    // as the sign that it is there.
    if (fits(36) && std::isalpha(p[field]) && std::isalpha(p[field + 1])) {
        const std::uint8_t* l = p + field;
        LameTag lame;
        lame.encoder.assign(reinterpret_cast<const char*>(l), 9);
        lame.vbrMethod = l[9] & 0x0F;
        // Delay and padding are two 12-bit numbers sharing three bytes. Bytes 24 04 5C in hex give
        // a delay of 0x240, or 576, and a padding of 0x45C, or 1116.
        lame.delay = (l[21] << 4) | (l[22] >> 4);
        lame.padding = ((l[22] & 0x0F) << 8) | l[23];
        lame.musicLength = BigEndian32(l + 28);
        lame.musicCrc = static_cast<std::uint16_t>((l[32] << 8) | l[33]);
        const std::uint16_t tagCrc = static_cast<std::uint16_t>((l[34] << 8) | l[35]);
        // The checksum runs from the first byte of the frame header up to the stored value itself,
        // so it also covers the music length and music CRC.
        lame.tagCrcOk = Crc16Reflected(frame, static_cast<std::size_t>(l + 34 - frame), 0) == tagCrc;
        tag.lame = lame;
    }
    return tag;
}

// Lets every return path in DecodeMp3 release the decoder, closing the stream before the handle is
// freed.
struct HandleDeleter {
    void operator()(mpg123_handle* handle) const
    {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
};

}

std::optional<FrameHeader> ParseFrameHeader(const std::uint8_t* p, std::size_t size)
{
    if (size < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int versionBits = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    // Reserved values and free-format streams are refused. A zero bitrate would give an unpadded
    // frame a length of 0, and ScanMp3 would then never move forward.
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15
        || rateIndex == 3)
        return std::nullopt;

    FrameHeader h;
    h.version = versionBits == 3 ? 10 : versionBits == 2 ? 20 : 25;
    h.layer = 4 - layerBits;
    // The bit is inverted: 0 means a CRC follows the header.
    h.crc = (p[1] & 1) == 0;
    h.bitrateKbps = kBitrates[h.version == 10 ? 0 : 1][h.layer - 1][bitrateIndex];
    h.sampleRate = kRates[rateIndex] / (h.version == 10 ? 1 : h.version == 20 ? 2 : 4);
    h.padding = (p[2] >> 1) & 1;
    h.privateBit = p[2] & 1;
    h.mode = p[3] >> 6;
    h.copyright = (p[3] >> 3) & 1;
    h.original = (p[3] >> 2) & 1;
    if (h.layer == 1) {
        h.samplesPerFrame = 384;
        h.length =
            static_cast<std::size_t>((12 * h.bitrateKbps * 1000 / h.sampleRate + h.padding) * 4);
    } else {
        h.samplesPerFrame = (h.layer == 3 && h.version != 10) ? 576 : 1152;
        // 144 or 72 bytes per unit of bitrate over sample rate. At 128 kbit/s and 44100 Hz the
        // length is 417 bytes, or 418 with padding.
        const int factor = h.samplesPerFrame / 8;
        h.length =
            static_cast<std::size_t>(factor * h.bitrateKbps * 1000 / h.sampleRate + h.padding);
    }
    return h;
}

const Frame* Mp3Layout::TagFrame() const
{
    // The pointer refers into frames, so it is valid only while that vector is left unchanged.
    return !frames.empty() && frames.front().tag ? &frames.front() : nullptr;
}

std::vector<Frame> Mp3Layout::AudioFrames() const
{
    return {frames.begin() + (TagFrame() ? 1 : 0), frames.end()};
}

Mp3Layout ScanMp3(const std::vector<std::uint8_t>& bytes)
{
    Mp3Layout layout;
    std::size_t at = 0;
    if (bytes.size() >= 10 && std::memcmp(bytes.data(), "ID3", 3) == 0) {
        std::size_t size = 0;
        // ID3v2 sizes hold seven bits per byte: 00 00 02 01 means 2 * 128 + 1 = 257. The size
        // excludes the ten-byte header and the optional ten-byte footer, which are added below.
        for (std::size_t i = 6; i < 10; ++i)
            size = (size << 7) | (bytes[i] & 0x7F);
        layout.id3v2Size = 10 + size + ((bytes[5] & 0x10) ? 10 : 0);
        at = layout.id3v2Size;
    }
    while (at < bytes.size()) {
        const auto header = ParseFrameHeader(bytes.data() + at, bytes.size() - at);
        // There is no search for a later sync. The first invalid header or cut-off frame ends the
        // scan, and everything from there on counts as trailing bytes.
        if (!header || at + header->length > bytes.size())
            break;
        Frame frame {at, *header, std::nullopt};
        // Only the first frame can carry the tag, which is what TagFrame relies on.
        if (layout.frames.empty())
            frame.tag = ParseTag(bytes.data() + at, *header);
        frame.crcOk = FrameCrcOk(bytes.data() + at, *header);
        layout.badCrcFrames += frame.crcOk ? 0 : 1;
        layout.frames.push_back(frame);
        at += header->length;
    }
    // A declared ID3v2 size can point past the end of the data; the clamp keeps the subtraction
    // from wrapping around.
    layout.trailingBytes = bytes.size() - std::min(at, bytes.size());
    if (const Frame* tag = layout.TagFrame(); tag && tag->tag->lame) {
        const std::size_t from = tag->offset + tag->header.length;
        // The music length is counted from the start of the tag frame, while the checksum begins
        // after that frame. If the length is too short to reach past it, musicCrc is left unset.
        const std::size_t to =
            std::min(bytes.size(), layout.id3v2Size + tag->tag->lame->musicLength);
        if (from <= to)
            layout.musicCrc = Crc16Reflected(bytes.data() + from, to - from, 0);
    }
    return layout;
}

Decoded DecodeMp3(const std::string& path, bool gapless)
{
    Decoded result;
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, HandleDeleter> handle(mpg123_new(nullptr, &error));
    if (!handle) {
        result.error = "mpg123_new failed";
        return result;
    }
    mpg123_param(handle.get(), MPG123_FLAGS, MPG123_QUIET | (gapless ? MPG123_GAPLESS : 0), 0.0);
    // Clears the accepted output formats so that only the 16-bit ones added below remain; the
    // sample arithmetic in the decode loop depends on that.
    mpg123_format_none(handle.get());
    for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(handle.get(), rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(handle.get(), path.c_str()) != MPG123_OK) {
        result.error = mpg123_strerror(handle.get());
        return result;
    }
    int encoding = 0;
    for (;;) {
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        std::size_t bytes = 0;
        const int status = mpg123_decode_frame(handle.get(), &frameNumber, &audio, &bytes);
        // This status announces the format and carries no samples, so the loop asks again. If the
        // format changes midway, the last one is reported.
        if (status == MPG123_NEW_FORMAT) {
            mpg123_getformat(handle.get(), &result.sampleRate, &result.channels, &encoding);
            continue;
        }
        if (status == MPG123_DONE)
            break;
        // Samples decoded before the error stay in the result, but ok is not set.
        if (status != MPG123_OK) {
            result.error = mpg123_strerror(handle.get());
            return result;
        }
        // Counted by number: gapless decoding may hand out nothing for a frame of padding.
        result.frames = std::max(result.frames, static_cast<std::size_t>(frameNumber) + 1);
        const std::size_t count = bytes / sizeof(std::int16_t);
        const std::size_t old = result.pcm.size();
        result.pcm.resize(old + count);
        std::memcpy(result.pcm.data() + old, audio, count * sizeof(std::int16_t));
    }
    result.ok = result.channels > 0;
    return result;
}

// Measures the middle half of one channel by counting rising zero crossings. Channels must be
// above zero and channel below it.
double EstimateFrequency(const std::vector<std::int16_t>& pcm, int channels, int channel,
                         long sampleRate)
{
    const std::size_t frames = pcm.size() / static_cast<std::size_t>(channels);
    const std::size_t begin = frames / 4;
    const std::size_t end = frames * 3 / 4;
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t crossings = 0;
    const auto stride = static_cast<std::size_t>(channels);
    const auto offset = static_cast<std::size_t>(channel);
    auto sample = [&](std::size_t frame) { return pcm[frame * stride + offset]; };
    for (std::size_t i = begin + 1; i < end; ++i) {
        // Requiring a negative sample before a non-negative one counts a pass through exact zero
        // once: -3, 0, 4 is a single crossing.
        if (sample(i - 1) < 0 && sample(i) >= 0) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    // One period needs two crossings; this also keeps the division below from having a zero
    // divisor.
    if (crossings < 2)
        return 0.0;
    // N crossings span N - 1 periods: 11 crossings over 441 frames at 44100 Hz give 10 * 44100 /
    // 441 = 1000 Hz.
    return static_cast<double>(crossings - 1) * static_cast<double>(sampleRate)
        / static_cast<double>(last - first);
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path)
{
    // A file that cannot be opened yields an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool MakeSocketFile(const std::string& path)
{
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (s < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    // Binding is what creates the entry in the file system, and it remains after the socket is
    // closed. It fails if the path already exists.
    const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(s);
    return ok;
}

std::vector<std::int16_t> MakeTone(double frequency, long sampleRate, int channels,
                                   std::size_t frames, double amplitude)
{
    std::vector<std::int16_t> pcm(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(i)
            / static_cast<double>(sampleRate);
        const auto value =
            static_cast<std::int16_t>(std::lround(amplitude * 32767.0 * std::sin(phase)));
        for (int c = 0; c < channels; ++c)
            pcm[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = value;
    }
    return pcm;
}

}
