// SPDX-License-Identifier: GPL-3.0-or-later
// Records from the default capture device through the encoder object for a given time, without a
// window, and prints the process's CPU time and, just before the stop, each thread's CPU time and
// wake-ups and the share of the chunk sink.
// bench/capture/run.sh sets it beside other recorders.
//
// Usage: tapvox_capture_bench OUTPUT.mp3 [seconds=20]
#include "pipeline/LameEncoder.h"
#include "pipeline/RecorderStatus.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <time.h>

namespace {

class BenchStatus final : public CRecorderStatus {
public:
    void UpdateInfo() override {}
    void OnRecordingFault() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_faulted = true;
        }
        m_changed.notify_one();
    }
    // Sleeps until the time is up or the recording has failed; true when it failed.
    bool WaitForFault(std::chrono::duration<double> time)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, time, [this] { return m_faulted; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_faulted = false;   // guarded by m_mutex: written by the capture thread, read by main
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

// CPU time the chunk sink spends (encoding and writing), on the capture thread; precise, unlike
// the tick-based per-thread figures.
std::atomic<std::int64_t> g_sinkNanoseconds{0};   // written by the capture thread, read by main

std::int64_t ThreadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void TimedChunkSink(const std::int16_t* pSamples, std::uint32_t nSamples)
{
    const std::int64_t start = ThreadCpuNanoseconds();
    EncodeChunk(pSamples, nSamples);
    g_sinkNanoseconds.fetch_add(ThreadCpuNanoseconds() - start, std::memory_order_relaxed);
}

// " name cpu/switches" for every thread of this process: CPU seconds from
// /proc/self/task/*/schedstat, voluntary context switches (its wake-ups) from .../status. The main
// thread is the one whose id is the process id.
std::string ThreadCpuSeconds()
{
    std::string line;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return line;
    const std::string self = std::to_string(getpid());
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string dir = std::string("/proc/self/task/") + entry->d_name;
        unsigned long long runNanoseconds = 0;
        if (FILE* file = std::fopen((dir + "/schedstat").c_str(), "r")) {
            if (std::fscanf(file, "%llu", &runNanoseconds) != 1)
                runNanoseconds = 0;
            std::fclose(file);
        }
        std::string name = "main";
        unsigned long switches = 0;
        if (FILE* file = std::fopen((dir + "/status").c_str(), "r")) {
            char row[256];
            while (std::fgets(row, sizeof row, file) != nullptr) {
                char comm[64] = {};
                if (std::sscanf(row, "Name: %63s", comm) == 1 && entry->d_name != self)
                    name = comm;
                if (std::sscanf(row, "voluntary_ctxt_switches: %lu", &switches) == 1)
                    break;
            }
            std::fclose(file);
        }
        char figure[128];
        std::snprintf(figure, sizeof figure, " %s %.3f/%lu,", name.c_str(),
                      static_cast<double>(runNanoseconds) / 1e9, switches);
        line += figure;
    }
    closedir(tasks);
    if (!line.empty())
        line.pop_back();
    return line;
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
    g_pfnChunkSink = TimedChunkSink;
    if (!encoder.Start(argv[1]))
        return 1;
    // One sleep, not a polling loop: the recorder's own wake-ups are what is measured.
    const bool faulted = status.WaitForFault(std::chrono::duration<double>(seconds));
    const std::string threads = ThreadCpuSeconds();
    encoder.Stop();
    encoder.WaitFinished(10000);
    g_pRecorderDlg = nullptr;
    const unsigned blocks = status.m_nBlocks.load();
    std::printf("blocks %u (%.2f s of audio), MP3 bytes %llu, process CPU %.3f s;\n"
                "             before the stop, CPU s/wake-ups:%s; of that the chunk sink %.3f\n",
                blocks, blocks * 1152.0 / 44100.0,
                static_cast<unsigned long long>(status.m_nBytes.load()), ProcessCpuSeconds(),
                threads.c_str(), static_cast<double>(g_sinkNanoseconds.load()) / 1e9);
    return faulted ? 1 : 0;
}
