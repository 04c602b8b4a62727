// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/kernel/Disk.h"

#include <sys/statvfs.h>

// Answers a free-space query from a single statvfs call, turning its block counts into bytes and
// storing each result through a helper that skips null outputs.
static void Store(ULARGE_INTEGER* out, std::uint64_t value)
{
    if (out != nullptr)
        out->QuadPart = value;
}

BOOL GetDiskFreeSpaceExA(LPCSTR lpDirectoryName, ULARGE_INTEGER* lpFreeBytesAvailableToCaller,
                         ULARGE_INTEGER* lpTotalNumberOfBytes,
                         ULARGE_INTEGER* lpTotalNumberOfFreeBytes)
{
    struct statvfs fs {};
    if (statvfs(lpDirectoryName != nullptr ? lpDirectoryName : ".", &fs) != 0)
        return FALSE;   // errno tells why
    // The block counts are in units of f_frsize, with f_bsize used when that is 0: 1000 blocks of
    // 4096 make 4096000 bytes.
    const std::uint64_t unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    Store(lpFreeBytesAvailableToCaller, std::uint64_t{fs.f_bavail} * unit);
    Store(lpTotalNumberOfBytes, std::uint64_t{fs.f_blocks} * unit);
    Store(lpTotalNumberOfFreeBytes, std::uint64_t{fs.f_bfree} * unit);
    return TRUE;
}
