// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Loading of shared libraries by their Windows names.
//
// "lame_enc.dll" maps to our encoder library's file. A bare name is looked for in the
// executable's own directory, then in the install's library directory, then on the system's
// library path; never in the current directory. Thread safety: any thread.
#include "Types.h"

#include <string>
#include <vector>

struct LibraryModule;   // opaque
using HMODULE = LibraryModule*;
using FARPROC = void (*)();

HMODULE LoadLibraryA(LPCSTR lpLibFileName);
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
BOOL FreeLibrary(HMODULE hModule);

// Where LoadLibraryA looks for a bare name: the file it maps the name to, and the directories it
// tries in order (absolute, without "." or ".."), before the system's library path.
struct LibrarySearchPath {
    std::string file;
    std::vector<std::string> directories;
};
LibrarySearchPath GetLibrarySearch(LPCSTR lpLibFileName);
// "liblame_enc.so (looked for in /usr/bin, /usr/lib/tapvox and on the system's library path)"
std::string DescribeLibrarySearch(LPCSTR lpLibFileName);
