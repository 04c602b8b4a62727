// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/lame_enc/LameEncApi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <dlfcn.h>
#include <unistd.h>

namespace tapvox::test {

namespace {

// Loads the encoder library at run time and drives it as a client would, from a configuration
// through block-wise encoding to a finished file. The entry points are looked up by name once and
// shared by all callers. EncodeToFile keeps the library's order of init, encode, deinit, close and
// then the VBR header, and records each result for the test to judge; it throws only when the
// library or the output file cannot be opened.
template <typename Fn>
Fn Symbol(void* library, const char* name)
{
    void* symbol = dlsym(library, name);
    if (!symbol)
        throw std::runtime_error(std::string("missing entry point ") + name);
    return reinterpret_cast<Fn>(symbol);
}

LameEncApi Load()
{
    // RTLD_NOW makes unresolved symbols fail here and not in the middle of an encode. The handle
    // is never closed, because the function pointers stay valid only while the library is loaded.
    void* library = dlopen(TAPVOX_LAME_ENC_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw std::runtime_error(dlerror());
    LameEncApi api;
    api.init = Symbol<BEINITSTREAM>(library, TEXT_BEINITSTREAM);
    api.encode = Symbol<BEENCODECHUNK>(library, TEXT_BEENCODECHUNK);
    api.deinit = Symbol<BEDEINITSTREAM>(library, TEXT_BEDEINITSTREAM);
    api.close = Symbol<BECLOSESTREAM>(library, TEXT_BECLOSESTREAM);
    api.writeVbrHeader = Symbol<BEWRITEVBRHEADER>(library, TEXT_BEWRITEVBRHEADER);
    return api;
}

}

const LameEncApi& LameEncApi::Get()
{
    // Loaded on first use. If Load throws, the static stays uninitialised and the next call tries
    // again.
    static const LameEncApi api = Load();
    return api;
}

BE_CONFIG DefaultConfig()
{
    BE_CONFIG config;
    // Fields not set below stay zero, which leaves bEnableVBR off and the reserved bytes clear.
    std::memset(&config, 0, sizeof config);
    config.dwConfig = BE_CONFIG_LAME;
    auto& lhv1 = config.format.LHV1;
    lhv1.dwStructVersion = 1;
    lhv1.dwStructSize = sizeof(BE_CONFIG);
    lhv1.dwSampleRate = 44100;
    lhv1.dwReSampleRate = 0;
    lhv1.nMode = BE_MP3_MODE_JSTEREO;
    lhv1.dwBitrate = 128;
    lhv1.dwMaxBitrate = 320;
    lhv1.nPreset = LQP_NOPRESET;
    lhv1.dwMpegVersion = 1;
    lhv1.bOriginal = 1;
    lhv1.bWriteVBRHeader = 1;
    lhv1.nVBRQuality = 5;
    lhv1.bNoRes = 1;
    return config;
}

EncodeRun EncodeToFile(const BE_CONFIG& config, const std::vector<std::int16_t>& pcm,
                       const std::string& path, const EncodeOptions& options)
{
    const LameEncApi& api = LameEncApi::Get();
    EncodeRun run;
    // init takes a pointer to a non-const record, so it gets a copy and the caller's configuration
    // stays as it was.
    BE_CONFIG copy = config;
    HBE_STREAM stream = 0;
    run.init = api.init(&copy, &run.samplesPerBlock, &run.bufferSize, &stream);
    // On failure no file is created, and the other results keep their initial values.
    if (run.init != BE_ERR_SUCCESSFUL)
        return run;

    std::FILE* file = std::fopen(path.c_str(), "wb+");
    if (!file)
        throw std::runtime_error("cannot create " + path);
    if (!options.prefix.empty())
        std::fwrite(options.prefix.data(), 1, options.prefix.size(), file);

    std::vector<std::uint8_t> out(run.bufferSize);
    const std::size_t channels = config.format.LHV1.nMode == BE_MP3_MODE_MONO ? 1 : 2;
    // Counted in 16-bit samples over all channels: if init reports 1152, a stereo block is 2304
    // and a mono block 1152.
    const std::size_t block = run.samplesPerBlock * channels;
    // Only whole blocks are encoded. With 5000 samples and blocks of 2304, two blocks go in and
    // the last 392 samples are left out.
    for (std::size_t at = 0; at + block <= pcm.size(); at += block) {
        std::uint32_t written = 0;
        const BE_ERR error = api.encode(stream, static_cast<std::uint32_t>(block), pcm.data() + at,
                                        out.data(), &written);
        // Keeps the first error only; the loop carries on with the next block.
        if (error != BE_ERR_SUCCESSFUL && run.firstEncodeError == BE_ERR_SUCCESSFUL)
            run.firstEncodeError = error;
        std::fwrite(out.data(), 1, written, file);
        run.bytes += written;
        run.blockBytes.push_back(written);
    }
    std::uint32_t written = 0;
    // Yields the bytes the encoder still held back, so it must come before close. They count in
    // bytes but not in blockBytes.
    run.deinit = api.deinit(stream, out.data(), &written);
    std::fwrite(out.data(), 1, written, file);
    run.bytes += written;
    run.close = api.close(stream);
    // Closed first, so that all buffered data is in the file before writeVbrHeader opens it by
    // path.
    std::fclose(file);
    if (options.writeVbrHeader)
        run.writeVbrHeader = api.writeVbrHeader(path.c_str());
    return run;
}

namespace {

// One directory per test process, removed when the process ends.
struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        path = std::filesystem::path(base ? base : "/tmp")
            / ("tapvox-lame-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
    }
    ~TempDir()
    {
        std::error_code ignored;
        // The error_code overload reports failure without a filesystem exception, which must not
        // leave a destructor.
        std::filesystem::remove_all(path, ignored);
    }
};

}

std::string TempPath(const std::string& name)
{
    // Created at the first call and destroyed at process exit, so returned paths are good until
    // then.
    static const TempDir dir;
    return (dir.path / name).string();
}

}
