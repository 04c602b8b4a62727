// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/audio/CaptureBackends.h"

#include "platform/kernel/Library.h"
#include "platform/kernel/Translate.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <utility>

namespace {

// Opens and lists capture devices through two run-time modules, one for a sound server and one for
// ALSA, and keeps a sentence that tells the user why the latest attempt failed. Opening reads the
// selected source and tries the server first unless ALSA alone is asked for; it goes on to ALSA
// only when the server's module is present and has not rejected the source's name. Listing prefers
// the server in the same way, and checking a name builds on listing. The selected source and the
// failure sentence are shared by the whole process under one mutex.
constexpr const char kPulseModule[] = "libtapvox_pulse.so";
constexpr const char kAlsaModule[] = "libtapvox_alsa.so";

// The two pointers may be called only when loaded is true; otherwise either can be null.
struct Backend {
    const char* file;
    bool server;   // a sound server's, which names sources of its own
    OpenCaptureProc open = nullptr;
    ListCaptureProc list = nullptr;
    bool loaded = false;   // the module and both entry points
};

// Loads a backend's module, once, and keeps it for the life of the process: its library (libpulse,
// say) may keep threads and handlers of its own.
Backend LoadBackend(const char* file, bool server)
{
    Backend backend{file, server};
    const HMODULE module = LoadLibraryA(file);
    backend.open = reinterpret_cast<OpenCaptureProc>(GetProcAddress(module, kOpenCaptureEntry));
    backend.list = reinterpret_cast<ListCaptureProc>(GetProcAddress(module, kListCaptureEntry));
    backend.loaded = backend.open != nullptr && backend.list != nullptr;
    return backend;
}

// The static is initialised once, even when threads race to it, and its outcome stays: a module
// that failed to load is not tried again in this process.
const Backend& Pulse()
{
    static const Backend backend = LoadBackend(kPulseModule, true);
    return backend;
}

// Loaded at the first call, so an open that the server satisfies never maps the ALSA module.
const Backend& Alsa()
{
    static const Backend backend = LoadBackend(kAlsaModule, false);
    return backend;
}

std::mutex g_mutex;
std::string g_source;    // guarded by g_mutex
std::string g_failure;   // guarded by g_mutex

// What one backend found, as part of a sentence.
std::string Finding(const Backend& backend, CaptureOpenFailure failure, const std::string& source)
{
    // Tested before failure, because Open leaves failure at None for an unloaded module and the
    // text below would then blame a device.
    if (!backend.loaded)
        return FormatText(Tr("CaptureBackends", "the install lacks the capture module %1"),
                          {DescribeLibrarySearch(backend.file)});
    switch (failure) {
    case CaptureOpenFailure::NoServer:
        return Tr("CaptureBackends", "no PulseAudio or PipeWire server is reachable");
    case CaptureOpenFailure::NoSuchSource:
        return FormatText(backend.server
                              ? Tr("CaptureBackends", "the sound server has no capture source \"%1\"")
                              : Tr("CaptureBackends", "ALSA cannot open the capture device \"%1\""),
                          {source});
    case CaptureOpenFailure::NoDevice:
    case CaptureOpenFailure::None:
        break;
    }
    return source.empty()
               ? Tr("CaptureBackends", "ALSA has no capture device")
               : FormatText(Tr("CaptureBackends", "ALSA cannot open the capture device \"%1\""),
                            {source});
}

// advice: what would mend it, as a sentence of its own. A translation begins each finding with a
// letter that has an upper case of one byte, as the first is capitalised here.
std::string Sentence(const std::string& first, const std::string& second, const std::string& advice)
{
    // With two findings the untranslated result reads, for example, "No PulseAudio or PipeWire
    // server is reachable, and ALSA has no capture device." followed by the advice.
    std::string text =
        second.empty()
            ? FormatText(Tr("CaptureBackends", "%1. %2"), {first, advice})
            : FormatText(Tr("CaptureBackends", "%1, and %2. %3"), {first, second, advice});
    // toupper is defined only for unsigned char values and EOF; a plain char holding a byte above
    // 127 may be negative, hence the cast.
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// The first match wins: a missing module comes before everything else, since no choice of source
// mends it. serverReached changes the text only when a source is named.
std::string Advice(bool moduleMissing, bool serverReached, const std::string& source)
{
    if (moduleMissing)
        return Tr("CaptureBackends", "Reinstall the program.");
    if (!source.empty())
        return serverReached ? Tr("CaptureBackends", "Choose a source the sound server has.")
                             : Tr("CaptureBackends",
                                  "Start the desktop's sound server (pipewire-pulse or "
                                  "pulseaudio), or choose a PCM that ALSA has.");
    return Tr("CaptureBackends", "Start the desktop's sound server (pipewire-pulse or pulseaudio) "
                                 "or connect a capture device.");
}

struct Attempt {
    std::unique_ptr<CaptureDevice> device;
    CaptureOpenFailure failure = CaptureOpenFailure::None;
};

// An unloaded backend yields no device and failure None, so a caller must look at loaded before it
// reads anything into failure.
Attempt Open(const Backend& backend, const std::string& source)
{
    Attempt attempt;
    if (!backend.loaded)
        return attempt;
    // The entry point hands over ownership of a raw pointer, which reset takes. An empty name is
    // passed as null, which asks for the default device.
    attempt.device.reset(backend.open(source.empty() ? nullptr : source.c_str(), &attempt.failure));
    return attempt;
}

}   // namespace

std::unique_ptr<CaptureDevice> OpenCaptureBackend(CaptureBackend which)
{
    // Copied once, so that both attempts and their messages concern the same source even if
    // another thread selects a new one meanwhile.
    const std::string source = SelectedCaptureSource();
    std::string pulseFinding;
    bool moduleMissing = false;
    if (which != CaptureBackend::Alsa) {
        Attempt pulse = Open(Pulse(), source);
        if (pulse.device != nullptr) {
            SetCaptureCreateFailure({});
            // The move is required: a member of a local is not moved from implicitly, and a
            // unique_ptr cannot be copied.
            return std::move(pulse.device);
        }
        pulseFinding = Finding(Pulse(), pulse.failure, source);
        moduleMissing = !Pulse().loaded;
        // A source the server does not have is not ALSA's to open instead; nor is a server's
        // whose module the install lacks, since ALSA would record it by other means, if at all.
        const bool reached = pulse.failure == CaptureOpenFailure::NoSuchSource;
        if (which == CaptureBackend::Pulse || reached || moduleMissing) {
            SetCaptureCreateFailure(
                Sentence(pulseFinding, {}, Advice(moduleMissing, reached, source)));
            return nullptr;
        }
    }
    Attempt alsa = Open(Alsa(), source);
    if (alsa.device != nullptr) {
        SetCaptureCreateFailure({});
        return std::move(alsa.device);
    }
    const std::string alsaFinding = Finding(Alsa(), alsa.failure, source);
    moduleMissing = moduleMissing || !Alsa().loaded;
    const std::string advice = Advice(moduleMissing, false, source);
    // pulseFinding is empty only when ALSA alone was asked for; otherwise the sentence names both
    // failures, the server's first.
    SetCaptureCreateFailure(pulseFinding.empty() ? Sentence(alsaFinding, {}, advice)
                                                 : Sentence(pulseFinding, alsaFinding, advice));
    return nullptr;
}

// Opening, listing and checking all write here, so the text belongs to whichever ran last; success
// clears it.
void SetCaptureCreateFailure(std::string text)
{
    const std::lock_guard lock(g_mutex);
    g_failure = std::move(text);
}

std::string GetCaptureCreateFailure()
{
    const std::lock_guard lock(g_mutex);
    return g_failure;
}

void SelectCaptureSource(const std::string& name)
{
    const std::lock_guard lock(g_mutex);
    g_source = name;
}

// Returns a copy, as a reference would be read after the lock is gone.
std::string SelectedCaptureSource()
{
    const std::lock_guard lock(g_mutex);
    return g_source;
}

// Tries the server, then ALSA, and names in system the one that answered. A missing server module
// ends the search before ALSA is asked, as it does when opening.
CaptureSourceList ListCaptureSources()
{
    CaptureSourceList list;
    if (!Pulse().loaded) {
        SetCaptureCreateFailure(Sentence(Finding(Pulse(), CaptureOpenFailure::None, {}), {},
                                         Advice(true, false, {})));
        return list;
    }
    if (Pulse().list(&list.sources)) {
        list.system = CaptureSystem::Server;
        // The list is good here, yet the failure text may still be set: it then reports that the
        // ALSA module is missing. Reading loaded also loads that module if nothing has before.
        SetCaptureCreateFailure(Alsa().loaded ? std::string()
                                              : Sentence(Finding(Alsa(), CaptureOpenFailure::None,
                                                                 {}),
                                                         {}, Advice(true, false, {})));
    } else if (list.sources.clear(), Alsa().loaded && Alsa().list(&list.sources)) {
        list.system = CaptureSystem::Alsa;
        SetCaptureCreateFailure({});
    } else {
        // A failed call may have left entries behind, and a list without a system must be empty.
        list.sources.clear();
        SetCaptureCreateFailure(Sentence(Finding(Pulse(), CaptureOpenFailure::NoServer, {}),
                                         Finding(Alsa(), CaptureOpenFailure::NoDevice, {}),
                                         Advice(!Alsa().loaded, false, {})));
    }
    return list;
}

// Lists afresh on each call, and so replaces the failure text too. An empty name is never tried on
// ALSA; it is found only if a listed source has it.
CaptureSourceCheck CheckCaptureSource(const std::string& name)
{
    const CaptureSourceList list = ListCaptureSources();
    if (list.system == CaptureSystem::None)
        return CaptureSourceCheck::NoSystem;
    if (std::any_of(list.sources.begin(), list.sources.end(),
                    [&](const CaptureSource& source) { return source.name == name; }))
        return CaptureSourceCheck::Found;
    // ALSA opens many a PCM it does not list ("hw:1,0", "plughw:1").
    if (list.system == CaptureSystem::Alsa && !name.empty() && Open(Alsa(), name).device != nullptr)
        return CaptureSourceCheck::Found;
    return CaptureSourceCheck::Unknown;
}
