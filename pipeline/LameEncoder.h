// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The encoder object: the loaded encoder library, the configuration of the next recording, and
// the encoder stream, output buffer, output file and capture of the running one.
//
// Thread safety: everything but EncodeChunk runs on the UI thread. EncodeChunk runs on the
// capture thread between Start and Stop only; the take's writer thread reports through hooks.
#include "lame_enc/BeConfig.h"
#include "pipeline/Dropouts.h"
#include "pipeline/TakeWriter.h"
#include "platform/kernel/Library.h"
#include "platform/kernel/Types.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <memory>
#include <string>

class CDACapture;

// Takes one block of interleaved samples, counted over all channels.
using CHUNKSINKPROC = void (*)(const std::int16_t* pSamples, std::uint32_t nSamples);
// Told once the blocks of one wake-up of the capture thread have all been taken.
using CHUNKBATCHPROC = void (*)();

class CLameEncoder {
public:
    // Loads the encoder library; without it shows its message and ends the process (code 1).
    CLameEncoder();
    ~CLameEncoder();
    CLameEncoder(const CLameEncoder&) = delete;
    CLameEncoder& operator=(const CLameEncoder&) = delete;

    // Starts recording into strFileName. Returns whether a recording runs afterwards; when this
    // one cannot start, the user has been told why. A start that fails for any reason (the name,
    // the settings, the file, the device, a thread) leaves an existing file as it was and no new
    // one behind; the file is emptied only once the device runs.
    // pExpected: the file the user agreed to record into (see CTakeWriter::Open); when the name
    // means another one by now, nothing is touched or told and NameChanged is true afterwards.
    bool Start(std::string strFileName, const FileIdentity* pExpected = nullptr);
    bool NameChanged() const { return m_bNameChanged; }
    // Finishes the running recording: ends the capture, flushes and closes the stream; the
    // writer then puts every block into the file and the VBR header into the same file (whatever
    // its name has become), and closes it. Waits for that at most kStopWaitMs from the call: a
    // take not done by then (a disk that stopped taking writes) goes on finishing in the
    // background (IsFinishing), and CRecorderStatus::OnTakeFinished tells the window when it is
    // done. Does nothing while stopped.
    void Stop();
    static constexpr DWORD kStopWaitMs = 500;
    // A take that Stop left finishing in the background is not done yet.
    bool IsFinishing() const { return m_pFinishing != nullptr; }
    // Completes a take finished in the background (its fault and counters); true when none is
    // left finishing.
    bool CollectFinished();
    // Waits at most nMilliseconds for a take finishing in the background; true when none is.
    bool WaitFinished(DWORD nMilliseconds);
    // What a take still finishing has not put into its file, as a sentence; empty when none.
    std::string Unwritten();
    // The window goes: a take still finishing tells it nothing more and is left to end with
    // the process, whatever its disk does.
    void AbandonFinishing();
    // Any thread: the run of blocks the writer's full queue is losing right now, not yet among
    // the dropouts (it goes there once it ends); nFrames is 0 when none.
    Dropout OpenLoss() const;
    // The configuration while stopped; null during a recording.
    BE_CONFIG* GetConfig();
    std::string GetFileName() const;
    // After Stop: the message for a recording that failed by itself (a write failed or the device
    // stopped), whose final tag could not be written or whose file was deleted, or empty. The fault is forgotten once
    // taken.
    std::string TakeFault();

    // The write(2) the next take's writer uses; null for the real one. Tests stall it.
    void SetWriteProc(CTakeWriter::WriteProc pfnWrite) { m_pfnWrite = pfnWrite; }
    // The fdatasync(2) the next take's writer uses; null for the real one. Tests fail it.
    void SetSyncProc(CTakeWriter::SyncProc pfnSync) { m_pfnSync = pfnSync; }

    // The capture of the running recording; none while stopped. The window pauses through it.
    std::unique_ptr<CDACapture> m_pCapture;

private:
    struct Finishing;
    struct StatusLink;
    friend void EncodeChunk(const std::int16_t* pSamples, std::uint32_t nSamples);
    friend void EndChunkBatch();

    enum class Fault : int { None, Write, Device, Tag, Deleted };
    // Keeps the first fault of a recording; true when this one is the first.
    bool RecordFault(Fault fault, int nErrno);
    void CloseStream();
    void ReportLostRun();
    // The writer's queue for a take at nSampleRate: its length in blocks, and in bytes.
    std::size_t QueueSlots(DWORD nSampleRate) const;
    std::size_t QueueBytes() const;
    CTakeWriter::Hooks WriterHooks();

    HMODULE m_hLameDll;
    BEINITSTREAM m_beInitStream;
    BEENCODECHUNK m_beEncodeChunk;
    BEDEINITSTREAM m_beDeinitStream;
    BECLOSESTREAM m_beCloseStream;
    BEWRITEVBRHEADER m_beWriteVBRHeader;
    BE_CONFIG m_config;   // UI thread only
    // The running recording's stream, buffer and file: set by Start before the capture thread
    // exists, used by EncodeChunk on it, and by Stop only after it has ended.
    HBE_STREAM m_hStream;
    std::unique_ptr<BYTE[]> m_pOutBuffer;
    DWORD m_dwSamples;
    DWORD m_dwBufferSize;
    DWORD m_nChannels = 2;
    // The running take's file and writer thread: created by Start before the capture thread
    // exists, fed by EncodeChunk, finished by Stop after it has ended.
    std::unique_ptr<CTakeWriter> m_pWriter;
    // Frames of the take handed to EncodeChunk so far: where in the take a lost block was.
    // Capture thread only while recording; reset by Start before it exists.
    std::uint64_t m_nTakeFrames = 0;
    // The run of blocks lost to a full queue, reported as one dropout once it ends (or at Stop).
    // Written by the capture thread while recording, by the UI thread after; read by the window
    // (OpenLoss) meanwhile.
    std::atomic<std::uint64_t> m_nLostFrom{0};
    std::atomic<std::uint64_t> m_nLostFrames{0};
    CTakeWriter::WriteProc m_pfnWrite = nullptr;   // UI thread only
    CTakeWriter::SyncProc m_pfnSync = nullptr;     // UI thread only
    bool m_bNameChanged = false;                   // UI thread only
    // The take Stop left finishing in the background; UI thread only.
    std::unique_ptr<Finishing> m_pFinishing;
    // A finishing take was left to end with the process (it keeps the library in use).
    bool m_bFinishingLeft = false;
    // The window the writer's hooks and a finishing take report to, until it goes.
    const std::shared_ptr<StatusLink> m_pLink;
    char m_szFileName[MAX_PATH];

    // The first fault of the running recording and its errno: written by the writer thread, the
    // capture thread or the UI thread (Stop), read and cleared by TakeFault on the UI thread.
    std::atomic<Fault> m_fault{Fault::None};
    std::atomic<int> m_nFaultErrno{0};
    // The seconds the last finished take's tag counts and those its file holds; UI thread only.
    double m_dTagSeconds = 0;
    double m_dFileSeconds = 0;
};

// The chunk sink: encodes a block into the writer's queue, which the writer thread appends to the
// output file; the take's last block may be shorter than the others. A block that finds the
// queue full is lost, and reported as a dropout.
void EncodeChunk(const std::int16_t* pSamples, std::uint32_t nSamples);

// The end of a batch: the writer thread is woken once for the blocks EncodeChunk queued since
// the last batch, so it writes them and refreshes the tag frame once.
void EndChunkBatch();

// Set by the encoder object's constructor, before any capture thread exists; read by the capture
// thread. The destructor empties g_pEncoder and g_pfnChunkBatchEnd when they are its own.
extern CLameEncoder* g_pEncoder;
extern CHUNKSINKPROC g_pfnChunkSink;
extern CHUNKBATCHPROC g_pfnChunkBatchEnd;
