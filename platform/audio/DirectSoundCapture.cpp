// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/audio/DirectSoundCapture.h"

#include "platform/audio/CaptureBackends.h"
#include "platform/audio/CaptureDevice.h"
#include "platform/audio/CaptureRing.h"
#include "platform/audio/TestCaptureSource.h"

#include <atomic>
#include <memory>
#include <new>
#include <utility>

// Puts COM-style, reference-counted objects over a CaptureDevice, which delivers audio, and a
// CaptureRing, which stores it. DirectSoundCaptureCreate opens a device and wraps it; the wrapper
// hands out one buffer at a time, and that buffer's Start ties its ring to the device. From then
// on audio goes from the device into the ring, and the functions at the end, which take the
// interface pointer, reach the ring by casting back to the concrete buffer. References run from
// notify interface to buffer to device object, so the device outlasts whatever may still use it.
const IID IID_IDirectSoundNotify = {"IDirectSoundNotify"};

namespace {

constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000Eu);
constexpr DWORD kMinRate = 8000;
constexpr DWORD kMaxRate = 192000;
// As an odd number this is never itself a valid size: the largest buffer accepted is 0x0FFFFFFE
// bytes in mono and 0x0FFFFFFC in stereo.
constexpr DWORD kMaxBufferBytes = 0x0FFFFFFF;
constexpr DWORD kDescBytesDx7 = 20;
constexpr DWORD kDescBytesDx8 = 28;

// Read once per device opened, so a change affects later opens and leaves an open device alone.
std::atomic<CaptureBackend> g_backend{CaptureBackend::Automatic};

class CaptureBufferObject;

// Owns the device and lends it to its buffer by reference. The buffer holds a counted reference to
// this object, so the caller may release the device interface first.
class CaptureDeviceObject final : public IDirectSoundCapture {
public:
    explicit CaptureDeviceObject(std::unique_ptr<CaptureDevice> device)
        : m_device(std::move(device))
    {
    }

    // Offers no other interface, and clears the result so that a caller who ignores the error does
    // not use a stale pointer.
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        if (ppv != nullptr)
            *ppv = nullptr;
        return E_NOINTERFACE;
    }
    DWORD AddRef() override { return m_refs.fetch_add(1) + 1; }
    DWORD Release() override
    {
        // fetch_sub returns the count before the decrement, so exactly one caller sees it go from
        // 1 to 0 and deletes.
        const DWORD left = m_refs.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT GetCaps(DSCCAPS* caps) override
    {
        // The caller must fill in dwSize beforehand; a larger structure passes, but only the
        // fields known here are written.
        if (caps == nullptr || caps->dwSize < sizeof(DSCCAPS))
            return DSERR_INVALIDPARAM;
        caps->dwFlags = 0;
        caps->dwFormats = m_device->Formats();
        caps->dwChannels = m_device->Channels();
        return DS_OK;
    }

    HRESULT CreateCaptureBuffer(const DSCBUFFERDESC* desc, IDirectSoundCaptureBuffer** buffer,
                                IUnknown* outer) override;

    CaptureDevice& Device() { return *m_device; }
    void BufferGone() { m_hasBuffer.store(false); }

private:
    // Private, so that the object can only end through Release.
    ~CaptureDeviceObject() override = default;

    std::atomic<DWORD> m_refs{1};   // any thread
    const std::unique_ptr<CaptureDevice> m_device;
    // Set by CreateCaptureBuffer, cleared by the buffer's destruction; either thread may be last.
    std::atomic<bool> m_hasBuffer{false};
};

class CaptureBufferObject final : public IDirectSoundCaptureBuffer {
public:
    // The ring runs on the device's own clock when it has one, else on the steady clock. The
    // owner's reference is taken in the body, after every member is built, so a ring that fails to
    // allocate leaves no reference behind.
    CaptureBufferObject(CaptureDeviceObject& owner, const WAVEFORMATEX& format, DWORD bytes)
        : m_owner(owner), m_format(format),
          m_ring(bytes, format.nBlockAlign, format.nSamplesPerSec,
                 owner.Device().Clock() != nullptr ? *owner.Device().Clock()
                                                   : SteadyCaptureClock()),
          m_notify(*this)
    {
        m_owner.AddRef();
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return DSERR_INVALIDPARAM;
        *ppv = nullptr;
        // Ids match by address, not by name: the caller must pass IID_IDirectSoundNotify itself,
        // as a copy of it is refused.
        if (&riid != &IID_IDirectSoundNotify)
            return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<IDirectSoundNotify*>(&m_notify);
        return DS_OK;
    }
    DWORD AddRef() override { return m_refs.fetch_add(1) + 1; }
    DWORD Release() override
    {
        const DWORD left = m_refs.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT Start(DWORD flags) override
    {
        if (flags != DSCBSTART_LOOPING)
            return DSERR_INVALIDPARAM;
        // A second Start leaves the running take as it is. The ring also reports capturing after
        // End, so a new take needs Stop first.
        if ((m_ring.Status() & DSCBSTATUS_CAPTURING) != 0)
            return DS_OK;
        // A device that failed clears the capturing status but may still be bound to the ring; it
        // is detached before the ring is reset for a new take.
        m_owner.Device().Stop();
        if (const HRESULT hr = m_ring.Start(); FAILED(hr))
            return hr;
        // The ring is started first because the device may deliver from its own thread before this
        // call returns, and a stopped ring places nothing.
        const HRESULT hr = m_owner.Device().Start(m_format, m_ring, m_ring.FragmentBytes());
        if (FAILED(hr)) {
            // Undoes the ring's start, so that the status does not show a capture that never
            // began.
            m_ring.Stop();
            m_owner.Device().Stop();
        }
        return hr;
    }
    // Stopping the ring first makes it refuse what the device still delivers while the device is
    // being stopped. Harmless when nothing runs, as the destructor relies on.
    HRESULT Stop() override
    {
        m_ring.Stop();
        m_owner.Device().Stop();
        return DS_OK;
    }
    HRESULT GetStatus(DWORD* status) override
    {
        if (status == nullptr)
            return DSERR_INVALIDPARAM;
        *status = m_ring.Status();
        return DS_OK;
    }
    HRESULT GetCurrentPosition(DWORD* capture, DWORD* read) override
    {
        if (capture == nullptr && read == nullptr)
            return DSERR_INVALIDPARAM;
        // Read once, so that both results agree; either pointer may be null, but not both.
        const DWORD pos = m_ring.CapturePosition();
        if (capture != nullptr)
            *capture = pos;
        if (read != nullptr)
            *read = pos;
        return DS_OK;
    }

    CaptureRing& Ring() { return m_ring; }
    // Unlike Stop, keeps the captured audio available to the consumer. The discarded frames are
    // settled last, once the device thread can add no more.
    void End()
    {
        m_ring.End();
        m_owner.Device().Stop();
        m_ring.SettleDiscarded();
    }

private:
    // The notify interface of this buffer; it shares the buffer's reference count.
    class Notify final : public IDirectSoundNotify {
    public:
        explicit Notify(CaptureBufferObject& buffer) : m_buffer(buffer) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override
        {
            return m_buffer.QueryInterface(riid, ppv);
        }
        // Counting on the buffer means that a notify interface alone keeps the buffer alive, and
        // that its last Release may delete the buffer with this member in it.
        DWORD AddRef() override { return m_buffer.AddRef(); }
        DWORD Release() override { return m_buffer.Release(); }
        HRESULT SetNotificationPositions(DWORD count,
                                         const DSBPOSITIONNOTIFY* positions) override
        {
            return m_buffer.m_ring.SetNotificationPositions(count, positions);
        }

    private:
        CaptureBufferObject& m_buffer;
    };

    // The device must let go of the ring before the members are destroyed. The owner's slot is
    // freed before its reference, since that Release may delete the owner.
    ~CaptureBufferObject() override
    {
        Stop();
        m_owner.BufferGone();
        m_owner.Release();
    }

    std::atomic<DWORD> m_refs{1};   // any thread
    CaptureDeviceObject& m_owner;
    const WAVEFORMATEX m_format;
    CaptureRing m_ring;
    Notify m_notify;
};

// The derived fields must agree with the basic ones: 48000 Hz stereo needs nBlockAlign 4 and
// nAvgBytesPerSec 192000. A format that passes has a block of 2 or 4 bytes, so callers can divide
// by it.
HRESULT CheckFormat(const WAVEFORMATEX* wfx)
{
    if (wfx == nullptr)
        return DSERR_INVALIDPARAM;
    if (wfx->wFormatTag != WAVE_FORMAT_PCM || wfx->wBitsPerSample != 16 ||
        (wfx->nChannels != 1 && wfx->nChannels != 2) || wfx->nSamplesPerSec < kMinRate ||
        wfx->nSamplesPerSec > kMaxRate || wfx->nBlockAlign != wfx->nChannels * 2 ||
        wfx->nAvgBytesPerSec != wfx->nSamplesPerSec * wfx->nBlockAlign)
        return DSERR_BADFORMAT;
    return DS_OK;
}

HRESULT CaptureDeviceObject::CreateCaptureBuffer(const DSCBUFFERDESC* desc,
                                                 IDirectSoundCaptureBuffer** buffer,
                                                 IUnknown* outer)
{
    if (buffer == nullptr)
        return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (desc == nullptr || outer != nullptr || desc->dwFlags != 0)
        return DSERR_INVALIDPARAM;
    if (desc->dwSize != kDescBytesDx7 && desc->dwSize != kDescBytesDx8)
        return DSERR_INVALIDPARAM;
    // The effect fields are looked at only when dwSize says that the caller's structure has them.
    if (desc->dwSize == kDescBytesDx8 && (desc->dwFXCount != 0 || desc->lpDSCFXDesc != nullptr))
        return DSERR_INVALIDPARAM;
    if (const HRESULT hr = CheckFormat(desc->lpwfxFormat); FAILED(hr))
        return hr;
    const WAVEFORMATEX& format = *desc->lpwfxFormat;
    if (desc->dwBufferBytes == 0 || desc->dwBufferBytes > kMaxBufferBytes ||
        desc->dwBufferBytes % format.nBlockAlign != 0)
        return DSERR_INVALIDPARAM;
    // The device may still refuse a format that passed the general check.
    if (const HRESULT hr = m_device->CheckFormat(format); FAILED(hr))
        return hr;
    // The exchange tests and claims the slot in one step, so of two concurrent calls only one gets
    // it. It comes after the checks, so a refused request does not occupy the slot.
    if (m_hasBuffer.exchange(true))
        return DSERR_ALLOCATED;
    try {
        *buffer = new CaptureBufferObject(*this, format, desc->dwBufferBytes);
    } catch (const std::bad_alloc&) {
        // The buffer's destructor does not run when its construction throws, so the slot is given
        // back here.
        m_hasBuffer.store(false);
        return kOutOfMemory;
    }
    return DS_OK;
}

std::unique_ptr<CaptureDevice> OpenSelectedDevice()
{
    // An installed test source wins over the selected backend. Its refusal text is set before the
    // source is moved away.
    if (auto source = InstalledTestCaptureSource()) {
        SetCaptureCreateFailure(source->RefusesOpen() ? "The test capture source refuses to open."
                                                      : "");
        return OpenTestCapture(std::move(source));
    }
    return OpenCaptureBackend(g_backend.load());
}

// The ring of a buffer for a segment lock: segments of nSegmentBytes must tile it, and no segment
// be locked already.
HRESULT RingToLock(IDirectSoundCaptureBuffer* pBuffer, DWORD nSegmentBytes, CaptureRing** ppRing)
{
    // Yields null both for a null pointer and for a buffer of another implementation.
    auto* buffer = dynamic_cast<CaptureBufferObject*>(pBuffer);
    if (buffer == nullptr)
        return DSERR_INVALIDPARAM;
    CaptureRing& ring = buffer->Ring();
    // The zero test comes first because the size is then a divisor. With 4-byte frames and a
    // 64000-byte buffer, 6400 passes as ten segments, while 6000 is refused because 4000 bytes
    // would remain.
    if (nSegmentBytes == 0 || nSegmentBytes % ring.FrameBytes() != 0 ||
        ring.BufferBytes() % nSegmentBytes != 0)
        return DSERR_INVALIDPARAM;
    if (ring.HoldsLock())
        return DSERR_INVALIDCALL;
    *ppRing = &ring;
    return DS_OK;
}

}   // namespace

void SelectCaptureBackend(CaptureBackend backend)
{
    g_backend.store(backend);
}

HRESULT DirectSoundCaptureCreate(LPCGUID pcGuidDevice, IDirectSoundCapture** ppDSC,
                                 IUnknown* pUnkOuter)
{
    if (ppDSC == nullptr)
        return DSERR_INVALIDPARAM;
    *ppDSC = nullptr;
    if (pcGuidDevice != nullptr || pUnkOuter != nullptr)
        return DSERR_INVALIDPARAM;
    std::unique_ptr<CaptureDevice> device = OpenSelectedDevice();
    if (device == nullptr)
        return DSERR_NODRIVER;
    *ppDSC = new CaptureDeviceObject(std::move(device));
    return DS_OK;
}

// The values are read one after another while the device may be delivering, so they need not
// belong to a single instant. Loss positions are reported as none and stay in the ring for
// TakeCaptureLosses.
HRESULT GetCaptureCounters(IDirectSoundCaptureBuffer* pBuffer, CaptureCounters* pCounters)
{
    auto* buffer = dynamic_cast<CaptureBufferObject*>(pBuffer);
    if (buffer == nullptr || pCounters == nullptr)
        return DSERR_INVALIDPARAM;
    const CaptureRing& ring = buffer->Ring();
    pCounters->nStoreBytes = ring.StoreBytes();
    pCounters->nCapturedBytes = ring.CapturedBytes();
    pCounters->nOverrunFrames = ring.Losses().OverrunFrames();
    ring.Losses().Snapshot(&pCounters->nLostFrames, &pCounters->nUnsettledFrames,
                           &pCounters->nUnsettledAtBytes);
    pCounters->nStalledFrames = ring.StalledFrames();
    pCounters->nOverrunAtBytes = CaptureCounters::kCaptureNoLoss;
    pCounters->nLostAtBytes = CaptureCounters::kCaptureNoLoss;
    return DS_OK;
}

HRESULT TakeCaptureLosses(IDirectSoundCaptureBuffer* pBuffer, CaptureCounters* pCounters)
{
    auto* buffer = dynamic_cast<CaptureBufferObject*>(pBuffer);
    if (buffer == nullptr || pCounters == nullptr)
        return DSERR_INVALIDPARAM;
    // Positions first: a loss noted after them is in the counts and reported with the next take.
    pCounters->nOverrunAtBytes = buffer->Ring().Losses().TakeOverrunAt();
    pCounters->nLostAtBytes = buffer->Ring().Losses().TakeLostAt();
    // Kept aside because GetCaptureCounters resets both positions to kCaptureNoLoss.
    const std::uint64_t overrunAt = pCounters->nOverrunAtBytes;
    const std::uint64_t lostAt = pCounters->nLostAtBytes;
    GetCaptureCounters(pBuffer, pCounters);
    pCounters->nOverrunAtBytes = overrunAt;
    pCounters->nLostAtBytes = lostAt;
    return DS_OK;
}

HRESULT HoldCaptureBuffer(IDirectSoundCaptureBuffer* pBuffer, bool bHold)
{
    auto* buffer = dynamic_cast<CaptureBufferObject*>(pBuffer);
    if (buffer == nullptr)
        return DSERR_INVALIDPARAM;
    buffer->Ring().SetHold(bHold);
    return DS_OK;
}

// DS_OK means only that the ring was asked: the caller must look at *pFound before using the
// audio, and unlock only when it says Locked.
HRESULT LockCaptureSegment(IDirectSoundCaptureBuffer* pBuffer, std::uint64_t nSegment,
                           DWORD nSegmentBytes, const void** ppvAudio, CaptureSegment* pFound,
                           std::uint64_t* pnOldestWhole)
{
    if (ppvAudio == nullptr || pFound == nullptr || pnOldestWhole == nullptr)
        return DSERR_INVALIDPARAM;
    CaptureRing* ring = nullptr;
    if (const HRESULT hr = RingToLock(pBuffer, nSegmentBytes, &ring); FAILED(hr))
        return hr;
    *pFound = ring->LockSegment(nSegment, nSegmentBytes, ppvAudio, pnOldestWhole);
    return DS_OK;
}

HRESULT UnlockCaptureSegment(IDirectSoundCaptureBuffer* pBuffer)
{
    auto* buffer = dynamic_cast<CaptureBufferObject*>(pBuffer);
    if (buffer == nullptr)
        return DSERR_INVALIDPARAM;
    buffer->Ring().UnlockSegment();
    return DS_OK;
}

// Shares the checks of LockCaptureSegment, so nSegmentBytes is still the full segment size; the
// length actually available comes back in *pnBytes.
HRESULT LockCaptureSegmentPart(IDirectSoundCaptureBuffer* pBuffer, std::uint64_t nSegment,
                               DWORD nSegmentBytes, const void** ppvAudio, DWORD* pnBytes,
                               CaptureSegment* pFound)
{
    if (ppvAudio == nullptr || pnBytes == nullptr || pFound == nullptr)
        return DSERR_INVALIDPARAM;
    CaptureRing* ring = nullptr;
    if (const HRESULT hr = RingToLock(pBuffer, nSegmentBytes, &ring); FAILED(hr))
        return hr;
    *pFound = ring->LockSegmentPart(nSegment, nSegmentBytes, ppvAudio, pnBytes);
    return DS_OK;
}

HRESULT EndCaptureBuffer(IDirectSoundCaptureBuffer* pBuffer)
{
    auto* buffer = dynamic_cast<CaptureBufferObject*>(pBuffer);
    if (buffer == nullptr)
        return DSERR_INVALIDPARAM;
    buffer->End();
    return DS_OK;
}
