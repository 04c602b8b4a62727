// SPDX-License-Identifier: GPL-3.0-or-later
#include "lame_enc/VbrTag.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace lame_enc {

namespace {

constexpr std::size_t kId3HeaderSize = 10;
constexpr std::uint8_t kId3FooterFlag = 0x10;
// Smaller than any layer III frame.
constexpr std::size_t kMinTagSize = 24;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool ReadAt(std::FILE* file, long offset, std::uint8_t* data, std::size_t size)
{
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fread(data, 1, size, file) == size;
}

// Offset of the first MPEG frame: past an ID3v2 tag (and its footer) when one leads the file.
std::optional<long> FirstFrameOffset(std::FILE* file)
{
    std::array<std::uint8_t, kId3HeaderSize> header {};
    if (!ReadAt(file, 0, header.data(), header.size()))
        return std::nullopt;
    if (std::memcmp(header.data(), "ID3", 3) != 0)
        return 0;
    long size = 0;
    for (std::size_t i = 6; i < 10; ++i) {
        if (header[i] & 0x80)
            return std::nullopt;
        size = (size << 7) | header[i];
    }
    const long footer = (header[5] & kId3FooterFlag) ? static_cast<long>(kId3HeaderSize) : 0;
    return static_cast<long>(kId3HeaderSize) + size + footer;
}

// libmp3lame reserves the tag's place with a frame of the tag's header and size and an empty
// body; its byte 3 (mode and flag bits) may still differ from the final tag's.
bool IsReservedFrame(const std::vector<std::uint8_t>& frame, const std::vector<std::uint8_t>& tag)
{
    constexpr std::size_t kHeaderSize = 4;
    if (frame.size() != tag.size() || frame.size() <= kHeaderSize)
        return false;
    if (frame[0] != 0xFF || (frame[1] & 0xE0) != 0xE0
        || std::memcmp(frame.data(), tag.data(), 3) != 0)
        return false;
    return std::all_of(frame.begin() + kHeaderSize, frame.end(),
                       [](std::uint8_t b) { return b == 0; });
}

}

KeptVbrTag& KeptVbrTag::Instance()
{
    static KeptVbrTag kept;
    return kept;
}

void KeptVbrTag::Keep(std::vector<std::uint8_t> tag)
{
    std::lock_guard lock(m_mutex);
    m_tag = std::move(tag);
}

std::vector<std::uint8_t> KeptVbrTag::Take()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_tag, {});
}

BE_ERR WriteVbrTagInPlace(const char* path, const std::vector<std::uint8_t>& tag)
{
    if (!path || tag.size() < kMinTagSize)
        return BE_ERR_INVALID_FORMAT;
    File file(std::fopen(path, "r+b"));
    if (!file)
        return BE_ERR_INVALID_FORMAT;

    const auto offset = FirstFrameOffset(file.get());
    if (!offset)
        return BE_ERR_INVALID_FORMAT;
    std::vector<std::uint8_t> frame(tag.size());
    if (!ReadAt(file.get(), *offset, frame.data(), frame.size()) || !IsReservedFrame(frame, tag))
        return BE_ERR_INVALID_FORMAT;

    if (std::fseek(file.get(), *offset, SEEK_SET) != 0
        || std::fwrite(tag.data(), 1, tag.size(), file.get()) != tag.size())
        return BE_ERR_INVALID_FORMAT;
    return std::fclose(file.release()) == 0 ? BE_ERR_SUCCESSFUL : BE_ERR_INVALID_FORMAT;
}

}
