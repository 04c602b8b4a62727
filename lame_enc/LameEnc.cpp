// SPDX-License-Identifier: GPL-3.0-or-later
// The encoder library's five entry points, over libmp3lame.
//
// Thread safety: every entry point may be called from any thread. Calls on one stream are
// serialised; a stream may be closed while another thread is still inside a call on it.
#include <cstdint>
#include <memory>

#include "lame_enc/BeConfig.h"
#include "lame_enc/LameStream.h"
#include "lame_enc/StreamTable.h"
#include "lame_enc/VbrTag.h"

#define BE_EXPORT extern "C" __attribute__((visibility("default")))

using lame_enc::KeptVbrTag;
using lame_enc::LameStream;
using lame_enc::StreamTable;

// On failure *phbeStream is 0 and no stream exists.
BE_EXPORT BE_ERR beInitStream(BE_CONFIG* pbeConfig, std::uint32_t* dwSamples,
                              std::uint32_t* dwBufferSize, HBE_STREAM* phbeStream)
{
    if (!pbeConfig || !dwSamples || !dwBufferSize || !phbeStream)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    *phbeStream = 0;

    BE_ERR error = BE_ERR_SUCCESSFUL;
    std::shared_ptr<LameStream> stream = LameStream::Create(*pbeConfig, error);
    if (!stream)
        return error;
    const std::uint32_t samples = stream->SamplesPerBlock();
    const std::uint32_t bufferSize = stream->BufferSize();
    HBE_STREAM handle = 0;
    error = StreamTable::Instance().Insert(std::move(stream), handle);
    if (error != BE_ERR_SUCCESSFUL)
        return error;

    *dwSamples = samples;
    *dwBufferSize = bufferSize;
    *phbeStream = handle;
    return BE_ERR_SUCCESSFUL;
}

// nSamples counts 16-bit samples over all channels, at most one block's worth; pOutput holds
// the buffer size beInitStream reported. A stream with a VBR header begins with its tag frame,
// handed on with the first audio frame and holding the tag as it stands then (the settings, the
// encoder delay, the counts of that output); beWriteVBRHeader replaces it with the final tag.
BE_EXPORT BE_ERR beEncodeChunk(HBE_STREAM hbeStream, std::uint32_t nSamples,
                               const std::int16_t* pSamples, std::uint8_t* pOutput,
                               std::uint32_t* pdwOutput)
{
    std::uint32_t written = 0;
    BE_ERR error = BE_ERR_INVALID_HANDLE;
    if (const auto stream = StreamTable::Instance().Find(hbeStream))
        error = stream->Encode(nSamples, pSamples, pOutput, written);
    if (pdwOutput)
        *pdwOutput = written;
    return error;
}

BE_EXPORT BE_ERR beDeinitStream(HBE_STREAM hbeStream, std::uint8_t* pOutput,
                                std::uint32_t* pdwOutput)
{
    std::uint32_t written = 0;
    BE_ERR error = BE_ERR_INVALID_HANDLE;
    if (const auto stream = StreamTable::Instance().Find(hbeStream))
        error = stream->Flush(pOutput, written);
    if (pdwOutput)
        *pdwOutput = written;
    return error;
}

// Keeps the stream's final tag for beWriteVBRHeader, replacing any tag kept before.
BE_EXPORT BE_ERR beCloseStream(HBE_STREAM hbeStream)
{
    const auto stream = StreamTable::Instance().Remove(hbeStream);
    if (!stream)
        return BE_ERR_INVALID_HANDLE;
    KeptVbrTag::Instance().Keep(stream->FinalTag());
    return BE_ERR_SUCCESSFUL;
}

// Writes the kept tag of the last closed stream into the finished file and forgets it. Without a
// kept tag the file is left as it is and the answer is BE_ERR_INVALID_HANDLE. Any name that
// opens the file will do, /proc/self/fd/N of a descriptor the caller holds on it included.
BE_EXPORT BE_ERR beWriteVBRHeader(const char* lpszFileName)
{
    const auto tag = KeptVbrTag::Instance().Take();
    if (tag.empty())
        return BE_ERR_INVALID_HANDLE;
    return lame_enc::WriteVbrTagInPlace(lpszFileName, tag);
}
