// Records from the default capture device through the encoder object for a given time, without a
// window, and prints the process's CPU time. bench/capture/run.sh sets it beside other recorders.
//
// Usage: tapvox_capture_bench OUTPUT.mp3 [seconds=20]
#include "pipeline/LameEncoder.h"
#include "pipeline/RecorderStatus.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

class BenchStatus final : public CRecorderStatus {
public:
    void UpdateInfo() override {}
    void OnRecordingFault() override { m_faulted.store(true); }
    std::atomic<bool> m_faulted{false};   // written by the capture thread, read by main
};

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.mp3 [seconds=20]\n", argv[0]);
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 20.0;
    BenchStatus status;
    g_pRecorderDlg = &status;
    CLameEncoder encoder;
    if (!encoder.Start(argv[1]))
        return 1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until && !status.m_faulted.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    encoder.Stop();
    g_pRecorderDlg = nullptr;
    const unsigned blocks = status.m_nBlocks.load();
    std::printf("blocks %u (%.2f s of audio), MP3 bytes %llu, process CPU %.3f s\n", blocks,
                blocks * 1152.0 / 44100.0,
                static_cast<unsigned long long>(status.m_nBytes.load()), ProcessCpuSeconds());
    return status.m_faulted.load() ? 1 : 0;
}
