// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/audio/PulseCapture.h"

#include "platform/audio/FragmentWriter.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr const char* kName = "Tapvox";

#ifndef TAPVOX_APP_ID
#error "TAPVOX_APP_ID must give the desktop entry's id"
#endif

// What the desktop's sound settings show of the client (its desktop entry and icon) and of the
// stream (what it records for). The caller frees the list.
pa_proplist* ClientProperties()
{
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, kName);
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, TAPVOX_APP_ID);
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, TAPVOX_APP_ID);
    return props;
}

pa_proplist* StreamProperties()
{
    pa_proplist* props = ClientProperties();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
    return props;
}

// libpulse on its own threaded main loop. The loop's thread is the device thread: its read
// callback copies what the server delivers into the ring. Every pa_* object and the ring binding
// are guarded by the main loop's lock, which the callbacks hold while they run.
class PulseCapture final : public CaptureDevice {
public:
    PulseCapture() = default;
    ~PulseCapture() override;
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    bool Connect();
    // Runs an introspection query (the main loop's lock held) until it completes.
    bool Complete(pa_operation* operation);
    bool HasSource(const char* name);
    bool List(std::vector<CaptureSource>* sources);
    void SetSource(const char* name) { m_source = name != nullptr ? name : ""; }

    DWORD Formats() const override { return DSCCAPS_FORMAT_MONO16 | DSCCAPS_FORMAT_STEREO16; }
    DWORD Channels() const override { return 2; }
    HRESULT CheckFormat(const WAVEFORMATEX& format) override;
    HRESULT Start(const WAVEFORMATEX& format, CaptureTarget& ring, DWORD fragmentBytes) override;
    void Stop() override;

private:
    static void OnContextState(pa_context* context, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnRead(pa_stream* stream, size_t bytes, void* self);
    static void OnRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                        void* self);
    // Copies what the stream holds into the ring while the ring has room for it; what it cannot
    // take waits in the stream, and the copy is tried again shortly, not only when the server
    // sends more.
    void Deliver(pa_stream* stream, size_t readable);
    void DisconnectStream();

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    std::string m_source;   // empty: the server's default
    CaptureTarget* m_ring = nullptr;
    // What the read callback lets pile up before it copies into the ring; set by Start.
    size_t m_holdBytes = 0;
    // The retry of a delivery the ring had no room for: made by Start, armed by Deliver.
    pa_time_event* m_retry = nullptr;
    FragmentWriter m_fragments;
    // Set while a backlog past the ring's store is being cut: the oldest queued audio goes until
    // the ring can take all that is left.
    bool m_catchingUp = false;
};

pa_sample_spec SampleSpec(const WAVEFORMATEX& format)
{
    pa_sample_spec sampleSpec{};
    sampleSpec.format = PA_SAMPLE_S16LE;
    sampleSpec.rate = format.nSamplesPerSec;
    sampleSpec.channels = static_cast<std::uint8_t>(format.nChannels);
    return sampleSpec;
}

bool ContextFinal(pa_context_state_t state)
{
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

PulseCapture::~PulseCapture()
{
    if (m_loop == nullptr)
        return;
    pa_threaded_mainloop_lock(m_loop);
    DisconnectStream();
    if (m_context != nullptr) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

bool PulseCapture::Connect()
{
    m_loop = pa_threaded_mainloop_new();
    if (m_loop == nullptr)
        return false;
    pa_proplist* props = ClientProperties();
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), kName, props);
    pa_proplist_free(props);
    if (m_context == nullptr)
        return false;
    pa_context_set_state_callback(m_context, &PulseCapture::OnContextState, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    pa_threaded_mainloop_lock(m_loop);
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        pa_threaded_mainloop_unlock(m_loop);
        return false;
    }
    pa_context_state_t state = pa_context_get_state(m_context);
    while (state != PA_CONTEXT_READY && !ContextFinal(state)) {
        pa_threaded_mainloop_wait(m_loop);
        state = pa_context_get_state(m_context);
    }
    pa_threaded_mainloop_unlock(m_loop);
    return state == PA_CONTEXT_READY;
}

bool PulseCapture::Complete(pa_operation* operation)
{
    if (operation == nullptr)
        return false;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(m_loop);
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

struct SourceQuery {
    pa_threaded_mainloop* loop;
    std::vector<CaptureSource>* sources;   // null: only whether there is one
    bool found = false;
    std::string defaultName;
};

void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto* query = static_cast<SourceQuery*>(userdata);
    if (eol == 0 && info != nullptr) {
        query->found = true;
        if (query->sources != nullptr) {
            CaptureSource source;
            source.name = info->name != nullptr ? info->name : "";
            source.description = info->description != nullptr ? info->description : "";
            source.bMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
            source.bDefault = source.name == query->defaultName;
            query->sources->push_back(std::move(source));
        }
    }
    pa_threaded_mainloop_signal(query->loop, 0);
}

void OnServerInfo(pa_context*, const pa_server_info* info, void* userdata)
{
    auto* query = static_cast<SourceQuery*>(userdata);
    if (info != nullptr && info->default_source_name != nullptr)
        query->defaultName = info->default_source_name;
    pa_threaded_mainloop_signal(query->loop, 0);
}

bool PulseCapture::HasSource(const char* name)
{
    SourceQuery query{m_loop, nullptr, false, {}};
    pa_threaded_mainloop_lock(m_loop);
    Complete(pa_context_get_source_info_by_name(m_context, name, &OnSourceInfo, &query));
    pa_threaded_mainloop_unlock(m_loop);
    return query.found;
}

bool PulseCapture::List(std::vector<CaptureSource>* sources)
{
    SourceQuery query{m_loop, sources, false, {}};
    pa_threaded_mainloop_lock(m_loop);
    const bool listed = Complete(pa_context_get_server_info(m_context, &OnServerInfo, &query)) &&
                        Complete(pa_context_get_source_info_list(m_context, &OnSourceInfo, &query));
    pa_threaded_mainloop_unlock(m_loop);
    return listed;
}

HRESULT PulseCapture::CheckFormat(const WAVEFORMATEX& format)
{
    const pa_sample_spec sampleSpec = SampleSpec(format);
    return pa_sample_spec_valid(&sampleSpec) != 0 ? DS_OK : DSERR_BADFORMAT;
}

HRESULT PulseCapture::Start(const WAVEFORMATEX& format, CaptureTarget& ring, DWORD fragmentBytes)
{
    pa_threaded_mainloop_lock(m_loop);
    DisconnectStream();
    if (pa_context_get_state(m_context) != PA_CONTEXT_READY) {
        pa_threaded_mainloop_unlock(m_loop);
        return DSERR_NODRIVER;
    }
    const pa_sample_spec sampleSpec = SampleSpec(format);
    pa_proplist* props = StreamProperties();
    m_stream = pa_stream_new_with_proplist(m_context, kName, &sampleSpec, nullptr, props);
    pa_proplist_free(props);
    if (m_stream == nullptr) {
        pa_threaded_mainloop_unlock(m_loop);
        return DSERR_GENERIC;
    }
    m_fragments.Reset();
    m_catchingUp = false;
    // The server sends a packet every few milliseconds whatever fragment is asked for. The read
    // callback lets a delivery of several segments pile up before it copies, so the ring, and
    // through it the capture thread, is woken once per delivery; every segment still reaches the
    // consumer on its own, so the meter follows every block.
    m_holdBytes = DeliveryBytes(fragmentBytes, format.nAvgBytesPerSec);
    pa_stream_set_state_callback(m_stream, &PulseCapture::OnStreamState, this);
    pa_stream_set_read_callback(m_stream, &PulseCapture::OnRead, this);
    m_retry = pa_context_rttime_new(m_context, PA_USEC_INVALID, &PulseCapture::OnRetry, this);

    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(m_holdBytes);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
    pa_stream_state_t state = PA_STREAM_FAILED;
    const char* device = m_source.empty() ? nullptr : m_source.c_str();
    if (pa_stream_connect_record(m_stream, device, &attr, flags) == 0) {
        state = pa_stream_get_state(m_stream);
        while (state == PA_STREAM_CREATING || state == PA_STREAM_UNCONNECTED) {
            pa_threaded_mainloop_wait(m_loop);
            state = pa_stream_get_state(m_stream);
        }
    }
    // Bound only once ready, so that a stream that fails to connect does not fail the ring: the
    // caller gets the error instead.
    if (state == PA_STREAM_READY)
        m_ring = &ring;
    else
        DisconnectStream();
    pa_threaded_mainloop_unlock(m_loop);
    return state == PA_STREAM_READY ? DS_OK : DSERR_NODRIVER;
}

void PulseCapture::Stop()
{
    pa_threaded_mainloop_lock(m_loop);
    DisconnectStream();
    pa_threaded_mainloop_unlock(m_loop);
}

void PulseCapture::DisconnectStream()
{
    if (m_stream != nullptr) {
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        if (pa_stream_get_state(m_stream) == PA_STREAM_READY)
            pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_retry != nullptr) {
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_retry);
        m_retry = nullptr;
    }
    m_ring = nullptr;
}

void PulseCapture::OnContextState(pa_context* context, void* self)
{
    auto* capture = static_cast<PulseCapture*>(self);
    if (ContextFinal(pa_context_get_state(context)) && capture->m_ring != nullptr)
        capture->m_ring->Fail();
    pa_threaded_mainloop_signal(capture->m_loop, 0);
}

void PulseCapture::OnStreamState(pa_stream* stream, void* self)
{
    auto* capture = static_cast<PulseCapture*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && capture->m_ring != nullptr)
        capture->m_ring->Fail();
    pa_threaded_mainloop_signal(capture->m_loop, 0);
}

void PulseCapture::OnRead(pa_stream* stream, size_t readable, void* self)
{
    auto* capture = static_cast<PulseCapture*>(self);
    if (readable < capture->m_holdBytes || capture->m_ring == nullptr)
        return;
    capture->Deliver(stream, readable);
}

void PulseCapture::OnRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
{
    auto* capture = static_cast<PulseCapture*>(self);
    if (capture->m_stream == nullptr || capture->m_ring == nullptr)
        return;
    const size_t readable = pa_stream_readable_size(capture->m_stream);
    if (readable != static_cast<size_t>(-1) && readable > 0)
        capture->Deliver(capture->m_stream, readable);
}

void PulseCapture::Deliver(pa_stream* stream, size_t readable)
{
    // A consumer catching up frees the ring a segment at a time: the next try comes soon after,
    // as a server packet may be a delivery away.
    constexpr pa_usec_t kRetryUsec = 5000;
    // What the ring cannot take while the consumer lags stays queued here, up to what the ring
    // holds. A backlog past that (the server's after a freeze) loses its oldest queued audio, in
    // one piece: the queue is cut to what an idle ring takes, and nothing is written until the
    // ring can take all that is queued, so the take splices once and the ring is never written
    // over.
    const size_t queueLimit = m_ring->StoreBytes();
    const size_t cutTo = queueLimit - std::min(queueLimit, 2 * m_holdBytes);
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
        const auto* audio = static_cast<const std::uint8_t*>(data);
        if (readable > queueLimit ||
            (m_catchingUp && readable > cutTo && readable > m_ring->WritableBytes())) {
            m_catchingUp = true;
            m_fragments.Discard(*m_ring, audio, static_cast<DWORD>(bytes));
        } else {
            const size_t room = m_ring->WritableBytes();
            if (bytes > room || (m_catchingUp && readable > room)) {
                if (m_retry != nullptr)
                    pa_context_rttime_restart(m_context, m_retry, pa_rtclock_now() + kRetryUsec);
                return;
            }
            m_catchingUp = false;
            m_fragments.Write(*m_ring, audio, static_cast<DWORD>(bytes));
        }
        pa_stream_drop(stream);
        readable -= std::min(readable, bytes);
    }
}

}   // namespace

std::unique_ptr<CaptureDevice> OpenPulseCapture(const char* source, CaptureOpenFailure* failure)
{
    auto capture = std::make_unique<PulseCapture>();
    if (!capture->Connect()) {
        *failure = CaptureOpenFailure::NoServer;
        return nullptr;
    }
    if (source != nullptr && !capture->HasSource(source)) {
        *failure = CaptureOpenFailure::NoSuchSource;
        return nullptr;
    }
    capture->SetSource(source);
    *failure = CaptureOpenFailure::None;
    return capture;
}

bool ListPulseSources(std::vector<CaptureSource>* sources)
{
    PulseCapture capture;
    return capture.Connect() && capture.List(sources);
}

TAPVOX_CAPTURE_ENTRY CaptureDevice* TapvoxOpenCapture(const char* source, CaptureOpenFailure* failure)
{
    return OpenPulseCapture(source, failure).release();
}

TAPVOX_CAPTURE_ENTRY bool TapvoxListCapture(std::vector<CaptureSource>* sources)
{
    return ListPulseSources(sources);
}
