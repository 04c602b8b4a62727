// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/kernel/Library.h"

#include "platform/kernel/Translate.h"

#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef TAPVOX_LIBDIR_FROM_BINDIR
#error "TAPVOX_LIBDIR_FROM_BINDIR must name the install's library directory, relative to its binaries"
#endif

namespace {

// "name.dll" is the Windows name of our "libname.so"; other names are taken as they are.
std::string FileNameFor(const std::string& name)
{
    // Swaps the suffix for the Linux form: "lame_enc.dll" becomes "liblame_enc.so". The suffix
    // matches in any case, but the stem keeps its own, so "Foo.DLL" becomes "libFoo.so". A name
    // that is only ".dll" fails the size test and is returned unchanged.
    const std::string dll = ".dll";
    if (name.size() > dll.size() &&
        strncasecmp(name.c_str() + name.size() - dll.size(), dll.c_str(), dll.size()) == 0)
        return "lib" + name.substr(0, name.size() - dll.size()) + ".so";
    return name;
}

// Directory of the running binary, or an empty string when the link cannot be read;
// GetLibrarySearch then lists no directories.
std::string ExecutableDirectory()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    // readlink writes no terminating null, so the string is built from the returned length.
    const std::string full(path, static_cast<std::size_t>(n));
    return full.substr(0, full.find_last_of('/'));
}

// "/usr/bin/../lib/tapvox" as "/usr/lib/tapvox": the path a user would look in.
std::string Normalized(const std::string& path)
{
    // Works on the text alone, so symbolic links are not followed. For "/usr/bin/../lib/tapvox"
    // the parts grow to usr, bin; ".." drops bin; then lib and tapvox follow. A ".." with nothing
    // left to drop is ignored, and no parts at all give "/".
    std::vector<std::string> parts;
    std::size_t begin = 0;
    // With <=, a path ending in '/' yields one last empty part, which is skipped like those
    // between doubled slashes.
    while (begin <= path.size()) {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(begin, end - begin);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        begin = end + 1;
    }
    std::string result;
    for (const std::string& part : parts)
        result += "/" + part;
    return result.empty() ? "/" : result;
}

// RTLD_NOW makes a library with unresolved symbols fail here rather than at a later call;
// RTLD_LOCAL keeps its symbols from resolving those of libraries loaded afterwards.
void* Open(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

}   // namespace

HMODULE LoadLibraryA(LPCSTR lpLibFileName)
{
    if (lpLibFileName == nullptr || *lpLibFileName == '\0')
        return nullptr;
    const std::string file = FileNameFor(lpLibFileName);
    void* handle = nullptr;
    if (file.front() == '/') {
        handle = Open(file);
    } else if (file.find('/') == std::string::npos) {
        // A bare name never resolves against the current directory: every candidate is absolute,
        // and the last one leaves the search to the dynamic loader's own path.
        for (const std::string& dir : GetLibrarySearch(lpLibFileName).directories) {
            // The first directory that yields a loadable library wins, so the order set in
            // GetLibrarySearch is the precedence.
            handle = Open(dir + "/" + file);
            if (handle != nullptr)
                break;
        }
        if (handle == nullptr)
            handle = Open(file);
    }
    return static_cast<HMODULE>(handle);   // relative paths are refused: they name the cwd
}

LibrarySearchPath GetLibrarySearch(LPCSTR lpLibFileName)
{
    // Used both by LoadLibraryA and by DescribeLibrarySearch, so the places named to the user stay
    // those really tried.
    LibrarySearchPath search;
    search.file = FileNameFor(lpLibFileName != nullptr ? lpLibFileName : "");
    const std::string exeDir = ExecutableDirectory();
    if (!exeDir.empty()) {
        search.directories.push_back(exeDir);
        search.directories.push_back(Normalized(exeDir + "/" TAPVOX_LIBDIR_FROM_BINDIR));
    }
    return search;
}

std::string DescribeLibrarySearch(LPCSTR lpLibFileName)
{
    const LibrarySearchPath search = GetLibrarySearch(lpLibFileName);
    std::string places;
    for (const std::string& dir : search.directories)
        places += (places.empty() ? "" : ", ") + dir;
    // No directories means the executable's own could not be found; only the loader's path was
    // searched then, and the text says just that.
    return places.empty()
               ? FormatText(Tr("Library", "%1 (looked for on the system's library path)"),
                            {search.file})
               : FormatText(Tr("Library", "%1 (looked for in %2 and on the system's library path)"),
                            {search.file, places});
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
{
    if (hModule == nullptr || lpProcName == nullptr)
        return nullptr;
    void* symbol = dlsym(hModule, lpProcName);
    FARPROC proc = nullptr;
    static_assert(sizeof proc == sizeof symbol);
    // Copies the bytes because an object pointer has no portable cast to a function pointer; the
    // assertion guards the equal sizes this needs. A symbol that is not found comes out as null.
    std::memcpy(&proc, &symbol, sizeof proc);
    return proc;
}

BOOL FreeLibrary(HMODULE hModule)
{
    // dlclose reports success as 0. The loader counts opens of one library, so each successful
    // LoadLibraryA needs its own FreeLibrary.
    return hModule != nullptr && dlclose(hModule) == 0 ? TRUE : FALSE;
}
