// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The LAME/Xing tag of the last closed stream, and its write into the finished file.
#include <cstdint>
#include <mutex>
#include <vector>

#include "lame_enc/BeConfig.h"

namespace lame_enc {

// The tag frame a closed stream leaves for the next beWriteVBRHeader. Process-wide, since that
// call names only a file.
//
// Thread safety: both functions may be called from any thread.
class KeptVbrTag {
public:
    static KeptVbrTag& Instance();

    // Replaces the kept tag; an empty one means the last closed stream has none.
    void Keep(std::vector<std::uint8_t> tag);
    // The kept tag, leaving none kept.
    std::vector<std::uint8_t> Take();

private:
    std::mutex m_mutex;
    std::vector<std::uint8_t> m_tag;  // guarded by m_mutex: closing thread and header writer
};

// Overwrites the tag frame the stream began with, at the start of the file (after an ID3v2 tag,
// if any), with tag, in one write. The frame may still be empty as libmp3lame reserved it or
// hold a tag written since. Changes nothing and answers BE_ERR_INVALID_FORMAT when the file
// cannot be read and written or its first frame is not such a frame of the same size.
BE_ERR WriteVbrTagInPlace(const char* path, const std::vector<std::uint8_t>& tag);

}
