// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The output file of one take and the thread that writes it, so that a slow or stalled disk never
// holds up capture. The capture thread encodes each block straight into a queue preallocated
// here; the writer thread writes what is queued with write(2) as soon as it can, the blocks of a
// batch in one call, so a crash loses only what is still queued. About once a second it makes
// what it wrote durable (fdatasync) and then brings the tag frame up to date with it (an interim
// tag), so that after a power cut as after a crash the tag never counts frames the file may not
// hold; the encoder's final tag replaces it at the end.
//
// Life of a take: Open (the file is not yet changed), then either Abandon (it stays as it was; a
// file Open created is removed) or Begin (it is emptied and written), then Finish.
//
// Thread safety: Open, Begin, Abandon, Finish and the destructor run on the UI thread; Reserve,
// Commit and WakeWriter on the capture thread (one producer); the hooks are called on the writer
// thread.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "pipeline/TakeTag.h"

// What a name that exists but is not a regular file is ("a directory", "a FIFO", ...); null for a
// regular file.
const char* NonRegularFileKind(mode_t mode);
// What the user is told when the take's name strFileName is pszKind (of NonRegularFileKind).
std::string NonRegularFileRefusal(const std::string& strFileName, const char* pszKind);

// Whether a take's writer (of this process or another) holds the file strPath open; false when
// it cannot be told (the file cannot be opened).
bool IsBeingRecorded(const std::string& strPath);
// What the user is told when strFileName is being recorded.
std::string BeingRecordedRefusal(const std::string& strFileName);

// Which file a name meant when it was looked at: none (the name was free), or its device and
// inode, so that what is opened later can be told to be that file.
struct FileIdentity {
    bool bExists = false;
    dev_t nDevice = 0;
    ino_t nInode = 0;
};

class CTakeWriter {
public:
    // What Open returns, besides 0 and errno values: the file is another take's, being recorded
    // (its lock is held); the name no longer means the file expected.
    static constexpr int kOpenLocked = -1;
    static constexpr int kOpenChanged = -2;

    // Like write(2); tests put a stall or a full disk in its place.
    using WriteProc = ssize_t (*)(int fd, const void* pData, std::size_t nBytes);
    // Like fdatasync(2); tests watch it or make it fail.
    using SyncProc = int (*)(int fd);
    // The longest written data waits before it is made durable and the tag counts it.
    static constexpr std::chrono::milliseconds kSyncInterval{1000};

    struct Hooks {
        // After every write that reached the file (the blocks queued by then): the bytes the
        // file holds.
        std::function<void(std::uint64_t nBytesHeld)> onWritten;
        // Once, when a write fails; the file has been cut back to its last whole frame.
        std::function<void(int nErrno)> onFault;
        // Once per take, when the interim tag could not be brought up to date (its data sync or
        // its write failed): it counts less than the file holds until a later refresh succeeds.
        std::function<void(int nErrno)> onTagStale;
        // At the end of a complete take whose file starts with a tag frame: writes the encoder's
        // final tag into the file named pszOwnFile, a name of the writer's own descriptor, so
        // that it reaches the take's file whatever its name has become; true when it is in.
        std::function<bool(const char* pszOwnFile)> writeFinalTag;
    };

    struct Result {
        int nErrno = 0;              // the first failure (write, tag or close), 0 when none
        bool bComplete = false;      // every block queued reached the file
        bool bTagReserved = false;   // the file starts with the tag frame the encoder reserved
        bool bFinalTag = false;      // the encoder's final tag is in it; else the interim tag
        std::uint64_t nBytes = 0;    // bytes the file holds
        std::uint32_t nBlocks = 0;   // blocks wholly in the file, the final bytes not counted
        bool bDeleted = false;       // the file had lost its last name: nothing holds the take
        // With a tag frame: the seconds of audio its tag counts (all the file holds when the
        // final tag is in), and those the file holds in whole frames.
        double dTagSeconds = 0;
        double dFileSeconds = 0;
    };

    // At most nSlots blocks queued, each of at most nSlotBytes, in nQueueBytes in all (at least
    // nSlotBytes): blocks lie end to end, so the queue's memory follows the bitrate rather than
    // the largest block. bVbr: the interim tag says "Xing", else "Info".
    CTakeWriter(std::size_t nSlots, std::size_t nSlotBytes, std::size_t nQueueBytes, bool bVbr,
                Hooks hooks, WriteProc pfnWrite = nullptr, SyncProc pfnSync = nullptr);
    // Abandons a take that was opened and neither begun nor finished; joins the thread.
    ~CTakeWriter();
    CTakeWriter(const CTakeWriter&) = delete;
    CTakeWriter& operator=(const CTakeWriter&) = delete;

    // Opens strPath for reading and writing without changing it, creating it when absent, takes
    // the take's lock on it (held until the file is closed) and starts the writer thread, which
    // waits for Begin. 0, an errno value, kOpenLocked when another writer holds the lock, or
    // kOpenChanged when pExpected is given and the file opened is not the one it names; a name
    // that is not a regular file gives EISDIR for a directory and EINVAL otherwise.
    int Open(const std::string& strPath, const FileIdentity* pExpected = nullptr);
    // Empties a file that existed and lets the thread write. 0 or an errno value.
    int Begin();
    // The take does not happen: the thread ends without writing, the file is closed and, when
    // Open created it, removed.
    void Abandon();

    // Capture thread: room for the next block (nSlotBytes), or null when the queue is full (the
    // writer is then woken for what is queued).
    std::uint8_t* Reserve();
    // Capture thread: the block of nBytes encoded into the room Reserve gave is queued; the
    // writer takes it at its next wake-up.
    void Commit(std::uint32_t nBytes);
    // Capture thread: wakes the writer once for the blocks committed since the last wake-up, so
    // that a batch of blocks costs one wake-up and one refresh of the tag frame.
    void WakeWriter();

    // After the last Commit: queues the final nBytes (waiting for room), waits until everything
    // queued is written, has the encoder's final tag written when the file is complete (else,
    // or when that fails, the interim tag states what it holds), closes the file and removes it
    // when Open created it, it holds nothing and the name is still its own.
    Result Finish(const std::uint8_t* pFinal, std::uint32_t nFinal);

    std::size_t SlotCount() const { return m_nSlots; }
    // Any thread: the bytes queued and not yet in the file (the block being written included).
    std::uint64_t PendingBytes();

private:
    void ThreadMain();
    // Writer thread: writes the nBlocks queued from the oldest on, n bytes end to end at p;
    // false once the file has failed.
    bool WriteBlocks(const std::uint8_t* p, std::uint32_t n, std::size_t nBlocks);
    // Writer thread: walks the frames of the bytes just written from file offset nFrom.
    void TrackFrames(const std::uint8_t* p, std::uint64_t nFrom, std::uint32_t n);
    // Writer thread: runs the music CRC over this write's bytes up to the file offset nTo.
    void CrcMusicTo(const std::uint8_t* p, std::uint64_t nFrom, std::uint64_t nTo);
    // Writer thread, under lock: waits for a block, the drain or the end; false when the written
    // data fell due to be made durable first.
    bool WaitForWork(std::unique_lock<std::mutex>& lock);
    // Writer thread: whether the oldest data not yet durable was written kSyncInterval ago.
    bool SyncDue() const;
    // Writer thread: makes what is written durable, then has the interim tag count it.
    void MakeDurable();
    // Writer thread: fdatasync; a failure is told as a stale tag. True when it succeeded.
    bool SyncData();
    // Writer thread, once everything queued is written: the data durable, then the final tag (or
    // the interim tag again), then that too.
    void FinishFile();
    // Writer thread: brings the interim tag up to date with the whole frames in the file, in one
    // write; false when that failed, which leaves the tag it would have replaced.
    bool WriteTag();
    // Writer thread: tells the first tag that could not be brought up to date.
    void ReportTagStale(int nErrno);
    // Writer thread, at the end of a complete take's drain: the encoder's final tag, through the
    // writer's own descriptor; when it fails, the interim tag again.
    void WriteFinalTag();
    void CloseFile();
    // Removes the file Open created, unless its name now belongs to another file.
    void RemoveCreatedFile();

    // Guarded by m_mutex: where nSlotBytes of room start in m_pBytes, or SIZE_MAX when there
    // are none.
    std::size_t RoomAt() const;

    // Fixed at construction.
    const std::size_t m_nSlots;
    const std::size_t m_nSlotBytes;
    const std::size_t m_nQueueBytes;
    const bool m_bVbr;
    const Hooks m_hooks;
    const WriteProc m_pfnWrite;
    const SyncProc m_pfnSync;
    const std::unique_ptr<std::uint8_t[]> m_pBytes;
    // A queued block's place in m_pBytes and its length: written before Commit publishes it,
    // read by the writer after.
    struct Block {
        std::size_t nOffset;
        std::uint32_t nBytes;
    };
    const std::unique_ptr<Block[]> m_pBlocks;

    // Set by Open on the UI thread before the writer thread starts; closed by the UI thread only
    // after it has ended.
    int m_fd = -1;
    bool m_bCreated = false;
    std::string m_strPath;
    std::thread m_thread;   // UI thread only

    enum class State { Opened, Writing, Draining, Abandoned };
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Guarded by m_mutex: the queue (m_nHead is the writer's next block, m_nCount the blocks
    // queued, m_nReserved where Reserve's room starts) is advanced by the capture thread
    // (Reserve, Commit) and the writer thread; the state by the UI thread.
    std::size_t m_nHead = 0;
    std::size_t m_nCount = 0;
    std::size_t m_nReserved = 0;
    State m_state = State::Opened;
    // Capture thread only: blocks were committed since the writer was last woken.
    bool m_bUnwoken = false;

    // Writer thread only while it runs; read by Finish on the UI thread after the join.
    std::uint64_t m_nFileBytes = 0;      // bytes in the file
    std::uint32_t m_nBlocksWritten = 0;  // blocks wholly in the file
    int m_nErrno = 0;
    bool m_bFailed = false;
    // Frame walk: the next frame's start, the last frame's start, frames seen so far (the tag
    // frame included); false once the bytes stop making sense as frames.
    std::uint64_t m_nNextFrame = 0;
    std::uint64_t m_nLastFrame = 0;
    std::uint32_t m_nFramesSeen = 0;
    bool m_bFramesKnown = true;
    bool m_bTagReserved = false;
    bool m_bFinalTag = false;
    // The tag frame as the writer keeps it, where it lies and its length; the music CRC over
    // the audio after it: running up to m_nCrcTo, and at the end of the last whole frame.
    std::uint8_t m_tagFrame[kMaxFrameBytes] = {};
    std::uint64_t m_nTagFrameAt = 0;
    std::size_t m_nTagFrameBytes = 0;
    std::uint64_t m_nCrcTo = 0;
    std::uint16_t m_nMusicCrc = 0;
    std::uint16_t m_nWholeCrc = 0;
    CSeekTable m_seekTable;
    // The frames seen when the tag was last refreshed, and the audio frames the tag in the file
    // counts; the length of one frame.
    std::uint32_t m_nFramesAtTag = 0;
    std::uint32_t m_nTagFrames = 0;
    double m_dFrameSeconds = 0;
    // Bytes written since the last data sync, and when the first of them was.
    bool m_bUnsynced = false;
    std::chrono::steady_clock::time_point m_unsyncedSince;
    bool m_bTagStaleTold = false;
};
