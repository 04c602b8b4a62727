// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/TakeWriter.h"
#include "platform/kernel/Translate.h"

#include "pipeline/TakeTag.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

ssize_t WriteToFile(int fd, const void* pData, std::size_t nBytes)
{
    return ::write(fd, pData, nBytes);
}

int SyncFileData(int fd) { return ::fdatasync(fd); }

}   // namespace

const char* NonRegularFileKind(mode_t mode)
{
    if (S_ISREG(mode))
        return nullptr;
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO (named pipe)";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

std::string NonRegularFileRefusal(const std::string& strFileName, const char* pszKind)
{
    // The kinds as NonRegularFileKind names them, each in the catalogue.
    const std::string kind = pszKind;
    const std::string what = kind == "a directory"           ? Tr("CTakeWriter", "a directory")
                             : kind == "a FIFO (named pipe)" ? Tr("CTakeWriter", "a FIFO (named pipe)")
                             : kind == "a socket"            ? Tr("CTakeWriter", "a socket")
                             : kind == "a device"            ? Tr("CTakeWriter", "a device")
                                                             : Tr("CTakeWriter", "not a regular file");
    return FormatText(Tr("CTakeWriter", "\"%1\" is %2, not a regular file:\nit cannot hold a "
                                        "recording."),
                      {strFileName, what});
}

bool IsBeingRecorded(const std::string& strPath)
{
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool bLocked = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return bLocked;
}

std::string BeingRecordedRefusal(const std::string& strFileName)
{
    return FormatText(Tr("CTakeWriter", "\"%1\" is being recorded by another Tapvox: one file "
                                        "takes one recording.\n\nChoose another name, or stop "
                                        "the other recording."),
                      {strFileName});
}

CTakeWriter::CTakeWriter(std::size_t nSlots, std::size_t nSlotBytes, std::size_t nQueueBytes,
                         bool bVbr, Hooks hooks, WriteProc pfnWrite, SyncProc pfnSync)
    : m_nSlots(nSlots), m_nSlotBytes(nSlotBytes),
      m_nQueueBytes(nQueueBytes > nSlotBytes ? nQueueBytes : nSlotBytes), m_bVbr(bVbr),
      m_hooks(std::move(hooks)), m_pfnWrite(pfnWrite != nullptr ? pfnWrite : &WriteToFile),
      m_pfnSync(pfnSync != nullptr ? pfnSync : &SyncFileData),
      // Not zero-filled: a block is read only up to the bytes encoded into it, and pages the
      // blocks never reach stay out of the process's memory.
      m_pBytes(std::make_unique_for_overwrite<std::uint8_t[]>(m_nQueueBytes)),
      m_pBlocks(std::make_unique<Block[]>(nSlots))
{
}

CTakeWriter::~CTakeWriter()
{
    if (m_fd >= 0)
        Abandon();
}

int CTakeWriter::Open(const std::string& strPath, const FileIdentity* pExpected)
{
    // Non-blocking, so that a FIFO or a device cannot hold up the open; a regular file does not
    // care, and the flag is cleared once the name is known to be one.
    constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NONBLOCK;
    m_bCreated = true;
    int fd = ::open(strPath.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) {
        m_bCreated = false;
        fd = ::open(strPath.c_str(), kFlags);
    }
    if (fd < 0)
        return errno;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int nErrno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return nErrno;
    }
    // The user agreed to what the name meant when asked; a name made to mean another file since
    // (replaced, swapped for a link) is not written.
    if (pExpected != nullptr &&
        (pExpected->bExists == m_bCreated ||
         (pExpected->bExists &&
          (st.st_dev != pExpected->nDevice || st.st_ino != pExpected->nInode)))) {
        ::close(fd);
        if (m_bCreated)
            ::unlink(strPath.c_str());
        return kOpenChanged;
    }
    // One take per file: the lock belongs to this open file and goes with its last close, even
    // when the process dies.
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int nErrno = errno;
        ::close(fd);
        if (m_bCreated)
            ::unlink(strPath.c_str());
        return nErrno == EAGAIN || nErrno == EACCES ? kOpenLocked : nErrno;
    }
    m_fd = fd;
    m_strPath = strPath;
    try {
        m_thread = std::thread([this] { ThreadMain(); });
    } catch (const std::system_error& e) {
        CloseFile();
        if (m_bCreated)
            ::unlink(m_strPath.c_str());
        return e.code().value() != 0 ? e.code().value() : EAGAIN;
    }
    return 0;
}

int CTakeWriter::Begin()
{
    if (!m_bCreated && ::ftruncate(m_fd, 0) != 0)
        return errno;
    {
        const std::lock_guard lock(m_mutex);
        m_state = State::Writing;
    }
    m_cv.notify_all();
    return 0;
}

void CTakeWriter::Abandon()
{
    {
        const std::lock_guard lock(m_mutex);
        m_state = State::Abandoned;
    }
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    RemoveCreatedFile();
    CloseFile();
}

std::size_t CTakeWriter::RoomAt() const
{
    if (m_nCount == m_nSlots)
        return SIZE_MAX;
    if (m_nCount == 0)
        return 0;
    // Queued blocks run from the oldest's start to the newest's end, wrapping past the end of
    // the bytes at most once; the room is what lies outside that run.
    const Block& oldest = m_pBlocks[m_nHead];
    const Block& newest = m_pBlocks[(m_nHead + m_nCount - 1) % m_nSlots];
    const std::size_t nEnd = newest.nOffset + newest.nBytes;
    if (newest.nOffset >= oldest.nOffset) {
        if (m_nQueueBytes - nEnd >= m_nSlotBytes)
            return nEnd;
        return oldest.nOffset >= m_nSlotBytes ? 0 : SIZE_MAX;
    }
    return oldest.nOffset - nEnd >= m_nSlotBytes ? nEnd : SIZE_MAX;
}

std::uint8_t* CTakeWriter::Reserve()
{
    {
        const std::lock_guard lock(m_mutex);
        m_nReserved = RoomAt();
        if (m_nReserved != SIZE_MAX)
            return m_pBytes.get() + m_nReserved;
    }
    WakeWriter();
    return nullptr;
}

void CTakeWriter::Commit(std::uint32_t nBytes)
{
    const std::lock_guard lock(m_mutex);
    m_pBlocks[(m_nHead + m_nCount) % m_nSlots] = {
        m_nReserved, nBytes < m_nSlotBytes ? nBytes : static_cast<std::uint32_t>(m_nSlotBytes)};
    ++m_nCount;
    m_bUnwoken = true;
}

void CTakeWriter::WakeWriter()
{
    // A wake-up of the capture thread that handed nothing on wakes nobody.
    if (!m_bUnwoken)
        return;
    m_bUnwoken = false;
    m_cv.notify_all();
}

CTakeWriter::Result CTakeWriter::Finish(const std::uint8_t* pFinal, std::uint32_t nFinal)
{
    Result result;
    if (m_fd < 0)
        return result;
    {
        std::unique_lock lock(m_mutex);
        if (nFinal != 0) {
            std::size_t nAt = SIZE_MAX;
            m_cv.wait(lock, [&] { return (nAt = RoomAt()) != SIZE_MAX; });
            const std::size_t n = nFinal < m_nSlotBytes ? nFinal : m_nSlotBytes;
            std::memcpy(m_pBytes.get() + nAt, pFinal, n);
            m_pBlocks[(m_nHead + m_nCount) % m_nSlots] = {nAt, static_cast<std::uint32_t>(n)};
            ++m_nCount;
        }
        // The final bytes are no block of the take.
        m_state = State::Draining;
    }
    m_cv.notify_all();
    m_thread.join();
    // Blocks counted by the thread include the final bytes when they were written.
    if (nFinal != 0 && !m_bFailed && m_nBlocksWritten > 0)
        --m_nBlocksWritten;
    result.nErrno = m_nErrno;
    result.bComplete = !m_bFailed;
    result.bTagReserved = m_bTagReserved;
    result.bFinalTag = m_bFinalTag;
    result.nBytes = m_nFileBytes;
    result.nBlocks = m_nBlocksWritten;
    if (m_bTagReserved) {
        const std::uint32_t nWholeFrames = m_nFramesSeen - (m_nNextFrame <= m_nFileBytes ? 0 : 1);
        const std::uint32_t nAudioFrames = nWholeFrames > 0 ? nWholeFrames - 1 : 0;
        result.dFileSeconds = nAudioFrames * m_dFrameSeconds;
        result.dTagSeconds = (m_bFinalTag ? nAudioFrames : m_nTagFrames) * m_dFrameSeconds;
    }
    struct stat st{};
    result.bDeleted = ::fstat(m_fd, &st) == 0 && st.st_nlink == 0;
    if (m_nFileBytes == 0)
        RemoveCreatedFile();
    if (::close(m_fd) != 0 && result.nErrno == 0) {
        result.nErrno = errno;
        result.bComplete = false;
    }
    m_fd = -1;
    return result;
}

std::uint64_t CTakeWriter::PendingBytes()
{
    const std::lock_guard lock(m_mutex);
    std::uint64_t nBytes = 0;
    for (std::size_t i = 0; i < m_nCount; ++i)
        nBytes += m_pBlocks[(m_nHead + i) % m_nSlots].nBytes;
    return nBytes;
}

void CTakeWriter::CloseFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void CTakeWriter::RemoveCreatedFile()
{
    struct stat own{};
    struct stat named{};
    if (m_bCreated && m_fd >= 0 && ::fstat(m_fd, &own) == 0 &&
        ::stat(m_strPath.c_str(), &named) == 0 && own.st_dev == named.st_dev &&
        own.st_ino == named.st_ino)
        ::unlink(m_strPath.c_str());
}

void CTakeWriter::ThreadMain()
{
    for (;;) {
        std::unique_lock lock(m_mutex);
        if (!WaitForWork(lock)) {
            lock.unlock();
            MakeDurable();
            continue;
        }
        if (m_state == State::Abandoned)
            return;
        if (m_nCount == 0)
            break;   // draining, and everything is written
        // The blocks queued end to end from the oldest on (all of them unless the queue wraps)
        // go to the file in one write.
        const std::size_t nOffset = m_pBlocks[m_nHead].nOffset;
        std::size_t nRun = 0;
        std::size_t nBytes = 0;
        while (nRun < m_nCount) {
            const Block& block = m_pBlocks[(m_nHead + nRun) % m_nSlots];
            if (block.nOffset != nOffset + nBytes)
                break;
            nBytes += block.nBytes;
            ++nRun;
        }
        lock.unlock();
        if (!m_bFailed)
            WriteBlocks(m_pBytes.get() + nOffset, static_cast<std::uint32_t>(nBytes), nRun);
        lock.lock();
        m_nHead = (m_nHead + nRun) % m_nSlots;
        m_nCount -= nRun;
        lock.unlock();
        m_cv.notify_all();
        if (SyncDue())
            MakeDurable();
    }
    FinishFile();
}

bool CTakeWriter::WaitForWork(std::unique_lock<std::mutex>& lock)
{
    const auto ready = [&] {
        return m_state == State::Abandoned ||
               (m_state != State::Opened && (m_nCount > 0 || m_state == State::Draining));
    };
    // Data left waiting (a pause, a source gone quiet) is made durable on time all the same.
    if (!m_bUnsynced || m_bFailed) {
        m_cv.wait(lock, ready);
        return true;
    }
    return m_cv.wait_until(lock, m_unsyncedSince + kSyncInterval, ready);
}

bool CTakeWriter::SyncDue() const
{
    return m_bUnsynced && !m_bFailed &&
           std::chrono::steady_clock::now() - m_unsyncedSince >= kSyncInterval;
}

void CTakeWriter::MakeDurable()
{
    // Frames first, then the tag that counts them: a power cut between the two leaves a tag
    // that counts less than the disk holds, never more.
    if (!SyncData() || !m_bTagReserved || m_nFramesSeen == m_nFramesAtTag)
        return;
    m_nFramesAtTag = m_nFramesSeen;
    WriteTag();
}

bool CTakeWriter::SyncData()
{
    m_bUnsynced = false;
    if (m_pfnSync(m_fd) == 0)
        return true;
    if (m_bTagReserved)
        ReportTagStale(errno);
    return false;
}

void CTakeWriter::FinishFile()
{
    if (!m_bFailed && m_bTagReserved && SyncData())
        WriteFinalTag();
    SyncData();
}

void CTakeWriter::WriteFinalTag()
{
    if (m_hooks.writeFinalTag) {
        const std::string strOwnFile = "/proc/self/fd/" + std::to_string(m_fd);
        m_bFinalTag = m_hooks.writeFinalTag(strOwnFile.c_str());
    }
    if (!m_bFinalTag)
        WriteTag();   // whatever a failed write left, the frame holds the interim tag again
}

bool CTakeWriter::WriteBlocks(const std::uint8_t* p, std::uint32_t n, std::size_t nBlocks)
{
    const std::uint64_t nFrom = m_nFileBytes;
    std::uint32_t nDone = 0;
    int nErrno = 0;
    while (nDone < n) {
        const ssize_t r = m_pfnWrite(m_fd, p + nDone, n - nDone);
        if (r > 0) {
            nDone += static_cast<std::uint32_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        nErrno = r == 0 ? ENOSPC : errno;
        break;
    }
    m_nFileBytes = nFrom + nDone;
    if (nDone != 0 && !m_bUnsynced) {
        m_bUnsynced = true;
        m_unsyncedSince = std::chrono::steady_clock::now();
    }
    TrackFrames(p, nFrom, nDone);
    if (nErrno == 0) {
        m_nBlocksWritten += static_cast<std::uint32_t>(nBlocks);
        if (m_hooks.onWritten)
            m_hooks.onWritten(m_nFileBytes);
        return true;
    }

    // The file ends on its last whole frame, and its tag says so.
    const std::uint64_t nWhole = m_nNextFrame <= m_nFileBytes ? m_nNextFrame : m_nLastFrame;
    if (m_bFramesKnown && nWhole < m_nFileBytes &&
        ::ftruncate(m_fd, static_cast<off_t>(nWhole)) == 0) {
        m_nFileBytes = nWhole;
        if (m_nNextFrame > nWhole)
            --m_nFramesSeen;
        m_nNextFrame = nWhole;
    }
    // The blocks wholly in the file count, which the cut to a whole frame leaves whole: a block
    // holds whole frames.
    std::uint64_t nEnd = nFrom;
    for (std::size_t i = 0; i < nBlocks; ++i) {
        nEnd += m_pBlocks[(m_nHead + i) % m_nSlots].nBytes;
        if (nEnd > m_nFileBytes)
            break;
        ++m_nBlocksWritten;
    }
    m_bFailed = true;
    m_nErrno = nErrno;
    if (SyncData() && m_bTagReserved)
        WriteTag();
    if (m_hooks.onWritten)
        m_hooks.onWritten(m_nFileBytes);
    if (m_hooks.onFault)
        m_hooks.onFault(nErrno);
    return false;
}

void CTakeWriter::TrackFrames(const std::uint8_t* p, std::uint64_t nFrom, std::uint32_t n)
{
    const std::uint64_t nEnd = nFrom + n;
    while (m_bFramesKnown && m_nNextFrame < nEnd) {
        // LAME hands on whole frames, so a header never straddles two blocks; one cut short by
        // a short write is where the file will end.
        const std::uint64_t rel = m_nNextFrame - nFrom;
        if (m_nNextFrame < nFrom) {
            m_bFramesKnown = false;
            break;
        }
        if (rel + 4 > n)
            break;
        const auto frame = ParseMp3Frame(p + rel);
        if (!frame) {
            m_bFramesKnown = false;
            break;
        }
        if (m_nFramesSeen == 0 && rel + frame->nLength <= n &&
            IsTagFrame(p + rel, frame->nLength)) {
            m_bTagReserved = true;
            m_nTagFrameAt = m_nNextFrame;
            m_nTagFrameBytes = frame->nLength;
            std::memcpy(m_tagFrame, p + rel, frame->nLength);
            m_nCrcTo = m_nNextFrame + frame->nLength;
            m_dFrameSeconds = Mp3FrameSeconds(p + rel);
            // The encoder's tag as it comes counts the audio handed on with it.
            m_nTagFrames = CountedFrames(m_tagFrame, m_nTagFrameBytes);
        } else if (m_bTagReserved) {
            // The frame before this one is whole.
            CrcMusicTo(p, nFrom, m_nNextFrame);
            m_nWholeCrc = m_nMusicCrc;
            m_seekTable.Add(m_nNextFrame - m_nTagFrameAt);
        }
        m_nLastFrame = m_nNextFrame;
        m_nNextFrame += frame->nLength;
        ++m_nFramesSeen;
    }
    if (!m_bFramesKnown)
        m_bTagReserved = false;
    if (!m_bTagReserved)
        return;
    if (m_nNextFrame <= nEnd) {
        CrcMusicTo(p, nFrom, m_nNextFrame);
        m_nWholeCrc = m_nMusicCrc;
    }
    CrcMusicTo(p, nFrom, nEnd);
}

void CTakeWriter::CrcMusicTo(const std::uint8_t* p, std::uint64_t nFrom, std::uint64_t nTo)
{
    if (nTo <= m_nCrcTo || m_nCrcTo < nFrom)
        return;
    m_nMusicCrc = LameCrc16(p + (m_nCrcTo - nFrom), static_cast<std::size_t>(nTo - m_nCrcTo),
                            m_nMusicCrc);
    m_nCrcTo = nTo;
}

bool CTakeWriter::WriteTag()
{
    const bool bLastWhole = m_nNextFrame <= m_nFileBytes;
    const std::uint32_t nWholeFrames = m_nFramesSeen - (bLastWhole ? 0 : 1);
    const std::uint64_t nWholeBytes = (bLastWhole ? m_nNextFrame : m_nLastFrame) - m_nTagFrameAt;
    RefreshInterimTag(m_tagFrame, m_nTagFrameBytes, m_bVbr,
                      nWholeFrames > 0 ? nWholeFrames - 1 : 0,
                      nWholeBytes, m_nWholeCrc, m_seekTable);
    // The header stays as the encoder wrote it.
    const std::size_t nBody = m_nTagFrameBytes - 4;
    const ssize_t r = ::pwrite(m_fd, m_tagFrame + 4, nBody, static_cast<off_t>(m_nTagFrameAt + 4));
    if (r == static_cast<ssize_t>(nBody)) {
        m_nTagFrames = nWholeFrames > 0 ? nWholeFrames - 1 : 0;
        return true;
    }
    ReportTagStale(r < 0 ? errno : EIO);
    return false;
}

void CTakeWriter::ReportTagStale(int nErrno)
{
    if (m_bTagStaleTold)
        return;
    m_bTagStaleTold = true;
    if (m_hooks.onTagStale)
        m_hooks.onTagStale(nErrno);
}
