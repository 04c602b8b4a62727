// SPDX-License-Identifier: GPL-3.0-or-later
#include "lame_enc/LameStream.h"

#include <algorithm>

#include "lame_enc/StreamConfig.h"

namespace lame_enc {

namespace {

// libmp3lame's set-up fills process-wide tables on first use.
std::mutex g_initMutex;

// libmp3lame's worst case for one call: 1.25 bytes a frame plus 7200.
std::uint32_t OutputBound(std::uint32_t frames)
{
    return frames + (frames + 3) / 4 + 7200;
}

// The longest layer III frame (320 kbit/s at 32 kHz, padded), which the tag frame is at most.
constexpr std::uint32_t kMaxFrameBytes = 1441;

// libmp3lame reserves the tag frame as a header and zeros.
bool IsReservedFrame(const std::uint8_t* frame, std::size_t size)
{
    if (size <= 4 || frame[0] != 0xFF || (frame[1] & 0xE0) != 0xE0)
        return false;
    for (std::size_t i = 4; i < size; ++i)
        if (frame[i] != 0)
            return false;
    return true;
}

// The header and side information of any layer III frame, which in an audio frame are never all
// zero (its global gain is not).
constexpr std::uint32_t kReservedFrameStart = 4 + 32;

// A block is counted in input frames; when resampling, the input frames that make one output
// frame, to the nearest, so that each block yields about one MP3 frame.
std::uint32_t InputFramesPerFrame(int frameSize, int inRate, int outRate)
{
    const auto size = static_cast<std::uint64_t>(frameSize);
    const auto in = static_cast<std::uint64_t>(inRate);
    const auto out = static_cast<std::uint64_t>(outRate);
    return static_cast<std::uint32_t>((size * in + out / 2) / out);
}

}

LameStream::LameStream(lame_global_flags* flags, int channels)
    : m_channels(channels)
    , m_flags(flags)
{
}

LameStream::~LameStream()
{
    lame_close(m_flags);
}

std::unique_ptr<LameStream> LameStream::Create(const BE_CONFIG& config, BE_ERR& error)
{
    error = ValidateConfig(config);
    if (error != BE_ERR_SUCCESSFUL)
        return nullptr;

    std::lock_guard lock(g_initMutex);
    lame_global_flags* flags = lame_init();
    if (!flags) {
        error = BE_ERR_NO_MORE_HANDLES;
        return nullptr;
    }
    std::unique_ptr<LameStream> stream(new LameStream(flags, ChannelsOf(config)));
    if (!ApplyConfig(flags, config) || lame_init_params(flags) < 0
        || lame_get_framesize(flags) <= 0 || lame_get_out_samplerate(flags) <= 0) {
        error = BE_ERR_INVALID_FORMAT_PARAMETERS;
        return nullptr;
    }
    stream->m_samplesPerBlock = InputFramesPerFrame(lame_get_framesize(flags),
                                                    lame_get_in_samplerate(flags),
                                                    lame_get_out_samplerate(flags));
    // Room for the tag frame, held back from the first output, beside the second.
    stream->m_bufferSize = OutputBound(stream->m_samplesPerBlock) + kMaxFrameBytes;
    // Only a hint: libmp3lame still says yes when it has dropped a tag that does not fit the
    // frame (32 kbps at 16 kHz); the first output settles it.
    stream->m_tagPending = lame_get_bWriteVbrTag(flags) != 0;
    stream->m_heldTag.reserve(kMaxFrameBytes);
    error = BE_ERR_SUCCESSFUL;
    return stream;
}

BE_ERR LameStream::Encode(std::uint32_t count, const std::int16_t* samples, std::uint8_t* output,
                          std::uint32_t& written)
{
    written = 0;
    const auto channels = static_cast<std::uint32_t>(m_channels);
    if (count % channels != 0 || (count != 0 && (!samples || !output)))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    const std::uint32_t frames = count / channels;
    if (frames > m_samplesPerBlock)
        return BE_ERR_BUFFER_TOO_SMALL;

    std::lock_guard lock(m_mutex);
    if (m_flushed)
        return BE_ERR_INVALID_HANDLE;
    if (frames == 0)
        return BE_ERR_SUCCESSFUL;

    std::uint8_t* const at = output + m_heldTag.size();
    const int size = static_cast<int>(m_bufferSize - m_heldTag.size());
    int result = 0;
    if (m_channels == 1) {
        result = lame_encode_buffer(m_flags, samples, samples, static_cast<int>(frames), at, size);
    } else {
        // libmp3lame only reads the samples; its prototype lacks the const.
        result = lame_encode_buffer_interleaved(m_flags, const_cast<std::int16_t*>(samples),
                                                static_cast<int>(frames), at, size);
    }
    if (result < 0)
        return result == -1 ? BE_ERR_BUFFER_TOO_SMALL : BE_ERR_INVALID_FORMAT_PARAMETERS;
    SettleTag(at, static_cast<std::uint32_t>(result));
    written = HandOn(output, static_cast<std::uint32_t>(result));
    return BE_ERR_SUCCESSFUL;
}

void LameStream::SettleTag(const std::uint8_t* first, std::uint32_t n)
{
    if (m_tagSettled)
        return;
    m_tagSettled = true;
    // libmp3lame puts the frame it reserves into the stream as it sets it up, so its first call
    // returns that frame; a first call without it means libmp3lame writes no tag.
    m_tagPending = m_tagPending && n >= kReservedFrameStart
                   && IsReservedFrame(first, kReservedFrameStart);
    m_tagReserved = m_tagPending;
}

BE_ERR LameStream::Flush(std::uint8_t* output, std::uint32_t& written)
{
    written = 0;
    if (!output)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    std::lock_guard lock(m_mutex);
    if (m_flushed)
        return BE_ERR_INVALID_HANDLE;
    m_flushed = true;
    const int result = lame_encode_flush(m_flags, output + m_heldTag.size(),
                                         static_cast<int>(m_bufferSize - m_heldTag.size()));
    if (result < 0)
        return BE_ERR_BUFFER_TOO_SMALL;
    SettleTag(output + m_heldTag.size(), static_cast<std::uint32_t>(result));
    written = HandOn(output, static_cast<std::uint32_t>(result));
    if (m_tagPending) {
        // A stream without a single audio frame: the frame as libmp3lame reserved it.
        std::copy(m_heldTag.begin(), m_heldTag.end(), output);
        written = static_cast<std::uint32_t>(m_heldTag.size()) + written;
        m_heldTag.clear();
        m_tagPending = false;
    }
    return BE_ERR_SUCCESSFUL;
}

std::uint32_t LameStream::HandOn(std::uint8_t* output, std::uint32_t n)
{
    if (!m_tagPending || n == 0)
        return n;
    const std::size_t tagSize = lame_get_lametag_frame(m_flags, nullptr, 0);
    // No audio frame yet, so these bytes are the reserved frame alone.
    if (tagSize == 0 && m_heldTag.size() + n <= kMaxFrameBytes) {
        m_heldTag.insert(m_heldTag.end(), output + m_heldTag.size(),
                         output + m_heldTag.size() + n);
        return 0;
    }
    const auto held = static_cast<std::uint32_t>(m_heldTag.size());
    std::copy(m_heldTag.begin(), m_heldTag.end(), output);
    m_heldTag.clear();
    m_tagPending = false;
    if (tagSize <= held + n && IsReservedFrame(output, tagSize))
        lame_get_lametag_frame(m_flags, output, tagSize);
    return held + n;
}

std::vector<std::uint8_t> LameStream::FinalTag()
{
    std::lock_guard lock(m_mutex);
    if (!m_flushed || !m_tagReserved)
        return {};
    std::vector<std::uint8_t> tag(lame_get_lametag_frame(m_flags, nullptr, 0));
    if (tag.empty() || lame_get_lametag_frame(m_flags, tag.data(), tag.size()) != tag.size())
        return {};
    return tag;
}

}
