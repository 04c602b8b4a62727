// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One encoder stream: a libmp3lame context set up from a configuration record.
//
// Thread safety: every member function may be called from any thread; calls on one stream are
// serialised by the stream's own lock. Creation is serialised process-wide.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <lame/lame.h>

#include "lame_enc/BeConfig.h"

namespace lame_enc {

class LameStream {
public:
    // A stream, or none with the reason in error.
    static std::unique_ptr<LameStream> Create(const BE_CONFIG& config, BE_ERR& error);
    ~LameStream();

    LameStream(const LameStream&) = delete;
    LameStream& operator=(const LameStream&) = delete;

    // Block length in input sample frames: those that make one MP3 frame of the output (1152 or
    // 576 output frames), so 1152 without resampling and e.g. 1152 for 576 at half the rate.
    std::uint32_t SamplesPerBlock() const { return m_samplesPerBlock; }
    // Bytes that hold the output of one Encode of at most a block, or of Flush.
    std::uint32_t BufferSize() const { return m_bufferSize; }

    // count is in 16-bit samples over all channels, at most one block. A stream with a tag frame
    // hands it on with its first audio frame, holding the tag as it stands then: the settings,
    // the encoder delay and the counts of that first output.
    BE_ERR Encode(std::uint32_t count, const std::int16_t* samples, std::uint8_t* output,
                  std::uint32_t& written);
    // Ends the stream; later Encode and Flush calls fail.
    BE_ERR Flush(std::uint8_t* output, std::uint32_t& written);
    // The final LAME/Xing tag frame; empty unless the stream reserved one and was flushed.
    std::vector<std::uint8_t> FinalTag();

private:
    LameStream(lame_global_flags* flags, int channels);
    // On the first output libmp3lame gives (n bytes at first): whether it reserved a tag frame.
    void SettleTag(const std::uint8_t* first, std::uint32_t n);
    // Puts the held tag frame before the n bytes libmp3lame wrote after its place in output;
    // the count handed on.
    std::uint32_t HandOn(std::uint8_t* output, std::uint32_t n);

    const int m_channels;
    std::uint32_t m_samplesPerBlock = 0;
    std::uint32_t m_bufferSize = 0;

    std::mutex m_mutex;
    lame_global_flags* m_flags;  // guarded by m_mutex: encoding thread and closing thread
    bool m_flushed = false;      // guarded by m_mutex: encoding thread and closing thread
    // The tag frame libmp3lame reserved, held back until an audio frame exists for the tag to
    // describe; false once handed on. Guarded by m_mutex: encoding thread.
    bool m_tagPending = false;
    // Whether the stream's first output has told if libmp3lame reserved a tag frame, and whether
    // it did. Guarded by m_mutex: encoding thread and closing thread.
    bool m_tagSettled = false;
    bool m_tagReserved = false;
    std::vector<std::uint8_t> m_heldTag;
};

}
