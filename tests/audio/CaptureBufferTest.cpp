// SPDX-License-Identifier: GPL-3.0-or-later
// The capture buffer's ring and notifications, driven by the in-process test source.
#include "platform/audio/CaptureLosses.h"
#include "platform/audio/CaptureRing.h"
#include "platform/audio/DirectSoundCapture.h"
#include "platform/audio/TestCaptureSource.h"
#include "tests/support/ThreadFreezer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr DWORD kRate = 44100;
constexpr DWORD kSegmentFrames = 1152;
constexpr DWORD kSegments = 4;

WAVEFORMATEX Format(WORD channels)
{
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = kRate;
    wfx.wBitsPerSample = 16;
    wfx.nBlockAlign = static_cast<WORD>(channels * 2);
    wfx.nAvgBytesPerSec = kRate * wfx.nBlockAlign;
    return wfx;
}

DSCBUFFERDESC Desc(WAVEFORMATEX* wfx, DWORD bytes)
{
    DSCBUFFERDESC desc{};
    desc.dwSize = 28;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = wfx;
    return desc;
}

// Runs an action once: at Run, or when leaving the scope (a failed assertion included).
class Finally {
public:
    explicit Finally(std::function<void()> action) : m_action(std::move(action)) {}
    ~Finally() { Run(); }
    Finally(const Finally&) = delete;
    Finally& operator=(const Finally&) = delete;
    void Run() const
    {
        if (m_action) {
            auto action = std::move(m_action);
            m_action = nullptr;
            action();
        }
    }

private:
    mutable std::function<void()> m_action;
};

bool TakeEvent(HANDLE h, DWORD ms = 0)
{
    return WaitForSingleObject(h, ms) == WAIT_OBJECT_0;
}

// A device over the test source and one buffer of four segments with their notifications, as the
// recorder's capture engine sets them up.
class CaptureBuffer : public ::testing::Test {
protected:
    void Open(WORD channels)
    {
        m_wfx = Format(channels);
        m_frameBytes = m_wfx.nBlockAlign;
        m_bytes = kSegmentFrames * kSegments * m_frameBytes;
        m_segmentBytes = m_bytes / kSegments;
        ASSERT_EQ(DirectSoundCaptureCreate(nullptr, &m_device, nullptr), DS_OK);
        DSCBUFFERDESC desc = Desc(&m_wfx, m_bytes);
        ASSERT_EQ(m_device->CreateCaptureBuffer(&desc, &m_buffer, nullptr), DS_OK);
        void* notify = nullptr;
        ASSERT_EQ(m_buffer->QueryInterface(IID_IDirectSoundNotify, &notify), DS_OK);
        m_notify = static_cast<IDirectSoundNotify*>(notify);
        std::array<DSBPOSITIONNOTIFY, kSegments> positions{};
        for (DWORD i = 0; i < kSegments; ++i) {
            m_events[i] = CreateAutoResetEvent();
            positions[i] = {m_bytes * (i + 1) / kSegments - 1, m_events[i]};
        }
        ASSERT_EQ(m_notify->SetNotificationPositions(kSegments, positions.data()), DS_OK);
    }

    void SetUp() override { InstallTestCaptureSource(m_source); }

    void TearDown() override
    {
        if (m_notify != nullptr)
            m_notify->Release();
        if (m_buffer != nullptr)
            m_buffer->Release();
        if (m_device != nullptr)
            m_device->Release();
        for (HANDLE h : m_events)
            CloseHandle(h);
        InstallTestCaptureSource(nullptr);
    }

    std::vector<DWORD> TakeSetEvents()
    {
        std::vector<DWORD> set;
        for (DWORD i = 0; i < kSegments; ++i) {
            if (TakeEvent(m_events[i]))
                set.push_back(i);
        }
        return set;
    }

    DWORD Position()
    {
        DWORD capture = 0;
        DWORD read = 0;
        EXPECT_EQ(m_buffer->GetCurrentPosition(&capture, &read), DS_OK);
        return capture;
    }

    DWORD Status()
    {
        DWORD status = 0;
        EXPECT_EQ(m_buffer->GetStatus(&status), DS_OK);
        return status;
    }

    CaptureCounters Counters()
    {
        CaptureCounters counters;
        EXPECT_EQ(GetCaptureCounters(m_buffer, &counters), DS_OK);
        return counters;
    }
    std::uint64_t OverrunFrames() { return Counters().nOverrunFrames; }
    // Frames the store behind the buffer holds.
    DWORD StoreFrames() { return static_cast<DWORD>(Counters().nStoreBytes / m_frameBytes); }

    // Locks segment n of the take, checks that it is whole and holds the frames from first on,
    // and unlocks it.
    void ExpectSegment(std::uint64_t n, std::uint64_t first)
    {
        const void* data = nullptr;
        CaptureSegment found = CaptureSegment::NotYet;
        std::uint64_t oldest = 0;
        ASSERT_EQ(LockCaptureSegment(m_buffer, n, m_segmentBytes, &data, &found, &oldest), DS_OK);
        ASSERT_EQ(found, CaptureSegment::Locked);
        ExpectFrames(data, kSegmentFrames, first);
        ASSERT_EQ(UnlockCaptureSegment(m_buffer), DS_OK);
    }
    // Locks segment n of the take, which must be whole; *data is its audio.
    void LockSegment(std::uint64_t n, const void** data)
    {
        CaptureSegment found = CaptureSegment::NotYet;
        std::uint64_t oldest = 0;
        ASSERT_EQ(LockCaptureSegment(m_buffer, n, m_segmentBytes, data, &found, &oldest), DS_OK);
        ASSERT_EQ(found, CaptureSegment::Locked);
    }

    // Expects the frames at bytes to carry the position signal from frame first on.
    void ExpectFrames(const void* bytes, DWORD count, std::uint64_t first)
    {
        const auto* samples = static_cast<const std::int16_t*>(bytes);
        const WORD channels = m_wfx.nChannels;
        for (DWORD f = 0; f < count; ++f) {
            for (unsigned c = 0; c < channels; ++c) {
                ASSERT_EQ(samples[f * channels + c],
                          TestCaptureSource::PositionSample(first + f, c))
                    << "frame " << f << " channel " << c;
            }
        }
    }

    std::shared_ptr<TestCaptureSource> m_source = std::make_shared<TestCaptureSource>();
    WAVEFORMATEX m_wfx{};
    DWORD m_frameBytes = 0;
    DWORD m_bytes = 0;
    DWORD m_segmentBytes = 0;
    IDirectSoundCapture* m_device = nullptr;
    IDirectSoundCaptureBuffer* m_buffer = nullptr;
    IDirectSoundNotify* m_notify = nullptr;
    std::array<HANDLE, kSegments> m_events{};
};

class CaptureBufferChannels : public CaptureBuffer, public ::testing::WithParamInterface<WORD> {};

TEST_P(CaptureBufferChannels, EventsFireOnceThePositionPassesEachOffsetLapAfterLap)
{
    struct Step {
        DWORD frames;
        std::vector<DWORD> fired;
        DWORD positionFrames;
    };
    const std::vector<Step> steps = {
        {kSegmentFrames - 1, {}, kSegmentFrames - 1},
        {1, {0}, kSegmentFrames},
        {2 * kSegmentFrames, {1, 2}, 3 * kSegmentFrames},
        {kSegmentFrames - 1, {}, 4 * kSegmentFrames - 1},
        {1, {3}, 0},
        {kSegmentFrames + 5, {0}, kSegmentFrames + 5},
        {4 * kSegmentFrames, {0, 1, 2, 3}, kSegmentFrames + 5},
    };
    Open(GetParam());
    ASSERT_EQ(Status(), 0u);
    ASSERT_EQ(m_source->Produce(kSegmentFrames), 0u) << "a stopped buffer takes nothing";
    ASSERT_EQ(m_buffer->Start(DSCBSTART_LOOPING), DS_OK);
    EXPECT_EQ(Status(), DSCBSTATUS_CAPTURING | DSCBSTATUS_LOOPING);
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_EQ(m_source->Produce(steps[i].frames), steps[i].frames);
        EXPECT_EQ(TakeSetEvents(), steps[i].fired);
        EXPECT_EQ(Position(), steps[i].positionFrames * m_frameBytes);
    }
    EXPECT_EQ(OverrunFrames(), 0u);
}

INSTANTIATE_TEST_SUITE_P(MonoAndStereo, CaptureBufferChannels, ::testing::Values(WORD{1}, WORD{2}),
                         [](const ::testing::TestParamInfo<WORD>& p) {
                             return std::string(p.param == 1 ? "Mono" : "Stereo");
                         });

// The device fills the store up to the segment the consumer holds and drops what would land in
// it, whether that segment begins a lap or ends one; capture then goes on in order after it.
TEST_F(CaptureBuffer, DeviceNeverWritesIntoTheLockedSegmentAndCountsWhatItDrops)
{
    Open(2);
    const DWORD store = StoreFrames();
    ASSERT_GE(store, 4 * kRate) << "the store holds less than four seconds";
    ASSERT_EQ(store % (kSegments * kSegmentFrames), 0u) << "the store holds part of a lap";
    const DWORD segments = store / kSegmentFrames;
    for (const DWORD locked : {DWORD{0}, kSegments - 1}) {
        SCOPED_TRACE("segment " + std::to_string(locked) + " locked");
        ASSERT_EQ(m_buffer->Start(DSCBSTART_LOOPING), DS_OK);
        const std::uint64_t first = m_source->FramesProduced();
        ASSERT_EQ(m_source->Produce((locked + 1) * kSegmentFrames), (locked + 1) * kSegmentFrames);
        TakeSetEvents();

        const void* data = nullptr;
        ASSERT_NO_FATAL_FAILURE(LockSegment(locked, &data));
        // The store fills up to the locked segment; the next 100 frames would land in it.
        EXPECT_EQ(m_source->Produce(store - kSegmentFrames + 100), store - kSegmentFrames);
        EXPECT_EQ(OverrunFrames(), 100u);
        EXPECT_EQ(Position(), locked * m_segmentBytes)
            << "the capture position waits at the locked segment";
        EXPECT_EQ(TakeSetEvents(), (std::vector<DWORD>{0, 1, 2, 3}));
        ExpectFrames(data, kSegmentFrames, first + locked * kSegmentFrames);
        ASSERT_EQ(UnlockCaptureSegment(m_buffer), DS_OK);

        // Capture resumes in order after the gap: the store holds every segment after the locked
        // one, then the frames produced after the unlock.
        const std::uint64_t next = m_source->FramesProduced();
        EXPECT_EQ(m_source->Produce(kSegmentFrames), kSegmentFrames);
        for (DWORD k = locked + 1; k < locked + segments; ++k)
            ASSERT_NO_FATAL_FAILURE(ExpectSegment(k, first + std::uint64_t{k} * kSegmentFrames))
                << "segment " << k;
        ExpectSegment(locked + segments, next);
        EXPECT_EQ(OverrunFrames(), 100u);
        ASSERT_EQ(m_buffer->Stop(), DS_OK);
    }
}

TEST_F(CaptureBuffer, FailingDeviceStopsCapturingAndSetsEveryEventOnce)
{
    Open(2);
    ASSERT_EQ(m_buffer->Start(DSCBSTART_LOOPING), DS_OK);
    ASSERT_EQ(m_source->Produce(kSegmentFrames + 10), kSegmentFrames + 10);
    ASSERT_EQ(TakeSetEvents(), std::vector<DWORD>{0});

    m_source->Fail();
    EXPECT_EQ(Status() & DSCBSTATUS_CAPTURING, 0u);
    EXPECT_EQ(TakeSetEvents(), (std::vector<DWORD>{0, 1, 2, 3}));
    EXPECT_EQ(TakeSetEvents(), std::vector<DWORD>{}) << "set once only";
    EXPECT_EQ(m_source->Produce(kSegmentFrames), 0u);
    EXPECT_EQ(Position(), (kSegmentFrames + 10) * m_frameBytes);
    EXPECT_EQ(TakeSetEvents(), std::vector<DWORD>{});
    EXPECT_EQ(m_buffer->Stop(), DS_OK);
    EXPECT_TRUE(FAILED(m_buffer->Start(DSCBSTART_LOOPING))) << "a gone device does not restart";
    EXPECT_EQ(Status(), 0u);
    EXPECT_EQ(TakeSetEvents(), std::vector<DWORD>{}) << "a failed start wakes nobody";
}

TEST_F(CaptureBuffer, StopEndsDeliveryAndStartBeginsAgainAtZero)
{
    Open(2);
    ASSERT_EQ(m_buffer->Start(DSCBSTART_LOOPING), DS_OK);
    ASSERT_EQ(m_source->Produce(kSegmentFrames + 7), kSegmentFrames + 7);
    ASSERT_EQ(m_buffer->Stop(), DS_OK);
    EXPECT_EQ(Status(), 0u);
    EXPECT_EQ(m_source->Produce(3 * kSegmentFrames), 0u);
    EXPECT_EQ(TakeSetEvents(), std::vector<DWORD>{0});

    std::array<DSBPOSITIONNOTIFY, 1> one{{{m_bytes - 1, m_events[3]}}};
    EXPECT_EQ(m_notify->SetNotificationPositions(1, one.data()), DS_OK) << "allowed while stopped";
    ASSERT_EQ(m_buffer->Start(DSCBSTART_LOOPING), DS_OK);
    EXPECT_EQ(Position(), 0u);
    EXPECT_EQ(m_notify->SetNotificationPositions(1, one.data()), DSERR_INVALIDCALL)
        << "refused while capturing";
    const std::uint64_t next = m_source->FramesProduced();
    ASSERT_EQ(m_source->Produce(4 * kSegmentFrames), 4 * kSegmentFrames);
    EXPECT_EQ(TakeSetEvents(), std::vector<DWORD>{3});
    ExpectSegment(0, next);
}

TEST_F(CaptureBuffer, RefusesDescriptionsItCannotCapture)
{
    ASSERT_EQ(DirectSoundCaptureCreate(nullptr, &m_device, nullptr), DS_OK);
    struct Case {
        const char* what;
        void (*change)(WAVEFORMATEX&, DSCBUFFERDESC&);
        HRESULT expected;
    };
    const Case cases[] = {
        {"not PCM", [](WAVEFORMATEX& w, DSCBUFFERDESC&) { w.wFormatTag = 3; }, DSERR_BADFORMAT},
        {"8-bit",
         [](WAVEFORMATEX& w, DSCBUFFERDESC&) {
             w.wBitsPerSample = 8;
             w.nBlockAlign = 2;
             w.nAvgBytesPerSec = 2 * kRate;
         },
         DSERR_BADFORMAT},
        {"three channels",
         [](WAVEFORMATEX& w, DSCBUFFERDESC& d) {
             w.nChannels = 3;
             w.nBlockAlign = 6;
             w.nAvgBytesPerSec = 6 * kRate;
             d.dwBufferBytes = 6 * 1024;
         },
         DSERR_BADFORMAT},
        {"block align off", [](WAVEFORMATEX& w, DSCBUFFERDESC&) { w.nBlockAlign = 2; },
         DSERR_BADFORMAT},
        {"byte rate off", [](WAVEFORMATEX& w, DSCBUFFERDESC&) { w.nAvgBytesPerSec += 4; },
         DSERR_BADFORMAT},
        {"no format", [](WAVEFORMATEX&, DSCBUFFERDESC& d) { d.lpwfxFormat = nullptr; },
         DSERR_INVALIDPARAM},
        {"no bytes", [](WAVEFORMATEX&, DSCBUFFERDESC& d) { d.dwBufferBytes = 0; },
         DSERR_INVALIDPARAM},
        {"part of a frame", [](WAVEFORMATEX&, DSCBUFFERDESC& d) { d.dwBufferBytes = 4098; },
         DSERR_INVALIDPARAM},
        {"unknown size", [](WAVEFORMATEX&, DSCBUFFERDESC& d) { d.dwSize = 24; },
         DSERR_INVALIDPARAM},
        {"effects", [](WAVEFORMATEX&, DSCBUFFERDESC& d) { d.dwFXCount = 1; }, DSERR_INVALIDPARAM},
    };
    for (const Case& c : cases) {
        WAVEFORMATEX wfx = Format(2);
        DSCBUFFERDESC desc = Desc(&wfx, 4096);
        c.change(wfx, desc);
        IDirectSoundCaptureBuffer* buffer = reinterpret_cast<IDirectSoundCaptureBuffer*>(&wfx);
        EXPECT_EQ(m_device->CreateCaptureBuffer(&desc, &buffer, nullptr), c.expected) << c.what;
        EXPECT_EQ(buffer, nullptr) << c.what;
    }

    WAVEFORMATEX wfx = Format(2);
    DSCBUFFERDESC desc = Desc(&wfx, 4096);
    ASSERT_EQ(m_device->CreateCaptureBuffer(&desc, &m_buffer, nullptr), DS_OK);
    IDirectSoundCaptureBuffer* second = nullptr;
    EXPECT_EQ(m_device->CreateCaptureBuffer(&desc, &second, nullptr), DSERR_ALLOCATED);
    EXPECT_EQ(m_buffer->Start(0), DSERR_INVALIDPARAM) << "only looping capture";
    m_buffer->Release();
    m_buffer = nullptr;
    ASSERT_EQ(m_device->CreateCaptureBuffer(&desc, &second, nullptr), DS_OK)
        << "a released buffer frees the device";
    second->Release();
}

TEST(CaptureDeviceOpen, TestSourceDecidesWhetherADeviceOpensAndWhatItCaptures)
{
    struct Case {
        const char* what;
        bool refuse;
        DWORD formats;
        HRESULT create;
        HRESULT monoBuffer;
        HRESULT stereoBuffer;
    };
    const Case cases[] = {
        {"no device", true, DSCCAPS_FORMAT_MONO16 | DSCCAPS_FORMAT_STEREO16, DSERR_NODRIVER, 0, 0},
        {"cannot capture", false, 0, DS_OK, DSERR_BADFORMAT, DSERR_BADFORMAT},
        {"mono only", false, DSCCAPS_FORMAT_MONO16, DS_OK, DS_OK, DSERR_BADFORMAT},
        {"mono and stereo", false, DSCCAPS_FORMAT_MONO16 | DSCCAPS_FORMAT_STEREO16, DS_OK, DS_OK,
         DS_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto source = std::make_shared<TestCaptureSource>();
        source->SetRefuseOpen(c.refuse);
        source->SetFormats(c.formats);
        InstallTestCaptureSource(source);
        IDirectSoundCapture* device = reinterpret_cast<IDirectSoundCapture*>(&source);
        ASSERT_EQ(DirectSoundCaptureCreate(nullptr, &device, nullptr), c.create);
        if (FAILED(c.create)) {
            EXPECT_EQ(device, nullptr);
            continue;
        }
        DSCCAPS caps{};
        caps.dwSize = sizeof caps;
        ASSERT_EQ(device->GetCaps(&caps), DS_OK);
        EXPECT_EQ(caps.dwFormats, c.formats);
        for (WORD channels : {WORD{1}, WORD{2}}) {
            WAVEFORMATEX wfx = Format(channels);
            DSCBUFFERDESC desc = Desc(&wfx, 4096);
            IDirectSoundCaptureBuffer* buffer = nullptr;
            EXPECT_EQ(device->CreateCaptureBuffer(&desc, &buffer, nullptr),
                      channels == 1 ? c.monoBuffer : c.stereoBuffer);
            if (buffer != nullptr)
                buffer->Release();
        }
        device->Release();
    }
    InstallTestCaptureSource(nullptr);
}

// The consumer holds the oldest segment still whole, the one the device is about to write over,
// as a capture thread a store behind would, while the device delivers from another thread: the
// locked bytes never change.
TEST_F(CaptureBuffer, LockedSegmentStaysIntactWhileTheDeviceRunsConcurrently)
{
    Open(2);
    ASSERT_EQ(m_buffer->Start(DSCBSTART_LOOPING), DS_OK);
    std::atomic<bool> done{false};   // written by the consumer, read by the device thread
    std::uint64_t produced = 0;        // the device thread's until it is joined
    std::uint64_t delivered = 0;       // the device thread's until it is joined
    std::thread device([&] {
        std::minstd_rand random(7);
        while (!done.load()) {
            const auto n = static_cast<DWORD>(1 + random() % 700);
            delivered += m_source->Produce(n);
            produced += n;
        }
    });
    const Finally stopDevice([&] {
        done.store(true);
        device.join();
    });

    std::vector<std::uint8_t> snapshot(m_segmentBytes);
    std::uint64_t segment = 0;
    int locks = 0;
    int writtenOver = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((locks < 300 || writtenOver < 20) && std::chrono::steady_clock::now() < end) {
        const void* data = nullptr;
        CaptureSegment found = CaptureSegment::NotYet;
        std::uint64_t oldest = 0;
        ASSERT_EQ(LockCaptureSegment(m_buffer, segment, m_segmentBytes, &data, &found, &oldest),
                  DS_OK);
        if (found == CaptureSegment::WrittenOver) {
            ++writtenOver;
            segment = oldest;
            continue;
        }
        if (found == CaptureSegment::NotYet)
            continue;
        std::memcpy(snapshot.data(), data, m_segmentBytes);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_EQ(std::memcmp(snapshot.data(), data, m_segmentBytes), 0)
            << "the device wrote into a locked segment";
        ASSERT_EQ(UnlockCaptureSegment(m_buffer), DS_OK);
        ++locks;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    stopDevice.Run();
    EXPECT_GE(locks, 300);
    EXPECT_GE(writtenOver, 20) << "the device never lapped the consumer";
    EXPECT_EQ(delivered + OverrunFrames(), produced);
    EXPECT_EQ(Position(), delivered * m_frameBytes % m_bytes);
}

// The consumer waits for each segment's event and reads the segment, as the recorder's capture
// thread does, while the device delivers from another thread: every segment arrives whole and in
// capture order.
TEST_F(CaptureBuffer, ConsumerWaitingOnEventsReadsEverySegmentInOrder)
{
    Open(2);
    ASSERT_EQ(m_buffer->Start(DSCBSTART_LOOPING), DS_OK);
    constexpr DWORD kLaps = 100;
    std::atomic<DWORD> consumed{0};   // written by the consumer, read by the device thread
    std::thread device([&] {
        std::minstd_rand random(11);
        std::uint64_t produced = 0;
        while (produced < std::uint64_t{kLaps} * kSegments * kSegmentFrames) {
            // Stay within two segments of the consumer, as a device whose reader keeps up.
            if (produced >= (std::uint64_t{consumed.load()} + 2) * kSegmentFrames) {
                std::this_thread::yield();
                continue;
            }
            const auto n = static_cast<DWORD>(1 + random() % 300);
            m_source->Produce(n);
            produced += n;
        }
    });
    const Finally stopDevice([&] {
        consumed.store(kLaps * kSegments);
        device.join();
    });
    for (DWORD k = 0; k < kLaps * kSegments; ++k) {
        const DWORD segment = k % kSegments;
        ASSERT_TRUE(TakeEvent(m_events[segment], 5000)) << "segment " << k;
        ASSERT_NO_FATAL_FAILURE(ExpectSegment(k, std::uint64_t{k} * kSegmentFrames));
        consumed.store(k + 1);
    }
    stopDevice.Run();
    EXPECT_EQ(OverrunFrames(), 0u);
}

}   // namespace

// The device thread sets a segment's event while the consumer may be stopped anywhere inside its
// wait (preempted, starved): the device thread must not wait for it, as it would if setting took a
// lock the consumer holds. So the consumer, waiting on the segments' events all the time, is
// frozen at random moments, and each time the device thread writes a segment and must get through
// while it is held; the consumer then takes that segment's event.
TEST(CaptureRingWakeUp, DeviceThreadSetsEventsWhileTheConsumerIsStoppedInItsWait)
{
    constexpr DWORD kFrameBytes = 4;
    constexpr DWORD kSegmentBytes = kSegmentFrames * kFrameBytes;
    CaptureRing ring(kSegments * kSegmentBytes, kFrameBytes, kRate);
    std::array<HANDLE, kSegments> events{};
    std::array<DSBPOSITIONNOTIFY, kSegments> positions{};
    for (DWORD i = 0; i < kSegments; ++i) {
        events[i] = CreateAutoResetEvent();
        positions[i] = {kSegmentBytes * (i + 1) - 1, events[i]};
    }
    Finally closeEvents([&] {
        for (HANDLE h : events)
            CloseHandle(h);
    });
    ASSERT_EQ(ring.SetNotificationPositions(kSegments, positions.data()), DS_OK);
    ASSERT_EQ(ring.Start(), DS_OK);
    const std::vector<std::uint8_t> segment(kSegmentBytes, 0x11);

    // The consumer polls the segments' events and now and then sleeps on them and on an event set
    // all the time, so that it is inside its waits whenever it is frozen, and asleep in them only
    // for moments.
    HANDLE ping = CreateAutoResetEvent();
    std::array<HANDLE, kSegments + 1> handles{};
    std::copy(events.begin(), events.end(), handles.begin());
    handles[kSegments] = ping;
    std::atomic<bool> quit{false};
    std::atomic<DWORD> taken{0};   // written by the consumer, read by the test
    std::thread pinger([&] {
        while (!quit.load()) {
            SetEvent(ping);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    std::atomic<unsigned> laps{0};   // written by the consumer, read by the test
    std::thread consumer([&] {
        for (unsigned i = 0; !quit.load(); i = laps.fetch_add(1) + 1) {
            const DWORD r = i % 256 == 0
                                ? MsgWaitForMultipleObjects(kSegments + 1, handles.data(), FALSE,
                                                            100, 0)
                                : MsgWaitForMultipleObjects(kSegments, handles.data(), FALSE, 0, 0);
            if (r < WAIT_OBJECT_0 + kSegments)
                taken.fetch_add(1);
        }
    });
    Finally stopConsumer([&] {
        quit.store(true);
        consumer.join();
        pinger.join();
        CloseHandle(ping);
    });

    // Past its start-up, where it may hold the locks that creating a thread takes.
    while (laps.load() < 100)
        std::this_thread::yield();
    ThreadFreezer freezer(consumer.native_handle());
    std::minstd_rand random(18);
    for (DWORD round = 0; round < 200; ++round) {
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
        ASSERT_TRUE(freezer.Freeze(5000)) << "round " << round;
        std::atomic<bool> written{false};
        std::thread device([&] {
            ring.Write(segment.data(), kSegmentBytes);
            written = true;
        });
        for (int i = 0; i < 400 && !written; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const bool writtenWhileHeld = written;
        freezer.Thaw();
        device.join();
        ASSERT_TRUE(writtenWhileHeld) << "round " << round
                                      << ": the device thread waited for the consumer";
        for (int i = 0; i < 400 && taken.load() <= round; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(taken.load(), round + 1) << "the segment's event never reached the consumer";
    }
    ring.Stop();
}

namespace {

// A clock the test moves by hand.
class FakeClock final : public CaptureClock {
public:
    std::int64_t Nanoseconds() const override { return m_now; }
    void Advance(std::chrono::nanoseconds time) { m_now += time.count(); }

private:
    std::int64_t m_now = 1'000'000'000;
};

constexpr DWORD kFrameBytes = 4;
constexpr DWORD kBlockFrames = 512;

// The losses of one capture at 44.1 kHz, fed as a device feeds them, on a fake clock.
class LossAccounting : public ::testing::Test {
protected:
    // One block, captured now.
    void Deliver(std::uint64_t frames = kBlockFrames)
    {
        m_losses.Delivered(frames, m_captured * kFrameBytes);
        m_captured += frames;
    }
    // Blocks every 11.6 ms for about the time given: real time, as a device delivers.
    void DeliverInRealTime(std::chrono::milliseconds time)
    {
        const auto period = std::chrono::microseconds(1'000'000 * kBlockFrames / kRate);
        for (std::chrono::microseconds t{0}; t < time; t += period) {
            m_clock.Advance(period);
            Deliver();
        }
    }
    struct Losses {
        std::uint64_t lost = 0;
        std::uint64_t unsettled = 0;
        std::uint64_t unsettledAt = 0;
    };
    Losses Snapshot() const
    {
        Losses l;
        m_losses.Snapshot(&l.lost, &l.unsettled, &l.unsettledAt);
        return l;
    }
    static std::uint64_t Frames(std::chrono::milliseconds time)
    {
        return static_cast<std::uint64_t>(time.count()) * kRate / 1000;
    }

    FakeClock m_clock;
    CaptureLosses m_losses{kRate, m_clock};
    std::uint64_t m_captured = 0;   // frames
};

}   // namespace

TEST_F(LossAccounting, SilenceCountsOnceWhereItBeganAndAHoldIsNone)
{
    Deliver();
    m_clock.Advance(std::chrono::milliseconds(700));
    m_losses.Held();
    m_clock.Advance(std::chrono::milliseconds(300));
    m_losses.Released();
    EXPECT_EQ(m_losses.StalledFrames(), 0u) << "a hold is no silence of the source";

    m_clock.Advance(std::chrono::milliseconds(800));
    EXPECT_EQ(m_losses.StalledFrames(), Frames(std::chrono::milliseconds(800)))
        << "a silence going on is seen before it ends";
    EXPECT_EQ(m_losses.LostFrames(), 0u);
    EXPECT_EQ(m_losses.TakeLostAt(), CaptureLosses::kNoLoss);
    Deliver();
    EXPECT_EQ(m_losses.StalledFrames(), 0u);
    const Losses ended = Snapshot();
    EXPECT_EQ(ended.lost, 0u) << "settled before the source has shown it is on time again";
    EXPECT_EQ(ended.unsettled, Frames(std::chrono::milliseconds(800)) - kBlockFrames);
    EXPECT_EQ(ended.unsettledAt, kBlockFrames * kFrameBytes) << "the silence began after a block";

    DeliverInRealTime(std::chrono::milliseconds(600));
    const Losses settled = Snapshot();
    EXPECT_NEAR(static_cast<double>(settled.lost), static_cast<double>(ended.unsettled),
                kBlockFrames);
    EXPECT_EQ(settled.unsettled, 0u);
    EXPECT_EQ(m_losses.TakeLostAt(), kBlockFrames * kFrameBytes);
    EXPECT_EQ(m_losses.TakeLostAt(), CaptureLosses::kNoLoss) << "a position is taken once";
}

// A device slow to deliver its first frames (a source waking from suspend) lost nothing: the
// take begins with them. One silent past the start allowance has stalled, from the start.
TEST_F(LossAccounting, SlowStartIsNoStallButASilentStartIs)
{
    m_clock.Advance(std::chrono::milliseconds(1900));
    EXPECT_EQ(m_losses.StalledFrames(), 0u) << "a device still starting taken for a stall";
    Deliver();
    DeliverInRealTime(std::chrono::milliseconds(600));
    const Losses slow = Snapshot();
    EXPECT_EQ(slow.lost + slow.unsettled, 0u) << "a slow start counted as lost audio";

    m_losses.Reset();
    m_captured = 0;
    m_clock.Advance(std::chrono::milliseconds(2300));
    EXPECT_EQ(m_losses.StalledFrames(), Frames(std::chrono::milliseconds(2300)))
        << "a source silent from the start is not seen";
    Deliver();
    DeliverInRealTime(std::chrono::milliseconds(600));
    // Less the first block, which arrived as the silence ended.
    EXPECT_NEAR(static_cast<double>(Snapshot().lost),
                static_cast<double>(Frames(std::chrono::milliseconds(2300)) - kBlockFrames), 16);
}

// A device thread held back longer than a stall (a frozen process) finds the gap's audio waiting
// and hands it over faster than real time: that audio was late, not lost, and only what it does
// not make up is.
TEST_F(LossAccounting, BacklogAfterAGapIsLateNotLost)
{
    struct Case {
        const char* what;
        std::chrono::milliseconds gap;
        std::uint64_t backlog;   // frames handed over at once after it
        std::uint64_t lost;
    };
    const Case cases[] = {
        {"all of it waiting", std::chrono::milliseconds(1000), Frames(std::chrono::seconds(1)), 0},
        {"two seconds at once", std::chrono::milliseconds(2000), Frames(std::chrono::seconds(2)),
         0},
        // The gap is measured between deliveries, a packet or so off: no loss.
        {"a packet short of it", std::chrono::milliseconds(1000),
         Frames(std::chrono::milliseconds(970)), 0},
        {"a third of it lost", std::chrono::milliseconds(1500),
         Frames(std::chrono::milliseconds(1000)), Frames(std::chrono::milliseconds(500))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_losses.Reset();
        m_captured = 0;
        Deliver();
        m_clock.Advance(c.gap);
        for (std::uint64_t sent = 0; sent < c.backlog; sent += kBlockFrames)
            Deliver(std::min<std::uint64_t>(kBlockFrames, c.backlog - sent));
        DeliverInRealTime(std::chrono::milliseconds(600));
        const Losses settled = Snapshot();
        EXPECT_NEAR(static_cast<double>(settled.lost), static_cast<double>(c.lost), kBlockFrames);
        EXPECT_EQ(settled.unsettled, 0u);
        EXPECT_EQ(m_losses.OverrunFrames(), 0u);
        EXPECT_EQ(m_losses.TakeLostAt() != CaptureLosses::kNoLoss, c.lost > 0);
    }
}

// A source that delivers two seconds at once, every two seconds, is silent between its blocks by
// nature: neither the silence before a block nor one going on when the take ends is a stall. A
// source that then stops for good has stalled.
TEST_F(LossAccounting, SourceDeliveringInBlocksIsNoSilenceBetweenThem)
{
    const std::uint64_t block = Frames(std::chrono::seconds(2));
    for (int b = 0; b < 5; ++b) {
        for (std::uint64_t sent = 0; sent < block; sent += kBlockFrames)
            Deliver(std::min<std::uint64_t>(kBlockFrames, block - sent));
        m_clock.Advance(std::chrono::milliseconds(2100));
        if (b > 0) {
            EXPECT_EQ(m_losses.StalledFrames(), 0u) << "before block " << b + 1;
        }
    }
    Deliver();
    const Losses between = Snapshot();
    EXPECT_EQ(between.lost + between.unsettled, 0u) << "the silence between blocks counted";
    m_clock.Advance(std::chrono::seconds(3));
    EXPECT_GT(m_losses.StalledFrames(), 0u) << "a source that stopped is not seen";
}

// The second of audio a frozen device thread hands over at once is late audio, not a block of
// the source: a silence of 1.2 s after it is a stall, seen while it lasts and counted after.
TEST_F(LossAccounting, BacklogAfterAFreezeWidensNoAllowance)
{
    DeliverInRealTime(std::chrono::milliseconds(600));
    m_clock.Advance(std::chrono::seconds(1));
    const std::uint64_t backlog = Frames(std::chrono::seconds(1));
    for (std::uint64_t sent = 0; sent < backlog; sent += kBlockFrames)
        Deliver(std::min<std::uint64_t>(kBlockFrames, backlog - sent));
    DeliverInRealTime(std::chrono::milliseconds(2000));
    EXPECT_EQ(Snapshot().lost, 0u) << "the freeze's late audio counted as lost";
    m_clock.Advance(std::chrono::milliseconds(1200));
    EXPECT_EQ(m_losses.StalledFrames(), Frames(std::chrono::milliseconds(1200)))
        << "the silence after the freeze is not seen";
    Deliver();
    DeliverInRealTime(std::chrono::milliseconds(600));
    EXPECT_NEAR(static_cast<double>(Snapshot().lost),
                static_cast<double>(Frames(std::chrono::milliseconds(1200))), 2 * kBlockFrames);
}

TEST_F(LossAccounting, DeviceLossesAndOverrunsCountWhereTheyHappened)
{
    Deliver();
    m_losses.Lost(300, m_captured * kFrameBytes);
    Deliver();
    m_losses.Lost(200, m_captured * kFrameBytes);
    m_losses.Overrun(70, m_captured * kFrameBytes);
    EXPECT_EQ(m_losses.LostFrames(), 500u);
    EXPECT_EQ(m_losses.OverrunFrames(), 70u);
    EXPECT_EQ(m_losses.TakeLostAt(), kBlockFrames * kFrameBytes) << "the first loss's place";
    EXPECT_EQ(m_losses.TakeOverrunAt(), 2 * kBlockFrames * kFrameBytes);
    m_clock.Advance(std::chrono::milliseconds(400));
    m_losses.Lost(Frames(std::chrono::milliseconds(400)), m_captured * kFrameBytes);
    m_clock.Advance(std::chrono::milliseconds(400));
    EXPECT_EQ(m_losses.StalledFrames(), 0u) << "a device that counted its silence has not stalled";
}

// A ring on the fake clock, fed in real time and then frozen: what a backlog past the store sheds
// (Discard) was late, not a silence, and is one loss of its length where the audio after it
// begins; and the end of a take stands still: a stall going on is what it was, and nothing the
// device does later counts.
TEST(CaptureRingEnd, ABacklogCutOnceIsOneLossAndTheEndStandsStill)
{
    FakeClock clock;
    CaptureRing ring(kSegments * kSegmentFrames * kFrameBytes, kFrameBytes, kRate, clock);
    ASSERT_EQ(ring.Start(), DS_OK);
    std::vector<std::uint8_t> block(kBlockFrames * kFrameBytes);
    const auto period = std::chrono::microseconds(1'000'000 * kBlockFrames / kRate);
    const auto realTime = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            clock.Advance(period);
            ring.Write(block.data(), static_cast<DWORD>(block.size()));
        }
    };
    realTime(86);   // a second
    clock.Advance(std::chrono::seconds(15));
    // The fifteen seconds come at once: two are kept, eleven shed in pieces, then the last two.
    const auto second = static_cast<DWORD>(kRate * kFrameBytes);
    std::vector<std::uint8_t> backlog(2 * second);
    ring.Write(backlog.data(), 2 * second);
    const std::uint64_t cutAt = ring.CapturedBytes();
    for (int piece = 0; piece < 11; ++piece)
        ring.Discard(second);
    EXPECT_EQ(ring.Losses().LostFrames(), 0u) << "told before the cut has ended";
    ring.Write(backlog.data(), 2 * second);
    EXPECT_EQ(ring.Losses().LostFrames(), 11u * kRate);
    EXPECT_EQ(ring.Losses().TakeLostAt(), cutAt) << "where the audio after the cut begins";
    realTime(86);
    std::uint64_t lost = 0;
    std::uint64_t unsettled = 0;
    std::uint64_t unsettledAt = 0;
    ring.Losses().Snapshot(&lost, &unsettled, &unsettledAt);
    EXPECT_EQ(lost, 11u * kRate) << "the freeze's audio came late: no silence besides the cut";
    EXPECT_EQ(unsettled, 0u);

    ring.Discard(second);
    clock.Advance(std::chrono::seconds(3));
    const std::uint64_t stalled = ring.StalledFrames();
    EXPECT_GE(stalled, 3u * kRate - 1) << "a silence of three seconds";
    ring.End();
    clock.Advance(std::chrono::seconds(2));
    EXPECT_EQ(ring.StalledFrames(), stalled) << "the silence at the end grows on";
    EXPECT_EQ(ring.Write(block.data(), static_cast<DWORD>(block.size())), 0u);
    ring.Fail();
    EXPECT_NE(ring.Status() & DSCBSTATUS_CAPTURING, 0u)
        << "a failure after the end is none of the take's";
    ring.SettleDiscarded();
    EXPECT_EQ(ring.Losses().LostFrames(), 12u * kRate) << "a cut going on at the end is told";
    ring.Stop();
}

// A burst of up to two seconds, or a consumer two seconds late, fits in the store behind the
// buffer: every segment reaches the consumer whole and in order, and nothing is counted lost.
TEST_F(CaptureBuffer, BurstsAndALateConsumerOfTwoSecondsLoseNothing)
{
    struct Case {
        const char* what;
        DWORD burstFrames;   // delivered at once
        DWORD bursts;        // before the consumer reads
    };
    const Case cases[] = {
        {"two seconds at once", 2 * kRate, 1},
        {"a consumer two seconds late", kRate / 10, 20},
        {"a second at a time, two behind", kRate, 2},
    };
    Open(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(m_buffer->Start(DSCBSTART_LOOPING), DS_OK);
        const std::uint64_t first = m_source->FramesProduced();
        std::uint64_t produced = 0;
        for (DWORD b = 0; b < c.bursts; ++b)
            produced += m_source->Produce(c.burstFrames);
        const auto segments = static_cast<DWORD>(produced / kSegmentFrames);
        for (DWORD k = 0; k < segments; ++k)
            ASSERT_NO_FATAL_FAILURE(ExpectSegment(k, first + std::uint64_t{k} * kSegmentFrames))
                << "segment " << k;
        const CaptureCounters counters = Counters();
        EXPECT_EQ(counters.nOverrunFrames, 0u);
        EXPECT_EQ(counters.nLostFrames, 0u);
        ASSERT_EQ(m_buffer->Stop(), DS_OK);
    }
}

// Segments are asked for by their number in the take: the buffer finds the lap that holds each
// one and says whether it is whole, not all captured yet, or written over, and then which one is
// the oldest still whole.
TEST_F(CaptureBuffer, SegmentsAreFoundByTheirNumberInTheTake)
{
    Open(2);
    ASSERT_EQ(m_buffer->Start(DSCBSTART_LOOPING), DS_OK);
    const std::uint64_t segments = StoreFrames() / kSegmentFrames;
    const std::uint64_t produced = StoreFrames() + 6 * kSegmentFrames + 100;
    ASSERT_EQ(m_source->Produce(static_cast<DWORD>(produced)), produced);
    const CaptureCounters counters = Counters();
    EXPECT_EQ(counters.nCapturedBytes, produced * m_frameBytes);
    EXPECT_EQ(counters.nOverrunFrames, 0u) << "nothing was locked: the oldest audio is written over";
    struct Case {
        std::uint64_t segment;
        CaptureSegment found;
        std::uint64_t oldest;   // when written over
    };
    const Case cases[] = {
        {0, CaptureSegment::WrittenOver, 7},
        {6, CaptureSegment::WrittenOver, 7},   // its first 100 frames
        {7, CaptureSegment::Locked, 0},
        {segments + 5, CaptureSegment::Locked, 0},
        {8, CaptureSegment::Locked, 0},
        {segments + 6, CaptureSegment::NotYet, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("segment " + std::to_string(c.segment));
        const void* data = nullptr;
        CaptureSegment found = CaptureSegment::NotYet;
        std::uint64_t oldest = 0;
        ASSERT_EQ(LockCaptureSegment(m_buffer, c.segment, m_segmentBytes, &data, &found, &oldest),
                  DS_OK);
        ASSERT_EQ(found, c.found);
        if (found == CaptureSegment::WrittenOver) {
            EXPECT_EQ(oldest, c.oldest);
        }
        if (found != CaptureSegment::Locked)
            continue;
        ExpectFrames(data, kSegmentFrames, c.segment * kSegmentFrames);
        const void* second = nullptr;
        EXPECT_EQ(LockCaptureSegment(m_buffer, c.segment + 1, m_segmentBytes, &second, &found,
                                     &oldest),
                  DSERR_INVALIDCALL)
            << "a second lock";
        EXPECT_EQ(UnlockCaptureSegment(m_buffer), DS_OK);
    }
    const void* data = nullptr;
    CaptureSegment found = CaptureSegment::NotYet;
    std::uint64_t oldest = 0;
    struct Refused {
        const char* what;
        DWORD segmentBytes;
    };
    for (const Refused& r : {Refused{"segments that do not tile the buffer", m_segmentBytes + m_frameBytes},
                             Refused{"part of a frame", m_segmentBytes / 2 + 1},
                             Refused{"empty segments", 0}}) {
        EXPECT_EQ(LockCaptureSegment(m_buffer, 8, r.segmentBytes, &data, &found, &oldest),
                  DSERR_INVALIDPARAM)
            << r.what;
    }
    EXPECT_EQ(LockCaptureSegment(m_buffer, 8, m_segmentBytes, nullptr, &found, &oldest),
              DSERR_INVALIDPARAM)
        << "nowhere to put the audio";
    ExpectSegment(8, 8 * kSegmentFrames);

    // What is captured of a segment: the last 100 frames, or a whole one, or none.
    struct Part {
        std::uint64_t segment;
        CaptureSegment found;
        DWORD frames;
    };
    for (const Part& p : {Part{segments + 6, CaptureSegment::Locked, 100},
                          Part{segments + 5, CaptureSegment::Locked, kSegmentFrames},
                          Part{segments + 7, CaptureSegment::NotYet, 0},
                          Part{6, CaptureSegment::WrittenOver, 0}}) {
        SCOPED_TRACE("part of segment " + std::to_string(p.segment));
        DWORD bytes = 0;
        ASSERT_EQ(LockCaptureSegmentPart(m_buffer, p.segment, m_segmentBytes, &data, &bytes, &found),
                  DS_OK);
        ASSERT_EQ(found, p.found);
        if (found != CaptureSegment::Locked)
            continue;
        EXPECT_EQ(bytes, p.frames * m_frameBytes);
        ExpectFrames(data, p.frames, p.segment * kSegmentFrames);
        EXPECT_EQ(LockCaptureSegment(m_buffer, 8, m_segmentBytes, &data, &found, &oldest),
                  DSERR_INVALIDCALL)
            << "a second lock";
        EXPECT_EQ(UnlockCaptureSegment(m_buffer), DS_OK);
    }
}

// A consumer a store behind races the device for the oldest segments, as the capture thread does
// when it falls behind, on the program's own geometry (four segments of 1152 frames, a store of
// laps at least four seconds deep): it keeps the segment due itself, holds each one a moment as the
// encoder would, and goes on with the oldest whole one whenever the ring says its segment is gone.
// Every segment it is handed holds its own audio, and every one it does not get is counted skipped.
class CaptureRingWrittenOver : public ::testing::TestWithParam<DWORD> {};

TEST_P(CaptureRingWrittenOver, ASegmentTheCountCallsWholeHoldsItsOwnAudio)
{
    constexpr DWORD kFrameBytes = 4;
    constexpr DWORD kSegmentBytes = kSegmentFrames * kFrameBytes;
    CaptureRing ring(kSegments * kSegmentBytes, kFrameBytes, GetParam());
    const std::uint64_t store = ring.StoreBytes();
    ASSERT_GT(store, 8u * kSegments * kSegmentBytes) << "a store of several laps";
    ASSERT_EQ(ring.Start(), DS_OK);
    std::atomic<bool> done{false};   // written by the consumer, read by the device thread
    std::thread device([&] {
        // Each frame carries its place in capture order (what an overrun drops has none), in
        // deliveries of a few hundred frames to a few segments, faster than the consumer takes
        // them.
        std::minstd_rand random(GetParam());
        std::vector<std::uint32_t> frames(4 * kSegmentFrames);
        while (!done.load()) {
            const auto n = static_cast<DWORD>(64 + random() % (frames.size() - 64));
            auto next = static_cast<std::uint32_t>(ring.CapturedBytes() / kFrameBytes);
            for (DWORD k = 0; k < n; ++k)
                frames[k] = next++;
            ring.Write(frames.data(), n * kFrameBytes);
        }
    });
    const Finally stopDevice([&] {
        done.store(true);
        device.join();
    });
    std::minstd_rand random(1);
    std::uint64_t whole = 0;
    std::uint64_t skipped = 0;
    std::uint64_t writtenOver = 0;
    std::uint64_t segment = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while ((ring.CapturedBytes() < 6 * store || writtenOver < 100 || whole < 3000) &&
           std::chrono::steady_clock::now() < end && !::testing::Test::HasFailure()) {
        const void* data = nullptr;
        std::uint64_t oldest = 0;
        switch (ring.LockSegment(segment, kSegmentBytes, &data, &oldest)) {
        case CaptureSegment::NotYet:
            continue;
        case CaptureSegment::WrittenOver:
            ASSERT_GT(oldest, segment);
            ++writtenOver;
            skipped += oldest - segment;
            segment = oldest;
            continue;
        case CaptureSegment::Locked:
            break;
        }
        const auto* f = static_cast<const std::uint32_t*>(data);
        for (DWORD k = 0; k < kSegmentFrames; k += kSegmentFrames / 8)
            ASSERT_EQ(f[k], segment * kSegmentFrames + k) << "segment " << segment << " frame " << k;
        ASSERT_EQ(f[kSegmentFrames - 1], (segment + 1) * kSegmentFrames - 1) << "segment " << segment;
        // As long as an encoder takes for a block, now and then.
        if (random() % 4 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
        ring.UnlockSegment();
        ++whole;
        ++segment;
    }
    stopDevice.Run();
    ring.Stop();
    RecordProperty("whole", static_cast<int>(whole));
    RecordProperty("written_over", static_cast<int>(writtenOver));
    EXPECT_EQ(whole + skipped, segment) << "a segment neither handed out nor counted skipped";
    EXPECT_GT(whole, 0u);
    EXPECT_GT(writtenOver, 0u);
    EXPECT_GE(ring.CapturedBytes(), 2 * store) << "the device did not lap the store";
}

INSTANTIATE_TEST_SUITE_P(Rates, CaptureRingWrittenOver, ::testing::Values(DWORD{44100}, DWORD{48000}),
                         [](const ::testing::TestParamInfo<DWORD>& p) {
                             return "Rate" + std::to_string(p.param);
                         });

namespace {

// Source data whose second half lies on a page the device thread cannot read yet: its copy stops
// there, in the fault handler, until the test lets it go on. So the test sees the ring with a copy
// under way.
class HeldCopy {
public:
    explicit HeldCopy(DWORD bytes) : m_page(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)))
    {
        void* map = mmap(nullptr, 2 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                         -1, 0);
        EXPECT_NE(map, MAP_FAILED);
        m_map = static_cast<std::uint8_t*>(map);
        m_data = m_map + m_page - bytes / 2;
        std::memset(m_data, 0x5A, bytes);
        mprotect(m_map + m_page, m_page, PROT_NONE);
        s_held = this;
        struct sigaction action {};
        action.sa_sigaction = &HeldCopy::OnFault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, &m_previous);
    }
    ~HeldCopy()
    {
        Release();
        sigaction(SIGSEGV, &m_previous, nullptr);
        munmap(m_map, 2 * m_page);
        s_held = nullptr;
    }
    HeldCopy(const HeldCopy&) = delete;
    HeldCopy& operator=(const HeldCopy&) = delete;

    const std::uint8_t* Data() const { return m_data; }
    // Waits until the copy has stopped at the page; false after two seconds.
    bool WaitUntilHeld() const
    {
        for (int i = 0; i < 2000 && !m_held.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return m_held.load();
    }
    void Release() { m_release.store(true); }

private:
    static void OnFault(int, siginfo_t* info, void*)
    {
        HeldCopy* held = s_held;
        auto* at = static_cast<std::uint8_t*>(info->si_addr);
        if (held == nullptr || at < held->m_map + held->m_page || at >= held->m_map + 2 * held->m_page)
            abort();
        held->m_held.store(true);
        while (!held->m_release.load())
            sched_yield();
        mprotect(held->m_map + held->m_page, held->m_page, PROT_READ);
    }

    static inline HeldCopy* s_held = nullptr;
    const std::size_t m_page;
    std::uint8_t* m_map = nullptr;
    std::uint8_t* m_data = nullptr;
    struct sigaction m_previous {};
    std::atomic<bool> m_held{false};      // written by the faulting thread, read by the test
    std::atomic<bool> m_release{false};   // written by the test, read by the faulting thread
};

}   // namespace

// The device thread counts a copy before it begins, so a consumer that finds its segment being
// written over, or written, learns it from the count: while the copy is held midway the count
// already covers it, so the segment it writes over is gone at once, one elsewhere is locked at
// once, and a lock of the segment it writes waits until the copy is done.
TEST(CaptureRingCopy, ACopyUnderWayIsCountedBeforeItEnds)
{
    constexpr DWORD kFrames = 64;   // a segment
    constexpr DWORD kSegmentBytes = kFrames * 4;
    CaptureRing ring(kSegments * kSegmentBytes, 4);
    const std::uint64_t store = ring.StoreBytes();
    ASSERT_EQ(ring.Start(), DS_OK);
    const std::vector<std::uint8_t> lap(store, 0x11);
    ASSERT_EQ(ring.Write(lap.data(), static_cast<DWORD>(store)), store);

    // The held copy is segment `copied` of the take, in the place of segment 0.
    const std::uint64_t copied = store / kSegmentBytes;
    HeldCopy held(kSegmentBytes);
    std::thread device([&] { ring.Write(held.Data(), kSegmentBytes); });
    const Finally release([&] {
        held.Release();
        device.join();
    });
    ASSERT_TRUE(held.WaitUntilHeld()) << "the copy did not reach the held page";
    EXPECT_EQ(ring.CapturedBytes(), store + kSegmentBytes) << "a copy under way is not counted";

    const void* data = nullptr;
    std::uint64_t oldest = 0;
    EXPECT_EQ(ring.LockSegment(0, kSegmentBytes, &data, &oldest), CaptureSegment::WrittenOver)
        << "segment 0 passes for whole";
    EXPECT_EQ(oldest, 1u);
    ASSERT_EQ(ring.LockSegment(1, kSegmentBytes, &data, &oldest), CaptureSegment::Locked)
        << "a copy elsewhere held up the lock";
    EXPECT_EQ(*static_cast<const std::uint8_t*>(data), 0x11);
    ring.UnlockSegment();

    std::atomic<bool> locked{false};   // written by the consumer thread, read by the test
    std::uint8_t firstByte = 0;        // the consumer thread's until it is joined
    std::uint8_t lastByte = 0;         // likewise
    std::thread consumer([&] {
        const void* segment = nullptr;
        std::uint64_t none = 0;
        if (ring.LockSegment(copied, kSegmentBytes, &segment, &none) != CaptureSegment::Locked)
            return;
        locked.store(true);
        firstByte = *static_cast<const std::uint8_t*>(segment);
        lastByte = static_cast<const std::uint8_t*>(segment)[kSegmentBytes - 1];
        ring.UnlockSegment();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(locked.load()) << "the lock did not wait for the copy into its segment";
    release.Run();
    consumer.join();
    EXPECT_TRUE(locked.load());
    EXPECT_EQ(firstByte, 0x5A) << "the lock came back before the copy ended";
    EXPECT_EQ(lastByte, 0x5A) << "the lock came back before the copy ended";
    ring.Stop();
}

namespace {

// The program's geometry: 44.1 kHz stereo, four segments of 1152 frames to the buffer; each frame
// carries its place in the take.
class CaptureRingStore : public ::testing::Test {
protected:
    static constexpr DWORD kFrameBytes = 4;
    static constexpr DWORD kSegmentBytes = kSegmentFrames * kFrameBytes;
    static constexpr DWORD kLapBytes = kSegments * kSegmentBytes;

    void SetUp() override { ASSERT_EQ(m_ring.Start(), DS_OK); }
    void TearDown() override { m_ring.Stop(); }

    // The device delivers frames at once.
    void Deliver(DWORD frames)
    {
        std::vector<std::uint32_t> audio(frames);
        auto next = static_cast<std::uint32_t>(m_ring.CapturedBytes() / kFrameBytes);
        for (std::uint32_t& f : audio)
            f = next++;
        ASSERT_EQ(m_ring.Write(audio.data(), frames * kFrameBytes), frames * kFrameBytes);
    }

    // The consumer hands on every whole segment captured, checking each one's audio (with random,
    // holding some a moment as an encoder would, and checking them again at the end); returns
    // where in the store each lay.
    std::vector<const std::uint8_t*> Consume(std::minstd_rand* random = nullptr)
    {
        std::vector<const std::uint8_t*> places;
        for (;;) {
            const void* data = nullptr;
            std::uint64_t oldest = 0;
            const CaptureSegment found =
                m_ring.LockSegment(m_segment, kSegmentBytes, &data, &oldest);
            EXPECT_NE(found, CaptureSegment::WrittenOver) << "segment " << m_segment;
            if (found != CaptureSegment::Locked)
                return places;
            const auto* f = static_cast<const std::uint32_t*>(data);
            const auto check = [&] {
                for (DWORD k = 0; k < kSegmentFrames; k += kSegmentFrames / 8)
                    EXPECT_EQ(f[k], m_segment * kSegmentFrames + k) << "segment " << m_segment;
                EXPECT_EQ(f[kSegmentFrames - 1], (m_segment + 1) * kSegmentFrames - 1)
                    << "segment " << m_segment;
            };
            check();
            if (random != nullptr && (*random)() % 4 == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds((*random)() % 300));
                check();
            }
            places.push_back(static_cast<const std::uint8_t*>(data));
            m_ring.UnlockSegment();
            ++m_segment;
        }
    }

    // Bytes of the store's pages that are resident; the store begins at segment 0's place.
    std::size_t ResidentBytes(const std::uint8_t* store) const
    {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        std::vector<unsigned char> in((m_ring.StoreBytes() + page - 1) / page);
        EXPECT_EQ(mincore(const_cast<std::uint8_t*>(store), m_ring.StoreBytes(), in.data()), 0);
        std::size_t resident = 0;
        for (unsigned char c : in)
            resident += (c & 1u) * page;
        return resident;
    }

    CaptureRing m_ring{kLapBytes, kFrameBytes, kRate};
    std::uint64_t m_segment = 0;   // the next the consumer hands on
};

}   // namespace

// A consumer that keeps up with the device uses the store's first two laps only, whether the
// device delivers whole laps or a server's packets that end anywhere in a segment, so the seconds
// behind never become the process's memory; after it fell two seconds behind and caught up it is
// back there, and every segment holds its own audio throughout.
TEST_F(CaptureRingStore, AConsumerThatKeepsUpKeepsToTheFirstTwoLaps)
{
    const DWORD storeLaps = m_ring.StoreBytes() / kLapBytes;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::uint8_t* store = nullptr;
    const auto inFirstLaps = [&](const std::vector<const std::uint8_t*>& places) {
        for (const std::uint8_t* p : places) {
            if (p < store || p >= store + 2 * kLapBytes)
                return false;
        }
        return true;
    };
    struct Case {
        const char* what;
        DWORD frames;   // a delivery
    };
    const Case cases[] = {
        {"whole laps", kSegments * kSegmentFrames},
        {"packets of 1000 frames", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t end = m_ring.CapturedBytes() + 2 * std::uint64_t{m_ring.StoreBytes()};
        while (m_ring.CapturedBytes() < end && !HasFailure()) {
            ASSERT_NO_FATAL_FAILURE(Deliver(c.frames));
            const std::vector<const std::uint8_t*> places = Consume();
            if (store == nullptr)
                store = places.at(0);
            ASSERT_TRUE(inFirstLaps(places)) << "segment " << m_segment;
        }
        EXPECT_LE(ResidentBytes(store), 2 * kLapBytes + page)
            << "of a store of " << m_ring.StoreBytes();
    }

    // Two seconds behind, then caught up: the store is used as deep as that, and no deeper.
    ASSERT_NO_FATAL_FAILURE(Deliver(storeLaps / 2 * kSegments * kSegmentFrames));
    EXPECT_FALSE(inFirstLaps(Consume()));
    ASSERT_NO_FATAL_FAILURE(Deliver(1000));
    ASSERT_NO_FATAL_FAILURE(Deliver(kSegments * kSegmentFrames));
    EXPECT_TRUE(inFirstLaps(Consume())) << "the store did not begin again once caught up";
    EXPECT_LE(ResidentBytes(store), (storeLaps / 2 + 2) * std::size_t{kLapBytes} + page);
    EXPECT_EQ(m_ring.Losses().OverrunFrames(), 0u);
}

// The device delivers from its own thread, in packets that end anywhere, while the consumer now
// keeps up, now falls a few laps behind and catches up: the store begins again under way, and
// every segment still holds its own audio, none lost.
TEST_F(CaptureRingStore, TheStoreBeginsAgainUnderWayAndEverySegmentHoldsItsOwnAudio)
{
    std::atomic<std::uint64_t> handedOn{0};   // written by the consumer, read by the device thread
    const std::uint64_t frames = 3 * std::uint64_t{m_ring.StoreBytes()} / kFrameBytes;
    std::thread device([&] {
        std::minstd_rand random(3);
        std::uint64_t delivered = 0;
        while (delivered < frames && !::testing::Test::HasFailure()) {
            const auto n = static_cast<DWORD>(
                std::min<std::uint64_t>(64 + random() % (2 * kSegmentFrames), frames - delivered));
            // Never more than three quarters of the store ahead of the consumer.
            while ((delivered + n) * kFrameBytes - handedOn.load() * kSegmentBytes >
                   m_ring.StoreBytes() * 3 / 4)
                std::this_thread::yield();
            Deliver(n);
            delivered += n;
            if (random() % 2 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
        }
    });
    const Finally stopDevice([&] { device.join(); });
    std::minstd_rand random(5);
    const std::uint8_t* store = nullptr;
    int begunAgain = 0;
    const std::uint64_t segments = frames / kSegmentFrames;
    while (m_segment < segments && !::testing::Test::HasFailure()) {
        const std::uint64_t from = m_segment;
        const std::vector<const std::uint8_t*> places = Consume(&random);
        handedOn.store(m_segment);
        if (store == nullptr && !places.empty())
            store = places[0];
        // Within the first lap though the store's laps do not put it there.
        for (std::size_t k = 0; k < places.size(); ++k)
            begunAgain += places[k] < store + kLapBytes &&
                          (from + k) * kSegmentBytes % m_ring.StoreBytes() >= kLapBytes;
        if (random() % 64 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
        else
            std::this_thread::yield();
    }
    stopDevice.Run();
    EXPECT_EQ(m_segment, segments);
    EXPECT_EQ(m_ring.Losses().OverrunFrames(), 0u);
    EXPECT_GT(begunAgain, 0) << "the store never began again";
}
