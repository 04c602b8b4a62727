// SPDX-License-Identifier: GPL-3.0-or-later
#include "lame_enc/VbrTag.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace lame_enc {

namespace {

constexpr std::size_t kId3HeaderSize = 10;
constexpr std::uint8_t kId3FooterFlag = 0x10;
// Smaller than any layer III frame.
constexpr std::size_t kMinTagSize = 24;
// The tag's name lies past the header and side information, well inside this.
constexpr std::size_t kTagNameWithin = 48;

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

bool ReadAt(int fd, off_t offset, std::uint8_t* data, std::size_t size)
{
    return ::pread(fd, data, size, offset) == static_cast<ssize_t>(size);
}

// Offset of the first MPEG frame: past an ID3v2 tag (and its footer) when one leads the file.
std::optional<off_t> FirstFrameOffset(int fd)
{
    std::array<std::uint8_t, kId3HeaderSize> header {};
    if (!ReadAt(fd, 0, header.data(), header.size()))
        return std::nullopt;
    if (std::memcmp(header.data(), "ID3", 3) != 0)
        return 0;
    off_t size = 0;
    for (std::size_t i = 6; i < 10; ++i) {
        if (header[i] & 0x80)
            return std::nullopt;
        size = (size << 7) | header[i];
    }
    const off_t footer = (header[5] & kId3FooterFlag) ? static_cast<off_t>(kId3HeaderSize) : 0;
    return static_cast<off_t>(kId3HeaderSize) + size + footer;
}

bool IsTagName(const std::uint8_t* p)
{
    return std::memcmp(p, "Xing", 4) == 0 || std::memcmp(p, "Info", 4) == 0;
}

// The stream's tag frame as it stands before the final tag: of the tag's header and size, and
// either as libmp3lame reserved it (an empty body) or holding a tag where the final one has its
// name. Its byte 3 (mode and flag bits) may still differ from the final tag's.
bool IsStreamTagFrame(const std::vector<std::uint8_t>& frame, const std::vector<std::uint8_t>& tag)
{
    constexpr std::size_t kHeaderSize = 4;
    if (frame.size() != tag.size() || frame.size() <= kHeaderSize)
        return false;
    if (frame[0] != 0xFF || (frame[1] & 0xE0) != 0xE0
        || std::memcmp(frame.data(), tag.data(), 3) != 0)
        return false;
    if (std::all_of(frame.begin() + kHeaderSize, frame.end(),
                    [](std::uint8_t b) { return b == 0; }))
        return true;
    for (std::size_t at = kHeaderSize; at + 4 <= std::min(tag.size(), kTagNameWithin); ++at)
        if (IsTagName(tag.data() + at))
            return IsTagName(frame.data() + at);
    return false;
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
    Fd file(::open(path, O_RDWR | O_CLOEXEC));
    if (file.Get() < 0)
        return BE_ERR_INVALID_FORMAT;

    const auto offset = FirstFrameOffset(file.Get());
    if (!offset)
        return BE_ERR_INVALID_FORMAT;
    std::vector<std::uint8_t> frame(tag.size());
    if (!ReadAt(file.Get(), *offset, frame.data(), frame.size()) || !IsStreamTagFrame(frame, tag))
        return BE_ERR_INVALID_FORMAT;

    // One write, so that the frame holds either tag whole.
    if (::pwrite(file.Get(), tag.data(), tag.size(), *offset) != static_cast<ssize_t>(tag.size()))
        return BE_ERR_INVALID_FORMAT;
    return ::close(file.Release()) == 0 ? BE_ERR_SUCCESSFUL : BE_ERR_INVALID_FORMAT;
}

}
