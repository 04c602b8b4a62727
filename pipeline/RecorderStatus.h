// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the recording pipeline writes into and reads from the recorder window, kept apart from the
// window itself so that the pipeline does not depend on the UI toolkit.
#include "pipeline/Dropouts.h"
#include "platform/kernel/Event.h"

#include <array>
#include <atomic>
#include <cstdint>

// The level pairs of blocks not shown yet, oldest first. One thread pushes at a time (the capture
// thread, or CDACapture::Stop once that thread has ended) and one pops (the UI thread); neither
// waits nor takes a lock. A pair that finds the queue full is dropped: the meter then misses a
// block of a UI thread held up for seconds.
class CLevelQueue {
public:
    static constexpr std::uint32_t kCapacity = 256;   // 6.7 s of 1152-frame blocks at 44.1 kHz

    void Push(std::int32_t nLeft, std::int32_t nRight);
    bool Pop(std::int32_t* pLeft, std::int32_t* pRight);
    std::uint32_t Size() const;

private:
    struct Pair {
        std::int32_t nLeft;
        std::int32_t nRight;
    };
    std::array<Pair, kCapacity> m_pairs{};    // an entry is the pusher's until m_nPushed covers it
    std::atomic<std::uint32_t> m_nPushed{0};  // written by the pusher, read by the popper
    std::atomic<std::uint32_t> m_nPopped{0};  // written by the popper, read by the pusher
};

class CRecorderStatus {
public:
    CRecorderStatus() = default;
    CRecorderStatus(const CRecorderStatus&) = delete;
    CRecorderStatus& operator=(const CRecorderStatus&) = delete;
    virtual ~CRecorderStatus() = default;

    // Level pair in dB: written by the capture thread after every block and by CDACapture::Stop,
    // read by UpdateInfo. Relaxed: a refresh may combine values of two blocks.
    std::atomic<std::int32_t> m_nLevelLeft{-90};
    std::atomic<std::int32_t> m_nLevelRight{-90};
    // The same pairs, each block's, for the meter: pushed where the pair above is written.
    CLevelQueue m_levels;

    // Recording statistics: written by CLameEncoder::Start (UI thread) and EncodeChunk (capture
    // thread), read by UpdateInfo. Relaxed, as above. m_nBytes is 64-bit so that sizes past 4 GiB
    // count right.
    std::atomic<std::uint32_t> m_nBlocks{0};
    std::atomic<std::uint64_t> m_nBytes{0};
    std::atomic<std::uint32_t> m_nSamplesPerBlock{0};
    std::atomic<std::uint32_t> m_nSampleRate{0};

    // What the running take has lost: reset by CLameEncoder::Start, reported by the capture and
    // writer threads, read by the window.
    CDropouts m_dropouts;

    // Why the running take's interim tag could not be brought up to date (an errno), 0 while it
    // could: written by the writer thread (once a take) and by CLameEncoder::Start (reset),
    // read by the window, which tells it once.
    std::atomic<int> m_nTagStaleErrno{0};

    // The blocks encoded and the MP3 bytes the encoder made of them, without the bytes that
    // finish the file or its tag, as one consistent pair: counted by the capture thread
    // (CountBlock, in EncodeChunk), reset by CLameEncoder::Start while no capture runs, read by
    // UpdateInfo (ReadBlocks). CountBlock also counts m_nBlocks.
    struct BlockCount {
        std::uint32_t nBlocks = 0;
        std::uint64_t nBytes = 0;
    };
    void CountBlock(std::uint32_t nBytes);
    void ResetBlockCount(std::uint32_t nBlocks = 0, std::uint64_t nBytes = 0);
    BlockCount ReadBlocks() const;

    // Set by the capture thread after a block, through PublishLevels; the refresh thread waits
    // on it.
    CEvent m_evUpdate;

    // Capture thread, after every block: the block's level pair to the atomics and the queue
    // above, then m_evUpdate; while the window shows at its own pace (m_bShowingPaced) it takes
    // the levels itself, and the refresh thread is woken only once a second, for the free space.
    void PublishLevels(std::int32_t nLeft, std::int32_t nRight);
    // Written by the UI thread as its paced showing starts and stops; read by the capture thread.
    std::atomic<bool> m_bShowingPaced{false};

    // Feeds the level pair to the meter and rewrites the info panel. Called by the refresh thread
    // and, at the end of every recording, by CDACapture::Stop on the UI thread.
    virtual void UpdateInfo() = 0;

    // The running recording has failed by itself (a write failed or the capture device stopped).
    // Called once per recording, on the capture thread: it must only hand the news to the UI
    // thread, which then calls CLameEncoder::Stop and shows CLameEncoder::TakeFault().
    virtual void OnRecordingFault() = 0;

    // A take that CLameEncoder::Stop left finishing in the background (a disk that had stopped
    // taking writes) is done. Called on the finishing thread: it must only hand the news to the
    // UI thread, which then calls CLameEncoder::CollectFinished.
    virtual void OnTakeFinished() {}

private:
    // Capture thread only: when PublishLevels last set m_evUpdate (steady clock, ns).
    std::int64_t m_nUpdateSetAt = 0;
    // The pair behind ReadBlocks: odd m_nBlockSeq while the counter writes it.
    std::atomic<std::uint32_t> m_nBlockSeq{0};
    std::atomic<std::uint32_t> m_nCountedBlocks{0};
    std::atomic<std::uint64_t> m_nBlockBytes{0};
};

// The recorder window: set by the UI thread before the first recording starts and cleared only
// when none runs, so capture threads (started later) read it without further ordering.
extern CRecorderStatus* g_pRecorderDlg;
