// SPDX-License-Identifier: GPL-3.0-or-later
#include "lame_enc/LameStream.h"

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
    stream->m_bufferSize = OutputBound(stream->m_samplesPerBlock);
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

    const int size = static_cast<int>(m_bufferSize);
    int result = 0;
    if (m_channels == 1) {
        result = lame_encode_buffer(m_flags, samples, samples, static_cast<int>(frames), output,
                                    size);
    } else {
        // libmp3lame only reads the samples; its prototype lacks the const.
        result = lame_encode_buffer_interleaved(m_flags, const_cast<std::int16_t*>(samples),
                                                static_cast<int>(frames), output, size);
    }
    if (result < 0)
        return result == -1 ? BE_ERR_BUFFER_TOO_SMALL : BE_ERR_INVALID_FORMAT_PARAMETERS;
    written = static_cast<std::uint32_t>(result);
    return BE_ERR_SUCCESSFUL;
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
    const int result = lame_encode_flush(m_flags, output, static_cast<int>(m_bufferSize));
    if (result < 0)
        return BE_ERR_BUFFER_TOO_SMALL;
    written = static_cast<std::uint32_t>(result);
    return BE_ERR_SUCCESSFUL;
}

std::vector<std::uint8_t> LameStream::FinalTag()
{
    std::lock_guard lock(m_mutex);
    if (!m_flushed || !lame_get_bWriteVbrTag(m_flags))
        return {};
    std::vector<std::uint8_t> tag(lame_get_lametag_frame(m_flags, nullptr, 0));
    if (tag.empty() || lame_get_lametag_frame(m_flags, tag.data(), tag.size()) != tag.size())
        return {};
    return tag;
}

}
