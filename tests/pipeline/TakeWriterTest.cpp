// SPDX-License-Identifier: GPL-3.0-or-later
// The take's writer on its own: frames of known bytes written through an injected write(2), so
// a stalled or full disk is a test's choice.
#include "pipeline/TakeTag.h"
#include "pipeline/TakeWriter.h"

#include "tests/support/Mp3File.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace tapvox::test;

namespace {

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz, joint stereo, no padding: 417 bytes a frame.
constexpr std::uint8_t kHeader[4] = {0xFF, 0xFB, 0x90, 0x64};
constexpr std::size_t kFrameBytes = 417;
constexpr std::size_t kSlotBytes = 3 * kFrameBytes;

std::vector<std::uint8_t> FrameOf(std::uint8_t fill)
{
    std::vector<std::uint8_t> frame(kFrameBytes, fill);
    std::copy(std::begin(kHeader), std::end(kHeader), frame.begin());
    return frame;
}

// The encoder's first block: the reserved tag frame (header, then zeros) and one audio frame.
std::vector<std::uint8_t> FirstBlock()
{
    auto block = FrameOf(0);
    const auto audio = FrameOf(0x11);
    block.insert(block.end(), audio.begin(), audio.end());
    return block;
}

// A write(2) the test controls: it can hold writes back, and it can stop taking bytes past a
// limit as a full disk does.
struct Disk {
    std::mutex mutex;
    std::condition_variable cv;
    bool stalled = false;                       // guarded by mutex
    int passes = 0;                             // guarded by mutex: writes let through a stall
    std::size_t limit = SIZE_MAX;               // guarded by mutex
    std::size_t taken = 0;                      // guarded by mutex
    std::atomic<int> callsWaiting{0};
    std::atomic<int> calls{0};

    static inline Disk* s_disk = nullptr;

    static ssize_t Write(int fd, const void* data, std::size_t n)
    {
        Disk& d = *s_disk;
        d.calls.fetch_add(1);
        std::unique_lock lock(d.mutex);
        d.callsWaiting.fetch_add(1);
        d.cv.wait(lock, [&] { return !d.stalled || d.passes > 0; });
        if (d.stalled)
            --d.passes;
        d.callsWaiting.fetch_sub(1);
        const std::size_t room = d.limit - d.taken;
        if (room == 0) {
            errno = ENOSPC;
            return -1;
        }
        const ssize_t r = ::write(fd, data, n < room ? n : room);
        if (r > 0)
            d.taken += static_cast<std::size_t>(r);
        return r;
    }
    void Stall(bool on)
    {
        {
            const std::lock_guard lock(mutex);
            stalled = on;
            passes = 0;
        }
        cv.notify_all();
    }
    // While stalled: lets n more writes through.
    void Pass(int n)
    {
        {
            const std::lock_guard lock(mutex);
            passes += n;
        }
        cv.notify_all();
    }
};

class TakeWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::path(PIPELINE_TEST_TMP) / "TakeWriter" / test->name();
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        Disk::s_disk = &m_disk;
    }
    void TearDown() override
    {
        m_disk.Stall(false);
        Disk::s_disk = nullptr;
        fs::remove_all(m_dir);
    }

    // queueBytes 0: room for every slot at its largest.
    std::unique_ptr<CTakeWriter> MakeWriter(std::size_t slots, bool vbr = false,
                                            std::size_t queueBytes = 0)
    {
        CTakeWriter::Hooks hooks;
        hooks.onWritten = [this](std::uint64_t n) { m_bytesHeld.store(n); m_writes.fetch_add(1); };
        hooks.onFault = [this](int e) { m_faultErrno.store(e); m_faults.fetch_add(1); };
        hooks.writeFinalTag = m_finalTag;
        return std::make_unique<CTakeWriter>(slots, kSlotBytes,
                                             queueBytes != 0 ? queueBytes : slots * kSlotBytes,
                                             vbr, std::move(hooks), &Disk::Write);
    }

    // A writer of 64 slots in queueBytes, its take begun into the file `name` on a stalled disk.
    std::unique_ptr<CTakeWriter> BeginStalled(const std::string& name, std::size_t queueBytes)
    {
        auto writer = MakeWriter(64, false, queueBytes);
        EXPECT_EQ(writer->Open(PathOf(name)), 0);
        EXPECT_EQ(writer->Begin(), 0);
        m_disk.Stall(true);
        return writer;
    }

    // As the capture thread hands a block on, by default a batch of its own (the writer woken);
    // false when the queue was full.
    static bool Push(CTakeWriter& writer, const std::vector<std::uint8_t>& block, bool wake = true)
    {
        std::uint8_t* slot = writer.Reserve();
        if (slot == nullptr)
            return false;
        std::copy(block.begin(), block.end(), slot);
        writer.Commit(static_cast<std::uint32_t>(block.size()));
        if (wake)
            writer.WakeWriter();
        return true;
    }

    // Until the file holds n frames.
    bool WaitForFrames(std::size_t n)
    {
        for (int i = 0; i < 5000 && m_bytesHeld.load() < n * kFrameBytes; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return m_bytesHeld.load() >= n * kFrameBytes;
    }

    bool WaitForWrites(int n)
    {
        for (int i = 0; i < 5000 && m_writes.load() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return m_writes.load() >= n;
    }

    std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }

    fs::path m_dir;
    Disk m_disk;
    std::atomic<std::uint64_t> m_bytesHeld{0};
    std::atomic<int> m_writes{0};
    std::atomic<int> m_faults{0};
    std::atomic<int> m_faultErrno{0};
    std::function<bool(const char*)> m_finalTag;   // set before MakeWriter
};

struct FrameCase {
    const char* name;
    std::uint8_t header[4];
    std::optional<Mp3FrameInfo> expected;
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class Mp3FrameHeaders : public ::testing::TestWithParam<FrameCase> {};

}   // namespace

TEST_P(Mp3FrameHeaders, GiveLengthAndTagPlace)
{
    const FrameCase c = GetParam();
    const auto info = ParseMp3Frame(c.header);
    ASSERT_EQ(info.has_value(), c.expected.has_value());
    if (info) {
        EXPECT_EQ(info->nLength, c.expected->nLength);
        EXPECT_EQ(info->nTagOffset, c.expected->nTagOffset);
        EXPECT_EQ(info->nSideInfo, c.expected->nSideInfo);
        EXPECT_EQ(info->bCrc, c.expected->bCrc);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Mp3FrameHeaders,
    ::testing::Values(
        FrameCase{"Mpeg1Stereo128k", {0xFF, 0xFB, 0x90, 0x64}, Mp3FrameInfo{417, 36, 32, false}},
        FrameCase{"Mpeg1Padded", {0xFF, 0xFB, 0x92, 0x64}, Mp3FrameInfo{418, 36, 32, false}},
        FrameCase{"Mpeg1WithCrc", {0xFF, 0xFA, 0x90, 0x64}, Mp3FrameInfo{417, 36, 32, true}},
        FrameCase{"Mpeg1Mono320k48", {0xFF, 0xFB, 0xE4, 0xC4}, Mp3FrameInfo{960, 21, 17, false}},
        FrameCase{"Mpeg2Stereo64k22050", {0xFF, 0xF3, 0x80, 0x44}, Mp3FrameInfo{208, 21, 17, false}},
        FrameCase{"Mpeg2Mono", {0xFF, 0xF3, 0x80, 0xC4}, Mp3FrameInfo{208, 13, 9, false}},
        FrameCase{"Mpeg25At8k8kbps", {0xFF, 0xE3, 0x18, 0xC4}, Mp3FrameInfo{72, 13, 9, false}},
        FrameCase{"FreeBitrate", {0xFF, 0xFB, 0x00, 0x64}, std::nullopt},
        FrameCase{"BadBitrate", {0xFF, 0xFB, 0xF0, 0x64}, std::nullopt},
        FrameCase{"ReservedRate", {0xFF, 0xFB, 0x9C, 0x64}, std::nullopt},
        FrameCase{"LayerTwo", {0xFF, 0xFD, 0x90, 0x64}, std::nullopt},
        FrameCase{"ReservedVersion", {0xFF, 0xEB, 0x90, 0x64}, std::nullopt},
        FrameCase{"NoSync", {0xFE, 0xFB, 0x90, 0x64}, std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(TakeWriterTest, StalledDiskHoldsUpNoBlockAndLosesNone)
{
    constexpr int kBlocks = 40;
    const std::string path = PathOf("stall.mp3");
    auto writer = MakeWriter(kBlocks + 1);
    ASSERT_EQ(writer->Open(path), 0);
    ASSERT_EQ(writer->Begin(), 0);
    m_disk.Stall(true);
    ASSERT_TRUE(Push(*writer, FirstBlock()));
    while (m_disk.callsWaiting.load() == 0)
        std::this_thread::yield();
    // Every block is taken while the first write waits on the disk.
    for (int i = 1; i < kBlocks; ++i)
        ASSERT_TRUE(Push(*writer, FrameOf(static_cast<std::uint8_t>(i)))) << "block " << i;
    EXPECT_EQ(m_disk.callsWaiting.load(), 1);
    EXPECT_EQ(m_bytesHeld.load(), 0u) << "the panel counted bytes the file does not hold";
    m_disk.Stall(false);
    const CTakeWriter::Result r = writer->Finish(nullptr, 0);
    EXPECT_EQ(r.nErrno, 0);
    EXPECT_TRUE(r.bComplete);
    EXPECT_TRUE(r.bTagReserved);
    EXPECT_EQ(r.nBlocks, static_cast<std::uint32_t>(kBlocks));
    const auto bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), (kBlocks + 1) * kFrameBytes);
    EXPECT_EQ(r.nBytes, bytes.size());
    EXPECT_EQ(m_bytesHeld.load(), bytes.size());
    for (int i = 1; i < kBlocks; ++i)
        EXPECT_EQ(bytes[(i + 1) * kFrameBytes + 4], i) << "block " << i << " out of place";
    // Without a final tag to write, a complete take keeps the interim tag, counting it all.
    EXPECT_FALSE(r.bFinalTag);
    const Mp3Layout layout = ScanMp3(bytes);
    ASSERT_NE(layout.TagFrame(), nullptr);
    EXPECT_EQ(layout.TagFrame()->tag->frames, static_cast<std::uint32_t>(kBlocks));
    EXPECT_EQ(layout.TagFrame()->tag->bytes, bytes.size());
}

TEST_F(TakeWriterTest, FullQueueRefusesTheBlockAndKeepsTheQueued)
{
    constexpr std::size_t kSlots = 4;
    const std::string path = PathOf("overflow.mp3");
    auto writer = MakeWriter(kSlots);
    ASSERT_EQ(writer->Open(path), 0);
    ASSERT_EQ(writer->Begin(), 0);
    m_disk.Stall(true);
    ASSERT_TRUE(Push(*writer, FirstBlock()));
    while (m_disk.callsWaiting.load() == 0)
        std::this_thread::yield();
    // The writer holds the first block while it waits: four more fit, the fifth does not.
    for (std::size_t i = 0; i < kSlots - 1; ++i)
        EXPECT_TRUE(Push(*writer, FrameOf(0x22)));
    EXPECT_FALSE(Push(*writer, FrameOf(0x33)));
    m_disk.Stall(false);
    const CTakeWriter::Result r = writer->Finish(nullptr, 0);
    EXPECT_TRUE(r.bComplete);
    EXPECT_EQ(ReadFileBytes(path).size(), (kSlots + 1) * kFrameBytes);
}

// Blocks of one to three frames, each frame's body a running number, pushed while the disk
// lets one write through at a time: the queue fills, drains in part and wraps around its
// end at ever other places. The file must be exactly the blocks the queue took, in order.
TEST_F(TakeWriterTest, QueueOfBytesKeepsTheOrderOfBlocksAcrossItsEnd)
{
    constexpr std::size_t kQueueBytes = 5 * kSlotBytes;
    auto writer = BeginStalled("wrap.mp3", kQueueBytes);
    std::vector<std::uint8_t> taken = FirstBlock();
    ASSERT_TRUE(Push(*writer, taken));
    int queued = 1;
    int refused = 0;
    std::uint8_t number = 1;
    unsigned seed = 7;
    for (int round = 0; round < 60; ++round) {
        for (;;) {
            seed = seed * 1103515245u + 12345u;
            std::vector<std::uint8_t> block;
            for (unsigned f = 0; f < 1 + (seed >> 16) % 3; ++f) {
                const auto frame = FrameOf(number++);
                block.insert(block.end(), frame.begin(), frame.end());
            }
            if (!Push(*writer, block)) {
                ++refused;
                break;
            }
            taken.insert(taken.end(), block.begin(), block.end());
            ++queued;
        }
        // One write goes through: what the writer took at its last turn, while more is queued
        // behind it, so the next blocks land beside older ones.
        const int written = m_writes.load();
        m_disk.Pass(1);
        ASSERT_TRUE(WaitForWrites(written + 1));
    }
    m_disk.Stall(false);
    const CTakeWriter::Result r = writer->Finish(nullptr, 0);
    EXPECT_TRUE(r.bComplete);
    EXPECT_EQ(r.nBlocks, static_cast<std::uint32_t>(queued));
    EXPECT_GT(refused, 0);
    EXPECT_GT(taken.size(), 4 * kQueueBytes) << "the queue never wrapped around";
    // The tag frame's body is the writer's own: the interim tag.
    const auto bytes = ReadFileBytes(PathOf("wrap.mp3"));
    ASSERT_EQ(bytes.size(), taken.size());
    EXPECT_TRUE(std::equal(bytes.begin() + kFrameBytes, bytes.end(), taken.begin() + kFrameBytes))
        << "the file is not the blocks taken, in order";
}

// A queue sized in bytes takes blocks by their length, not by the largest a block can be.
TEST_F(TakeWriterTest, QueueOfBytesTakesSmallBlocksBeyondItsSlotsAtTheirLargest)
{
    constexpr std::size_t kQueueBytes = 4 * kSlotBytes;
    auto writer = BeginStalled("bytes.mp3", kQueueBytes);
    ASSERT_TRUE(Push(*writer, FirstBlock()));
    std::size_t frames = 0;
    while (Push(*writer, FrameOf(0x44)))
        ASSERT_LT(++frames, 64u) << "the queue took more than its bytes hold";
    // Room is kept for a block at its largest: frames go in while that much is left.
    EXPECT_EQ(frames, (kQueueBytes - 2 * kFrameBytes - kSlotBytes) / kFrameBytes + 1);
    EXPECT_GT(frames + 1, 2 * kQueueBytes / kSlotBytes);
    m_disk.Stall(false);
    const CTakeWriter::Result r = writer->Finish(nullptr, 0);
    EXPECT_TRUE(r.bComplete);
    EXPECT_EQ(ReadFileBytes(PathOf("bytes.mp3")).size(), (frames + 2) * kFrameBytes);
}

// The capture thread commits the blocks of one wake-up and wakes the writer once for them: they
// go to the file then, in one write(2), not block by block as they are committed. A queue that
// fills before the batch ends wakes the writer by itself.
TEST_F(TakeWriterTest, BlocksOfABatchAreWrittenAtItsWakeUpInOneWrite)
{
    constexpr std::size_t kSlots = 8;
    const std::string path = PathOf("batch.mp3");
    auto writer = MakeWriter(kSlots);
    ASSERT_EQ(writer->Open(path), 0);
    ASSERT_EQ(writer->Begin(), 0);
    ASSERT_TRUE(Push(*writer, FirstBlock()));
    // The first block holds the tag frame and an audio frame.
    ASSERT_TRUE(WaitForFrames(2));

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Push(*writer, FrameOf(0x44), false));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_writes.load(), 1) << "the writer took blocks of a batch before its end";
    writer->WakeWriter();
    ASSERT_TRUE(WaitForFrames(5));
    EXPECT_EQ(ReadFileBytes(path).size(), 5 * kFrameBytes);
    EXPECT_EQ(m_disk.calls.load(), 2) << "the blocks of a batch took a write(2) each";

    std::size_t queued = 4;
    while (Push(*writer, FrameOf(0x55), false))
        ++queued;
    EXPECT_EQ(queued, 4 + kSlots);
    EXPECT_TRUE(WaitForFrames(queued + 1)) << "a full queue left the writer asleep";
    const CTakeWriter::Result r = writer->Finish(nullptr, 0);
    EXPECT_TRUE(r.bComplete);
    EXPECT_EQ(r.nBlocks, queued);
    EXPECT_EQ(ReadFileBytes(path).size(), (queued + 1) * kFrameBytes);
}

namespace {

// An fdatasync(2) that notes, before it syncs, how long the file is and what its tag counts:
// whatever the writer wrote since the last sync, the tag included.
struct Syncs {
    struct Seen {
        std::chrono::steady_clock::time_point at;
        std::uint64_t size;
        std::uint32_t tagFrames;
        std::uint32_t tagBytes;
    };
    static inline std::mutex s_mutex;
    static inline std::vector<Seen> s_seen;   // guarded by s_mutex
    static inline std::atomic<int> s_failWith{0};

    static int Sync(int fd)
    {
        struct stat st{};
        ::fstat(fd, &st);
        std::vector<std::uint8_t> frame(kFrameBytes);
        const bool read = ::pread(fd, frame.data(), frame.size(), 0) ==
                          static_cast<ssize_t>(frame.size());
        const Mp3Layout layout = ScanMp3(frame);
        const VbrTag* tag = read && layout.TagFrame() != nullptr && layout.TagFrame()->tag
                                ? &*layout.TagFrame()->tag
                                : nullptr;
        {
            const std::lock_guard lock(s_mutex);
            s_seen.push_back({std::chrono::steady_clock::now(), static_cast<std::uint64_t>(st.st_size),
                              tag != nullptr ? tag->frames.value_or(0) : 0,
                              tag != nullptr ? tag->bytes.value_or(0) : 0});
        }
        if (const int e = s_failWith.load(); e != 0) {
            errno = e;
            return -1;
        }
        return ::fdatasync(fd);
    }
    static std::vector<Seen> Take()
    {
        const std::lock_guard lock(s_mutex);
        return std::exchange(s_seen, {});
    }
};

}   // namespace

// Frames reach the disk before the tag that counts them: the tag in the file never counts more
// than the last data sync made durable, and it is brought up to that right after each sync,
// which comes about once a second while blocks arrive.
TEST_F(TakeWriterTest, TagCountsOnlyWhatADataSyncMadeDurable)
{
    Syncs::Take();
    Syncs::s_failWith = 0;
    const std::string path = PathOf("tag.mp3");
    CTakeWriter::Hooks hooks;
    hooks.onWritten = [this](std::uint64_t n) { m_bytesHeld.store(n); m_writes.fetch_add(1); };
    CTakeWriter writer(16, kSlotBytes, 16 * kSlotBytes, true, std::move(hooks), &Disk::Write,
                       &Syncs::Sync);
    ASSERT_EQ(writer.Open(path), 0);
    ASSERT_EQ(writer.Begin(), 0);
    ASSERT_TRUE(Push(writer, FirstBlock()));
    constexpr int kFrames = 130;   // a block each 20 ms: 2.6 seconds
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i < kFrames; ++i) {
        std::this_thread::sleep_until(start + i * std::chrono::milliseconds(20));
        ASSERT_TRUE(Push(writer, FrameOf(0x44)));
    }
    // Idle past the interval: the last blocks are made durable and counted without more coming.
    ASSERT_TRUE(WaitForFrames(kFrames + 1));
    std::this_thread::sleep_for(CTakeWriter::kSyncInterval + std::chrono::milliseconds(300));
    const auto whileRecording = Syncs::Take();
    const auto idleTag = ScanMp3(ReadFileBytes(path));
    writer.Finish(nullptr, 0);

    ASSERT_GE(whileRecording.size(), 2u);
    ASSERT_LE(whileRecording.size(), 4u) << "more than about one data sync a second";
    for (std::size_t k = 1; k < whileRecording.size(); ++k) {
        SCOPED_TRACE("sync " + std::to_string(k));
        const auto& before = whileRecording[k - 1];
        const auto& seen = whileRecording[k];
        EXPECT_GE(seen.at - before.at, std::chrono::milliseconds(900));
        // The tag written since the last sync counts exactly what that sync made durable.
        EXPECT_EQ(seen.tagBytes, before.size) << "the tag counts other than the synced bytes";
        EXPECT_EQ(seen.tagFrames + 1, before.size / kFrameBytes);
    }
    EXPECT_LE(whileRecording.front().tagBytes, 2 * kFrameBytes)
        << "the first sync found a tag counting more than the first block";
    ASSERT_NE(idleTag.TagFrame(), nullptr);
    EXPECT_EQ(idleTag.TagFrame()->tag->frames, static_cast<std::uint32_t>(kFrames));
    EXPECT_EQ(idleTag.TagFrame()->tag->bytes, (kFrames + 1) * kFrameBytes);
}

// A data sync or tag write that fails leaves the tag as it was, true as far as it goes, and is
// told once, as it happens.
TEST_F(TakeWriterTest, FailedTagRefreshIsToldOnceAndTheTagStaysTrue)
{
    Syncs::Take();
    Syncs::s_failWith = EIO;
    std::atomic<int> told{0};
    std::atomic<int> toldErrno{0};
    CTakeWriter::Hooks hooks;
    hooks.onWritten = [this](std::uint64_t n) { m_bytesHeld.store(n); m_writes.fetch_add(1); };
    hooks.onTagStale = [&](int e) { toldErrno = e; told.fetch_add(1); };
    const std::string path = PathOf("stale.mp3");
    CTakeWriter writer(16, kSlotBytes, 16 * kSlotBytes, false, std::move(hooks), &Disk::Write,
                       &Syncs::Sync);
    ASSERT_EQ(writer.Open(path), 0);
    ASSERT_EQ(writer.Begin(), 0);
    ASSERT_TRUE(Push(writer, FirstBlock()));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Push(writer, FrameOf(0x44)));
    ASSERT_TRUE(WaitForFrames(5));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (told.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(told.load(), 1) << "the failed refresh was not told as it happened";
    EXPECT_EQ(toldErrno.load(), EIO);
    ASSERT_TRUE(Push(writer, FrameOf(0x55)));
    const CTakeWriter::Result r = writer.Finish(nullptr, 0);
    Syncs::s_failWith = 0;
    EXPECT_EQ(told.load(), 1) << "told more than once";
    EXPECT_TRUE(r.bComplete);
    EXPECT_FALSE(r.bFinalTag);
    // No sync made a frame durable: the tag frame stays as the encoder reserved it, counting none.
    const auto bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 6 * kFrameBytes);
    EXPECT_TRUE(std::all_of(bytes.begin() + 4, bytes.begin() + kFrameBytes,
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_NEAR(r.dTagSeconds, 0.0, 1e-9);
    EXPECT_NEAR(r.dFileSeconds, 5 * 1152.0 / 44100, 1e-9);
}

// The final tag is written through a name of the writer's own descriptor once every block is
// in: a take renamed meanwhile gets it, a file under the old name is not touched. When it fails,
// whatever it left in the tag frame gives way to the interim tag again.
TEST_F(TakeWriterTest, FinalTagGoesIntoItsOwnFileAndAFailureLeavesTheInterimTag)
{
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "succeeds" : "fails");
        const std::string path = PathOf("take.mp3");
        const std::string moved = PathOf("moved.mp3");
        std::uint64_t sizeSeen = 0;
        m_finalTag = [&](const char* pszOwnFile) {
            const int fd = ::open(pszOwnFile, O_RDWR | O_CLOEXEC);
            if (fd < 0)
                return false;
            struct stat st{};
            ::fstat(fd, &st);
            sizeSeen = static_cast<std::uint64_t>(st.st_size);
            const std::vector<std::uint8_t> scribble(kFrameBytes - 4, 0xEE);
            const bool written = ::pwrite(fd, scribble.data(), scribble.size(), 4) ==
                                 static_cast<ssize_t>(scribble.size());
            ::close(fd);
            return written && succeeds;
        };
        auto writer = MakeWriter(16);
        ASSERT_EQ(writer->Open(path), 0);
        ASSERT_EQ(writer->Begin(), 0);
        ASSERT_TRUE(Push(*writer, FirstBlock()));
        ASSERT_TRUE(Push(*writer, FrameOf(0x44)));
        ASSERT_TRUE(WaitForFrames(3));
        fs::rename(path, moved);
        const std::vector<std::uint8_t> newcomer{'n', 'e', 'w'};
        ASSERT_TRUE(WriteFileBytes(path, newcomer));
        ASSERT_TRUE(Push(*writer, FrameOf(0x55)));
        const auto final = FrameOf(0x66);
        const CTakeWriter::Result r = writer->Finish(final.data(), kFrameBytes);
        EXPECT_TRUE(r.bComplete);
        EXPECT_EQ(r.bFinalTag, succeeds);

        EXPECT_EQ(ReadFileBytes(path), newcomer) << "the file under the old name was written";
        const auto bytes = ReadFileBytes(moved);
        ASSERT_EQ(bytes.size(), 5 * kFrameBytes);
        EXPECT_EQ(sizeSeen, bytes.size()) << "the final tag came before the last bytes";
        const Mp3Layout layout = ScanMp3(bytes);
        if (succeeds) {
            EXPECT_EQ(bytes[kFrameBytes - 1], 0xEE) << "the final tag is not in the take";
        } else {
            ASSERT_NE(layout.TagFrame(), nullptr) << "no interim tag after the failure";
            EXPECT_EQ(layout.TagFrame()->tag->frames, 4u);
            EXPECT_EQ(layout.TagFrame()->tag->bytes, bytes.size());
            EXPECT_EQ(bytes[kFrameBytes - 1], 0);
        }
        fs::remove(moved);
        fs::remove(path);
    }
}

struct FullDiskCase {
    const char* name;
    std::size_t limit;           // bytes the disk takes
    std::size_t expectedBytes;   // what the file holds afterwards
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class TakeWriterFullDisk : public TakeWriterTest,
                           public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(TakeWriterFullDisk, FileEndsOnAWholeFrameAndItsTagSaysSo)
{
    const FullDiskCase c = GetParam();
    m_disk.limit = c.limit;
    const std::string path = PathOf("full.mp3");
    auto writer = MakeWriter(16);
    ASSERT_EQ(writer->Open(path), 0);
    ASSERT_EQ(writer->Begin(), 0);
    ASSERT_TRUE(Push(*writer, FirstBlock()));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(Push(*writer, FrameOf(0x66)));
    const auto final = FrameOf(0x77);
    const CTakeWriter::Result r = writer->Finish(final.data(), kFrameBytes);
    EXPECT_FALSE(r.bComplete);
    EXPECT_EQ(r.nErrno, ENOSPC);
    EXPECT_EQ(m_faults.load(), 1);
    EXPECT_EQ(m_faultErrno.load(), ENOSPC);
    const auto bytes = ReadFileBytes(path);
    EXPECT_EQ(bytes.size(), c.expectedBytes);
    EXPECT_EQ(r.nBytes, bytes.size());
    EXPECT_EQ(m_bytesHeld.load(), bytes.size());
    const Mp3Layout layout = ScanMp3(bytes);
    EXPECT_EQ(layout.trailingBytes, 0u);
    ASSERT_NE(layout.TagFrame(), nullptr);
    EXPECT_EQ(layout.TagFrame()->tag->frames, layout.AudioFrames().size());
    EXPECT_EQ(layout.TagFrame()->tag->bytes, bytes.size());
    // The first block holds two frames, every other block one.
    EXPECT_EQ(r.nBlocks, layout.frames.size() - 1) << "blocks counted past the file";
}

INSTANTIATE_TEST_SUITE_P(
    Table, TakeWriterFullDisk,
    ::testing::Values(FullDiskCase{"InsideAFrame", 3 * kFrameBytes + 100, 3 * kFrameBytes},
                      FullDiskCase{"InsideAFrameHeader", 3 * kFrameBytes + 2, 3 * kFrameBytes},
                      FullDiskCase{"OnAFrameBoundary", 4 * kFrameBytes, 4 * kFrameBytes},
                      FullDiskCase{"InsideTheSecondFrameOfTheFirstBlock", kFrameBytes + 5,
                                   kFrameBytes}),
    [](const auto& p) { return std::string(p.param.name); });

struct AbandonCase {
    const char* name;
    bool existing;
    bool begin;   // Begin, then a take that writes nothing; else Abandon
};

void PrintTo(const AbandonCase& c, std::ostream* os) { *os << c.name; }

class TakeWriterNoTake : public TakeWriterTest,
                         public ::testing::WithParamInterface<AbandonCase> {};

TEST_P(TakeWriterNoTake, LeavesTheDiskAsItWas)
{
    const AbandonCase c = GetParam();
    const std::string path = PathOf("take.mp3");
    const std::vector<std::uint8_t> precious{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};
    if (c.existing) {
        ASSERT_TRUE(WriteFileBytes(path, precious));
    }
    auto writer = MakeWriter(4);
    ASSERT_EQ(writer->Open(path), 0);
    if (c.begin) {
        ASSERT_EQ(writer->Begin(), 0);
        writer->Finish(nullptr, 0);
    } else {
        writer->Abandon();
    }
    writer.reset();
    if (c.existing && !c.begin) {
        EXPECT_EQ(ReadFileBytes(path), precious);
    } else if (c.existing) {
        EXPECT_TRUE(fs::exists(path)) << "a replaced file was removed";
    } else {
        EXPECT_FALSE(fs::exists(path)) << "an empty new file was left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TakeWriterNoTake,
                         ::testing::Values(AbandonCase{"AbandonedExisting", true, false},
                                           AbandonCase{"AbandonedNew", false, false},
                                           AbandonCase{"NewThatGotNothing", false, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// A new file that got nothing is removed, but only while its name is its own: after a rename,
// the file now under that name is someone else's.
TEST_F(TakeWriterTest, EmptyNewTakeRenamedAwayLeavesTheFileNowUnderItsName)
{
    const std::string path = PathOf("take.mp3");
    auto writer = MakeWriter(4);
    ASSERT_EQ(writer->Open(path), 0);
    ASSERT_EQ(writer->Begin(), 0);
    fs::rename(path, PathOf("moved.mp3"));
    const std::vector<std::uint8_t> newcomer{'n', 'e', 'w'};
    ASSERT_TRUE(WriteFileBytes(path, newcomer));
    writer->Finish(nullptr, 0);
    EXPECT_EQ(ReadFileBytes(path), newcomer);
}

TEST_F(TakeWriterTest, DestroyedWithoutBeginOrFinishChangesNothing)
{
    const std::string path = PathOf("kept.mp3");
    const std::vector<std::uint8_t> precious{'k', 'e', 'p', 't'};
    ASSERT_TRUE(WriteFileBytes(path, precious));
    {
        auto writer = MakeWriter(4);
        ASSERT_EQ(writer->Open(path), 0);
        ASSERT_TRUE(Push(*writer, FirstBlock()));
    }
    EXPECT_EQ(ReadFileBytes(path), precious);
}

struct NonRegularCase {
    const char* name;
    int (*make)(const std::string& path);   // 0 when made
    int expectedErrno;
    const char* kind;
};

void PrintTo(const NonRegularCase& c, std::ostream* os) { *os << c.name; }

class TakeWriterNonRegular : public TakeWriterTest,
                             public ::testing::WithParamInterface<NonRegularCase> {};

TEST_P(TakeWriterNonRegular, IsRefusedWithoutWaiting)
{
    const NonRegularCase c = GetParam();
    const std::string path = PathOf("name");
    ASSERT_EQ(c.make(path), 0);
    auto writer = MakeWriter(4);
    EXPECT_EQ(writer->Open(path), c.expectedErrno);
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    ASSERT_NE(NonRegularFileKind(st.st_mode), nullptr);
    EXPECT_STREQ(NonRegularFileKind(st.st_mode), c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TakeWriterNonRegular,
    ::testing::Values(
        NonRegularCase{"Directory", [](const std::string& p) { return ::mkdir(p.c_str(), 0700); },
                       EISDIR, "a directory"},
        NonRegularCase{"FifoWithoutReader",
                       [](const std::string& p) { return ::mkfifo(p.c_str(), 0600); }, EINVAL,
                       "a FIFO (named pipe)"},
        NonRegularCase{"Socket",
                       [](const std::string& p) {
                           return tapvox::test::MakeSocketFile(p) ? 0 : -1;
                       },
                       ENXIO, "a socket"},
        NonRegularCase{"Device",
                       [](const std::string& p) { return ::symlink("/dev/null", p.c_str()); },
                       EINVAL, "a device"}),
    [](const auto& p) { return std::string(p.param.name); });

namespace {

// A write(2) that leaves a hole for all but a block's last byte once the file has its first
// block: the file reaches its full length without the disk holding it.
ssize_t WriteWithHoles(int fd, const void* data, std::size_t n)
{
    if (::lseek(fd, 0, SEEK_CUR) == 0 || n < 2)
        return ::write(fd, data, n);
    if (::lseek(fd, static_cast<off_t>(n - 1), SEEK_CUR) < 0)
        return -1;
    const ssize_t r = ::write(fd, static_cast<const std::uint8_t*>(data) + n - 1, 1);
    return r == 1 ? static_cast<ssize_t>(n) : r;
}

// A take of nAudioFrames frames of kFrameBytes after the reserved tag frame, in blocks of
// nFramesPerBlock, through a writer whose write(2) is pfnWrite; the tag frame as it ends up.
VbrTag RecordFrames(const std::string& path, std::uint64_t nAudioFrames,
                    std::size_t nFramesPerBlock, CTakeWriter::WriteProc pfnWrite)
{
    const std::size_t slotBytes = nFramesPerBlock * kFrameBytes;
    CTakeWriter writer(8, slotBytes, 8 * slotBytes, true, {}, pfnWrite);
    EXPECT_EQ(writer.Open(path), 0);
    EXPECT_EQ(writer.Begin(), 0);
    auto push = [&](const std::vector<std::uint8_t>& block) {
        std::uint8_t* slot = nullptr;
        while ((slot = writer.Reserve()) == nullptr)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::copy(block.begin(), block.end(), slot);
        writer.Commit(static_cast<std::uint32_t>(block.size()));
    };
    push(FirstBlock());
    std::vector<std::uint8_t> block;
    for (std::size_t i = 0; i < nFramesPerBlock; ++i) {
        const auto frame = FrameOf(static_cast<std::uint8_t>(i));
        block.insert(block.end(), frame.begin(), frame.end());
    }
    std::uint64_t left = nAudioFrames - 1;
    for (; left >= nFramesPerBlock; left -= nFramesPerBlock)
        push(block);
    if (left != 0)
        push(std::vector<std::uint8_t>(block.begin(),
                                       block.begin() + static_cast<std::ptrdiff_t>(left * kFrameBytes)));
    const CTakeWriter::Result r = writer.Finish(nullptr, 0);
    EXPECT_TRUE(r.bComplete);
    EXPECT_EQ(r.nBytes, (nAudioFrames + 1) * kFrameBytes);
    std::vector<std::uint8_t> tagFrame(kFrameBytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(::pread(fd, tagFrame.data(), tagFrame.size(), 0), static_cast<ssize_t>(kFrameBytes));
    ::close(fd);
    const Mp3Layout layout = ScanMp3(tagFrame);
    if (layout.TagFrame() == nullptr || !layout.TagFrame()->tag) {
        ADD_FAILURE() << "no tag frame";
        return {};
    }
    return *layout.TagFrame()->tag;
}

// Entry i of a seek table for nAudioFrames equal frames in nBytes stated: where i per cent of
// the frames have passed, in 256ths. The kept frame starts lie up to a step of frames before it,
// which costs at most one 256th in these takes.
void ExpectSeekTable(const VbrTag& tag, std::uint64_t nAudioFrames, std::uint64_t nStatedBytes)
{
    ASSERT_TRUE(tag.toc.has_value()) << "no seek table";
    for (std::size_t i = 0; i < 100; ++i) {
        const std::uint64_t frame = i * nAudioFrames / 100;
        const std::uint64_t at = (frame + 1) * kFrameBytes;
        const auto expected = static_cast<int>(std::min<std::uint64_t>(at * 256 / nStatedBytes, 255));
        const int entry = (*tag.toc)[i];
        EXPECT_TRUE(entry == expected || entry + 1 == expected)
            << "entry " << i << " is " << entry << ", the frame lies at " << expected;
        if (i > 0) {
            EXPECT_GE(entry, (*tag.toc)[i - 1]) << "the seek table falls at entry " << i;
        }
    }
}

}   // namespace

// A long take's seek table, from frame starts kept at ever coarser steps, still places every
// entry where its share of the frames has passed.
TEST_F(TakeWriterTest, LongTakesSeekTablePlacesEveryEntry)
{
    for (const std::uint64_t frames : {std::uint64_t{513}, std::uint64_t{5000}, std::uint64_t{40000}}) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        const std::string path = PathOf("long.mp3");
        const VbrTag tag = RecordFrames(path, frames, 50, &::write);
        EXPECT_EQ(tag.frames, frames);
        EXPECT_EQ(tag.bytes, (frames + 1) * kFrameBytes);
        ExpectSeekTable(tag, frames, (frames + 1) * kFrameBytes);
        fs::remove(path);
    }
}

// Past 4 GiB a tag's 32-bit byte count cannot say the length: it states the most it can, and the
// seek table is that of a stream of that length, rising to its end, never wrapped.
TEST(InterimTag, Past4GiBStatesTheMostBytesTheTagHolds)
{
    constexpr std::uint64_t kAudioFrames = (std::uint64_t{1} << 32) / kFrameBytes + 1;
    CSeekTable seekTable;
    for (std::uint64_t i = 0; i < kAudioFrames; ++i)
        seekTable.Add((i + 1) * kFrameBytes);
    auto frame = FrameOf(0);
    RefreshInterimTag(frame.data(), frame.size(), true, static_cast<std::uint32_t>(kAudioFrames),
                      (kAudioFrames + 1) * kFrameBytes, 0, seekTable);
    const Mp3Layout layout = ScanMp3(frame);
    ASSERT_NE(layout.TagFrame(), nullptr);
    const VbrTag& tag = *layout.TagFrame()->tag;
    EXPECT_EQ(tag.frames, kAudioFrames);
    EXPECT_EQ(tag.bytes, kMaxTagBytes);
    ExpectSeekTable(tag, kAudioFrames, kMaxTagBytes);
}

// The same through the writer, into a sparse file of that length.
TEST_F(TakeWriterTest, TakePast4GiBStatesTheMostBytesTheTagHolds)
{
#if !defined(__OPTIMIZE__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "4 GiB through the writer's frame walk and CRC takes minutes in an unoptimised "
                    "or sanitised build; InterimTag.Past4GiBStatesTheMostBytesTheTagHolds runs";
#endif
    constexpr std::uint64_t kAudioFrames = (std::uint64_t{1} << 32) / kFrameBytes + 1;
    const std::string path = PathOf("long.mp3");
    const VbrTag tag = RecordFrames(path, kAudioFrames, 150, &WriteWithHoles);
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    ASSERT_GT(static_cast<std::uint64_t>(st.st_size), std::uint64_t{1} << 32);
    EXPECT_EQ(tag.frames, kAudioFrames);
    EXPECT_EQ(tag.bytes, kMaxTagBytes);
    ExpectSeekTable(tag, kAudioFrames, kMaxTagBytes);
}
