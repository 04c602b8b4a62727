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
// A tag's marker sits past the frame header, CRC and side information: within the first 48.
constexpr std::size_t kMarkerSearchEnd = 48;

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

std::optional<std::size_t> MarkerOffset(const std::uint8_t* frame, std::size_t size)
{
    const std::size_t end = std::min(size, kMarkerSearchEnd);
    for (std::size_t i = 4; i + 4 <= end; ++i) {
        if (std::memcmp(frame + i, "Xing", 4) == 0 || std::memcmp(frame + i, "Info", 4) == 0)
            return i;
    }
    return std::nullopt;
}

// The reserved frame carries the same header and marker as the final tag.
bool IsReservedFrame(const std::vector<std::uint8_t>& frame, const std::vector<std::uint8_t>& tag)
{
    if (frame[0] != 0xFF || (frame[1] & 0xE0) != 0xE0)
        return false;
    if (std::memcmp(frame.data(), tag.data(), 3) != 0)
        return false;
    const auto tagMarker = MarkerOffset(tag.data(), tag.size());
    return tagMarker && MarkerOffset(frame.data(), frame.size()) == tagMarker;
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
    if (!path || tag.size() < kMarkerSearchEnd)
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
