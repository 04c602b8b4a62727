// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/audio/AlsaCapture.h"

#include "platform/audio/XrunLoss.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr const char* kDevice = "default";
constexpr snd_pcm_uframes_t kPeriodsPerBuffer = 4;
constexpr int kPollForever = -1;

std::int64_t SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// libasound reports to stderr by default; this layer reports failures as results instead.
void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

// The PCM is read on a thread of its own, woken by the PCM's poll descriptors and, to stop, by an
// eventfd. Only that thread touches the PCM while it runs. It reads at most one PCM buffer per
// wake-up and no more than the ring can take without writing over audio the consumer has not
// taken (what it leaves waits in the PCM), so that a device without timing, which always has
// frames ready, neither hides the stop nor floods the ring.
class AlsaCapture final : public CaptureDevice {
public:
    explicit AlsaCapture(snd_pcm_t* pcm) : m_pcm(pcm) {}
    ~AlsaCapture() override
    {
        Stop();
        snd_pcm_close(m_pcm);
    }
    AlsaCapture(const AlsaCapture&) = delete;
    AlsaCapture& operator=(const AlsaCapture&) = delete;

    bool Probe();

    DWORD Formats() const override { return m_formats; }
    DWORD Channels() const override
    {
        return (m_formats & DSCCAPS_FORMAT_STEREO16) != 0 ? 2 : 1;
    }
    HRESULT CheckFormat(const WAVEFORMATEX& format) override;
    HRESULT Start(const WAVEFORMATEX& format, CaptureTarget& ring, DWORD fragmentBytes) override;
    void Stop() override;

private:
    bool Configure(const WAVEFORMATEX& format, snd_pcm_uframes_t periodFrames);
    void Run(CaptureTarget& ring);
    // Reads what is available, up to one PCM buffer; false once the device has failed.
    bool ReadAvailable(CaptureTarget& ring);
    // The ring's room for frames, at most one period.
    snd_pcm_uframes_t RoomFrames(const CaptureTarget& ring) const;

    snd_pcm_t* const m_pcm;
    DWORD m_formats = 0;
    // Set up by Start before the thread runs; then the thread's alone until Stop joins it.
    std::vector<std::int16_t> m_period;
    snd_pcm_uframes_t m_periodFrames = 0;
    DWORD m_frameBytes = 0;
    DWORD m_rate = 0;
    // What an xrun loses: everything since the last read, within the take's frames.
    XrunLoss m_xrun;
    std::vector<pollfd> m_fds;   // the PCM's descriptors, then the stop eventfd
    int m_stopFd = -1;
    std::thread m_thread;
};

bool AlsaCapture::Probe()
{
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    if (snd_pcm_hw_params_any(m_pcm, params) < 0)
        return false;
    if (snd_pcm_hw_params_test_format(m_pcm, params, SND_PCM_FORMAT_S16_LE) < 0)
        return false;
    if (snd_pcm_hw_params_test_channels(m_pcm, params, 1) == 0)
        m_formats |= DSCCAPS_FORMAT_MONO16;
    if (snd_pcm_hw_params_test_channels(m_pcm, params, 2) == 0)
        m_formats |= DSCCAPS_FORMAT_STEREO16;
    return true;
}

HRESULT AlsaCapture::CheckFormat(const WAVEFORMATEX& format)
{
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    if (snd_pcm_hw_params_any(m_pcm, params) < 0 ||
        snd_pcm_hw_params_set_rate_resample(m_pcm, params, 1) < 0 ||
        snd_pcm_hw_params_set_format(m_pcm, params, SND_PCM_FORMAT_S16_LE) < 0 ||
        snd_pcm_hw_params_set_channels(m_pcm, params, format.nChannels) < 0 ||
        snd_pcm_hw_params_test_rate(m_pcm, params, format.nSamplesPerSec, 0) < 0)
        return DSERR_BADFORMAT;
    return DS_OK;
}

bool AlsaCapture::Configure(const WAVEFORMATEX& format, snd_pcm_uframes_t periodFrames)
{
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_uframes_t bufferFrames = periodFrames * kPeriodsPerBuffer;
    int dir = 0;
    if (snd_pcm_hw_params_any(m_pcm, hw) < 0 ||
        snd_pcm_hw_params_set_rate_resample(m_pcm, hw, 1) < 0 ||
        snd_pcm_hw_params_set_access(m_pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(m_pcm, hw, SND_PCM_FORMAT_S16_LE) < 0 ||
        snd_pcm_hw_params_set_channels(m_pcm, hw, format.nChannels) < 0 ||
        snd_pcm_hw_params_set_rate(m_pcm, hw, format.nSamplesPerSec, 0) < 0 ||
        snd_pcm_hw_params_set_period_size_near(m_pcm, hw, &periodFrames, &dir) < 0 ||
        snd_pcm_hw_params_set_buffer_size_near(m_pcm, hw, &bufferFrames) < 0 ||
        snd_pcm_hw_params(m_pcm, hw) < 0)
        return false;
    snd_pcm_hw_params_get_period_size(hw, &periodFrames, &dir);

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if (snd_pcm_sw_params_current(m_pcm, sw) < 0 ||
        snd_pcm_sw_params_set_avail_min(m_pcm, sw, periodFrames) < 0 ||
        snd_pcm_sw_params_set_start_threshold(m_pcm, sw, 1) < 0 ||
        snd_pcm_sw_params(m_pcm, sw) < 0)
        return false;
    m_periodFrames = periodFrames;
    m_frameBytes = format.nBlockAlign;
    m_rate = format.nSamplesPerSec;
    m_period.assign(periodFrames * format.nChannels, 0);
    return true;
}

HRESULT AlsaCapture::Start(const WAVEFORMATEX& format, CaptureTarget& ring, DWORD fragmentBytes)
{
    Stop();
    const DWORD deliveryBytes = DeliveryBytes(fragmentBytes, format.nAvgBytesPerSec);
    if (!Configure(format, std::max<snd_pcm_uframes_t>(deliveryBytes / format.nBlockAlign, 1)))
        return DSERR_BADFORMAT;
    const int count = snd_pcm_poll_descriptors_count(m_pcm);
    if (count <= 0)
        return DSERR_GENERIC;
    m_fds.assign(static_cast<size_t>(count) + 1, pollfd{});
    if (snd_pcm_poll_descriptors(m_pcm, m_fds.data(), static_cast<unsigned>(count)) != count)
        return DSERR_GENERIC;
    m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_stopFd < 0)
        return DSERR_GENERIC;
    m_fds.back() = pollfd{m_stopFd, POLLIN, 0};
    if (snd_pcm_nonblock(m_pcm, 1) < 0 || snd_pcm_prepare(m_pcm) < 0 || snd_pcm_start(m_pcm) < 0) {
        close(m_stopFd);
        m_stopFd = -1;
        return DSERR_NODRIVER;
    }
    m_xrun.Start(SteadyNanoseconds(), m_rate);
    try {
        m_thread = std::thread([this, &ring] { Run(ring); });
    } catch (const std::system_error&) {
        snd_pcm_drop(m_pcm);
        close(m_stopFd);
        m_stopFd = -1;
        return DSERR_GENERIC;
    }
    return DS_OK;
}

void AlsaCapture::Stop()
{
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_stopFd, &one, sizeof one);
        m_thread.join();
    }
    if (m_stopFd >= 0) {
        close(m_stopFd);
        m_stopFd = -1;
        snd_pcm_drop(m_pcm);
    }
}

snd_pcm_uframes_t AlsaCapture::RoomFrames(const CaptureTarget& ring) const
{
    return std::min<snd_pcm_uframes_t>(ring.WritableBytes() / m_frameBytes, m_periodFrames);
}

void AlsaCapture::Run(CaptureTarget& ring)
{
    const auto pcmFds = static_cast<unsigned>(m_fds.size() - 1);
    // While the ring is full the PCM is not asked: a period later the consumer has made room.
    const int fullWaitMs = static_cast<int>(std::max<std::uint64_t>(
        std::uint64_t{m_periodFrames} * 1000 / std::max<DWORD>(m_rate, 1), 1));
    for (;;) {
        const bool full = RoomFrames(ring) == 0;
        pollfd* fds = full ? &m_fds.back() : m_fds.data();
        const auto count = static_cast<nfds_t>(full ? 1 : m_fds.size());
        if (poll(fds, count, full ? fullWaitMs : kPollForever) < 0) {
            if (errno == EINTR)
                continue;
            ring.Fail();
            return;
        }
        if (m_fds.back().revents != 0)
            return;
        if (full)
            continue;
        unsigned short events = 0;
        if (snd_pcm_poll_descriptors_revents(m_pcm, m_fds.data(), pcmFds, &events) < 0) {
            ring.Fail();
            return;
        }
        if (events == 0)
            continue;
        // An overrun shows as POLLERR too: reading reports and recovers it. Only a device that
        // is running again afterwards goes on.
        const bool error = (events & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        if (!ReadAvailable(ring) || (error && snd_pcm_state(m_pcm) != SND_PCM_STATE_RUNNING)) {
            ring.Fail();
            return;
        }
    }
}

bool AlsaCapture::ReadAvailable(CaptureTarget& ring)
{
    for (snd_pcm_uframes_t left = m_periodFrames * kPeriodsPerBuffer; left > 0;) {
        const snd_pcm_uframes_t room = std::min(RoomFrames(ring), left);
        if (room == 0)
            return true;
        const snd_pcm_sframes_t got = snd_pcm_readi(m_pcm, m_period.data(), room);
        if (got == -EAGAIN)
            return true;
        if (got == -EPIPE || got == -ESTRPIPE || got == -EINTR) {
            if (got != -EINTR)
                ring.AddLostFrames(m_xrun.Xrun(SteadyNanoseconds()));
            if (snd_pcm_recover(m_pcm, static_cast<int>(got), 1) < 0 || snd_pcm_start(m_pcm) < 0)
                return false;
            continue;
        }
        if (got < 0)
            return false;
        m_xrun.Read(static_cast<std::uint64_t>(got), SteadyNanoseconds());
        ring.Write(m_period.data(), static_cast<DWORD>(got) * m_frameBytes);
        left -= std::min(left, static_cast<snd_pcm_uframes_t>(got));
    }
    return true;
}

void QuietAlsaErrors()
{
    static const bool quiet = [] {
        snd_lib_error_set_handler(&QuietAlsaError);
        return true;
    }();
    (void)quiet;
}

// Whether a PCM records something: it opens for capture (or is busy doing so elsewhere) and takes
// 16-bit samples. A null PCM opens too, but makes its silence up.
bool Captures(const char* name)
{
    snd_pcm_t* pcm = nullptr;
    const int opened = snd_pcm_open(&pcm, name, SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (opened == -EBUSY)
        return true;
    if (opened < 0)
        return false;
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    const bool captures = snd_pcm_type(pcm) != SND_PCM_TYPE_NULL &&
                          snd_pcm_hw_params_any(pcm, params) >= 0 &&
                          snd_pcm_hw_params_test_format(pcm, params, SND_PCM_FORMAT_S16_LE) == 0;
    snd_pcm_close(pcm);
    return captures;
}

}   // namespace

std::unique_ptr<CaptureDevice> OpenAlsaCapture(const char* source, CaptureOpenFailure* failure)
{
    QuietAlsaErrors();
    *failure = source != nullptr ? CaptureOpenFailure::NoSuchSource : CaptureOpenFailure::NoDevice;
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, source != nullptr ? source : kDevice, SND_PCM_STREAM_CAPTURE, 0) < 0)
        return nullptr;
    auto capture = std::make_unique<AlsaCapture>(pcm);
    if (!capture->Probe())
        return nullptr;
    *failure = CaptureOpenFailure::None;
    return capture;
}

bool ListAlsaSources(std::vector<CaptureSource>* sources)
{
    QuietAlsaErrors();
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr)
        return false;
    // Each hint's fields are allocated for the caller.
    const auto take = [](char* field) {
        std::string text = field != nullptr ? field : "";
        free(field);
        return text;
    };
    for (void** hint = hints; *hint != nullptr; ++hint) {
        const std::string name = take(snd_device_name_get_hint(*hint, "NAME"));
        std::string description = take(snd_device_name_get_hint(*hint, "DESC"));
        const std::string direction = take(snd_device_name_get_hint(*hint, "IOID"));
        // No direction means both.
        if (name.empty() || (!direction.empty() && direction != "Input") || !Captures(name.c_str()))
            continue;
        std::replace(description.begin(), description.end(), '\n', ' ');
        CaptureSource source;
        source.name = name;
        source.description = description;
        source.bDefault = name == kDevice;
        sources->push_back(std::move(source));
    }
    snd_device_name_free_hint(hints);
    // The configuration may give the default no hint of its own.
    if (std::none_of(sources->begin(), sources->end(),
                     [](const CaptureSource& source) { return source.bDefault; }) &&
        Captures(kDevice))
        sources->insert(sources->begin(), CaptureSource{kDevice, "ALSA's default capture device",
                                                        false, true});
    return !sources->empty();
}

TAPVOX_CAPTURE_ENTRY CaptureDevice* TapvoxOpenCapture(const char* source, CaptureOpenFailure* failure)
{
    return OpenAlsaCapture(source, failure).release();
}

TAPVOX_CAPTURE_ENTRY bool TapvoxListCapture(std::vector<CaptureSource>* sources)
{
    return ListAlsaSources(sources);
}
