// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/kernel/Library.h"

#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

#ifndef TAPVOX_LIBDIR_FROM_BINDIR
#error "TAPVOX_LIBDIR_FROM_BINDIR must name the install's library directory, relative to its binaries"
#endif

namespace {

// "name.dll" is the Windows name of our "libname.so"; other names are taken as they are.
std::string FileNameFor(const std::string& name)
{
    const std::string dll = ".dll";
    if (name.size() > dll.size() &&
        strncasecmp(name.c_str() + name.size() - dll.size(), dll.c_str(), dll.size()) == 0)
        return "lib" + name.substr(0, name.size() - dll.size()) + ".so";
    return name;
}

std::string ExecutableDirectory()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    const std::string full(path, static_cast<std::size_t>(n));
    return full.substr(0, full.find_last_of('/'));
}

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
        const std::string exeDir = ExecutableDirectory();
        if (!exeDir.empty()) {
            handle = Open(exeDir + "/" + file);
            if (handle == nullptr)
                handle = Open(exeDir + "/" TAPVOX_LIBDIR_FROM_BINDIR "/" + file);
        }
        if (handle == nullptr)
            handle = Open(file);
    }
    return static_cast<HMODULE>(handle);   // relative paths are refused: they name the cwd
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
{
    if (hModule == nullptr || lpProcName == nullptr)
        return nullptr;
    void* symbol = dlsym(hModule, lpProcName);
    FARPROC proc = nullptr;
    static_assert(sizeof proc == sizeof symbol);
    std::memcpy(&proc, &symbol, sizeof proc);
    return proc;
}

BOOL FreeLibrary(HMODULE hModule)
{
    return hModule != nullptr && dlclose(hModule) == 0 ? TRUE : FALSE;
}
