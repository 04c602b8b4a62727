// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Capture of 16-bit PCM from the default capture device into a looping buffer, shaped as the
// COM-style capture interfaces the recorder's engine is written against.
//
// The buffer is a ring of dwBufferBytes bytes. A backend's own device thread copies captured
// frames into it at the capture position and, each time that position passes a notification
// offset, sets that offset's event. Behind the buffer lies a store of several of its laps (at
// least four seconds), in which the consumer asks for segments by their number in the take
// (LockCaptureSegment), so a consumer that falls behind, or a device that delivers seconds at
// once, loses nothing while the store holds it. The device never writes into a segment that a
// consumer holds locked: frames it cannot place are dropped and counted as an overrun.
//
// Thread safety: every interface is used by one consumer thread at a time (the engine's set-up and
// stop on the UI thread, segment locks on the capture thread); the device thread is internal.
#include "platform/kernel/Event.h"

#include <cstdint>

constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_GENERIC = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

constexpr HRESULT DSERR_ALLOCATED = static_cast<HRESULT>(0x8878000Au);

constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr DWORD DSCBSTART_LOOPING = 0x1;
constexpr DWORD DSCBSTATUS_CAPTURING = 0x1;
constexpr DWORD DSCBSTATUS_LOOPING = 0x2;

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)

// DSCCAPS::dwFormats bits: 16-bit PCM at any rate the buffer accepts (8000 to 192000 Hz).
constexpr DWORD DSCCAPS_FORMAT_MONO16 = 0x1;
constexpr DWORD DSCCAPS_FORMAT_STEREO16 = 0x2;

struct DSCCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFormats;
    DWORD dwChannels;
};

struct DSCEFFECTDESC;

struct DSCBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    WAVEFORMATEX* lpwfxFormat;
    DWORD dwFXCount;
    DSCEFFECTDESC* lpDSCFXDesc;
};

struct DSBPOSITIONNOTIFY {
    DWORD dwOffset;
    HANDLE hEventNotify;
};

// Interface ids, compared by address.
struct IID {
    const char* name;
};
extern const IID IID_IDirectSoundNotify;
using REFIID = const IID&;

// Reference counted; the last Release destroys the object. A buffer keeps its device alive and a
// notify interface keeps its buffer alive.
class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual DWORD AddRef() = 0;
    virtual DWORD Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

class IDirectSoundNotify : public IUnknown {
public:
    // Replaces the positions; only while the buffer is stopped. Offsets must lie inside the buffer
    // (at most 16 positions); each event is borrowed, not owned, and must stay open while the
    // buffer may capture.
    virtual HRESULT SetNotificationPositions(DWORD cPositionNotifies,
                                             const DSBPOSITIONNOTIFY* pcPositionNotifies) = 0;
};

class IDirectSoundCaptureBuffer : public IUnknown {
public:
    // Only DSCBSTART_LOOPING. Capture begins at position 0, segment 0 of the take.
    virtual HRESULT Start(DWORD dwFlags) = 0;
    // Returns once the device no longer writes into the buffer nor sets its events.
    virtual HRESULT Stop() = 0;
    // DSCBSTATUS_CAPTURING while the device delivers. A device that fails or disappears after Start
    // clears it and sets every notification event once, so that a waiting consumer looks.
    virtual HRESULT GetStatus(DWORD* pdwStatus) = 0;
    // Capture position (bytes written so far, modulo the buffer size) and the position up to which
    // data is safe to read.
    virtual HRESULT GetCurrentPosition(DWORD* pdwCapturePosition, DWORD* pdwReadPosition) = 0;
};

class IDirectSoundCapture : public IUnknown {
public:
    virtual HRESULT GetCaps(DSCCAPS* pDSCCaps) = 0;
    virtual HRESULT CreateCaptureBuffer(const DSCBUFFERDESC* pcDSCBufferDesc,
                                        IDirectSoundCaptureBuffer** ppDSCBuffer,
                                        IUnknown* pUnkOuter) = 0;
};

struct GUID;
using LPCGUID = const GUID*;

// Opens the capture device (pcGuidDevice must be null): the installed test source, else the
// source SelectCaptureSource chose (CaptureSources.h), or the default, from the sound server
// (libpulse), else from ALSA; DSERR_NODRIVER when none answers, and GetCaptureCreateFailure says why.
HRESULT DirectSoundCaptureCreate(LPCGUID pcGuidDevice, IDirectSoundCapture** ppDSC,
                                 IUnknown* pUnkOuter);

// What a buffer took in and lost since it last started. Each count only grows while it captures.
struct CaptureCounters {
    // How much of the latest capture the buffer keeps for the consumer (whole laps of the
    // buffer): a region more than this behind the capture position has been written over.
    std::uint64_t nStoreBytes = 0;
    std::uint64_t nCapturedBytes = 0;   // written into the buffer, in capture order
    std::uint64_t nOverrunFrames = 0;   // dropped: their place was locked by the consumer
    std::uint64_t nLostFrames = 0;      // lost before the buffer: device xruns, ended stalls
    std::uint64_t nStalledFrames = 0;   // a stall going on now (nothing delivered for > 0.5 s;
                                        // > 2 s before the first frames)
    // An ended stall not yet in nLostFrames: how much of it is lost so far, and where it began
    // (captured bytes; kCaptureNoLoss when there is none).
    std::uint64_t nUnsettledFrames = 0;
    std::uint64_t nUnsettledAtBytes = kCaptureNoLoss;
    // Where, in captured bytes, the first overrun and the first loss since the last
    // TakeCaptureLosses happened; kCaptureNoLoss when none did (and from GetCaptureCounters).
    std::uint64_t nOverrunAtBytes = kCaptureNoLoss;
    std::uint64_t nLostAtBytes = kCaptureNoLoss;
    static constexpr std::uint64_t kCaptureNoLoss = ~std::uint64_t{0};
};
// Any thread.
HRESULT GetCaptureCounters(IDirectSoundCaptureBuffer* pBuffer, CaptureCounters* pCounters);
// The consumer's thread: the counters with the loss positions, which it takes.
HRESULT TakeCaptureLosses(IDirectSoundCaptureBuffer* pBuffer, CaptureCounters* pCounters);

// While held, the device goes on capturing but what it delivers is dropped, uncounted: the
// buffer's content, position and events wait, and what comes after the release follows on at once.
// The consumer's thread.
HRESULT HoldCaptureBuffer(IDirectSoundCaptureBuffer* pBuffer, bool bHold);

// What LockCaptureSegment found.
enum class CaptureSegment {
    Locked,        // whole, and locked for the consumer
    NotYet,        // not all captured yet
    WrittenOver,   // the device has written over part of it
};
// The consumer's thread. Segment nSegment of the take: bytes [n × S, (n + 1) × S) of what the
// buffer captured since it started, S = nSegmentBytes, a whole number of frames that tiles the
// buffer. Which lap holds it, and whether it is whole, is decided inside the buffer from one count:
// Locked: *ppvAudio points at it, whole, and the device writes nothing into it until
// UnlockCaptureSegment. WrittenOver: *pnOldestWhole is the oldest segment still whole. A
// DSERR_* result (bad arguments, a lock already held) locks nothing.
HRESULT LockCaptureSegment(IDirectSoundCaptureBuffer* pBuffer, std::uint64_t nSegment,
                           DWORD nSegmentBytes, const void** ppvAudio, CaptureSegment* pFound,
                           std::uint64_t* pnOldestWhole);
HRESULT UnlockCaptureSegment(IDirectSoundCaptureBuffer* pBuffer);
// The consumer's thread. What is captured of segment nSegment, as LockCaptureSegment locks a whole
// one: after EndCaptureBuffer, the take's last part behind its last whole segment. Locked:
// *ppvAudio holds *pnBytes of it (whole frames), locked until UnlockCaptureSegment; NotYet: none
// of it is captured; WrittenOver: the device has written over some of it.
HRESULT LockCaptureSegmentPart(IDirectSoundCaptureBuffer* pBuffer, std::uint64_t nSegment,
                               DWORD nSegmentBytes, const void** ppvAudio, DWORD* pnBytes,
                               CaptureSegment* pFound);
// The consumer's thread: the take ends now. Returns once the device no longer delivers; what it
// captured before stays for the consumer, the losses stand as they were at the call (a silence
// going on included), a failure of the device from then on is none of the take's, and the buffer
// reports capturing until Stop.
HRESULT EndCaptureBuffer(IDirectSoundCaptureBuffer* pBuffer);
