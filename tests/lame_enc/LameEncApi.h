// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The encoder library loaded as the program loads it: the built file, entry points by name.
#include <cstdint>
#include <string>
#include <vector>

#include "lame_enc/BeConfig.h"

namespace tapvox::test {

struct LameEncApi {
    BEINITSTREAM init = nullptr;
    BEENCODECHUNK encode = nullptr;
    BEDEINITSTREAM deinit = nullptr;
    BECLOSESTREAM close = nullptr;
    BEWRITEVBRHEADER writeVbrHeader = nullptr;

    // Loaded once per process; fails the calling test when the library or a symbol is missing.
    static const LameEncApi& Get();
};

// The record as the encoder object sets it at construction.
BE_CONFIG DefaultConfig();

struct EncodeRun {
    BE_ERR init = BE_ERR_SUCCESSFUL;
    std::uint32_t samplesPerBlock = 0;
    std::uint32_t bufferSize = 0;
    BE_ERR firstEncodeError = BE_ERR_SUCCESSFUL;
    BE_ERR deinit = BE_ERR_SUCCESSFUL;
    BE_ERR close = BE_ERR_SUCCESSFUL;
    BE_ERR writeVbrHeader = BE_ERR_SUCCESSFUL;
    std::uint64_t bytes = 0;  // MP3 bytes the stream produced
    std::vector<std::uint32_t> blockBytes;  // MP3 bytes of each encode call, in order
};

struct EncodeOptions {
    std::vector<std::uint8_t> prefix;  // written to the file ahead of the MP3 bytes
    bool writeVbrHeader = true;        // call beWriteVBRHeader after closing the file
};

// Records pcm (interleaved, the record's channel count) to path in the encoder object's order:
// init, one encode per whole block, deinit, close stream, close file, write the VBR header.
EncodeRun EncodeToFile(const BE_CONFIG& config, const std::vector<std::int16_t>& pcm,
                       const std::string& path, const EncodeOptions& options = {});

// A fresh path in the test's temporary directory.
std::string TempPath(const std::string& name);

}
