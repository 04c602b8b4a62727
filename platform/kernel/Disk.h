// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Free space of a drive.
#include "Types.h"

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    std::uint64_t QuadPart;
};

// Free bytes of the file system that holds lpDirectoryName (the current directory when null):
// available to the caller, total, and free in all. Any out pointer may be null. FALSE on failure.
BOOL GetDiskFreeSpaceExA(LPCSTR lpDirectoryName, ULARGE_INTEGER* lpFreeBytesAvailableToCaller,
                         ULARGE_INTEGER* lpTotalNumberOfBytes,
                         ULARGE_INTEGER* lpTotalNumberOfFreeBytes);
