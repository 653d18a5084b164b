// The largest stream the program sends to a VKM58 (8 channels, 500000 values a second in all,
// 20-bit words) through vkm58api into a real vkmd running in real time: it must keep up with no
// underflow. Reports the CPU share of vkmd and of this client while streaming.
//
// vkmd is the one built with this tree (VKMD_BINARY names another).

#include "bench/support/ProcessCost.h"
#include "platform/vkm58api/vkm58api.h"
#include "tests/support/VkmdChild.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ownCpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
           + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Sends every word of a block, retrying while the FIFO is full, as the stream worker does.
bool sendBlock(TVKM58 *rec, const std::vector<uint32_t> &words)
{
    size_t sent = 0;
    while (sent < words.size()) {
        const int st = VKM58_Send(rec, words.data() + sent, uint32_t(words.size() - sent), 300);
        if (st < 0)
            return false;
        sent += size_t(st);
    }
    return true;
}

// Argument 1: vkmd also records the output (9 float channels at the DAC rate) into a temporary
// directory that is removed afterwards.
void BM_Vkm58Stream8Channels500k(benchmark::State &state)
{
    const bool record = state.range(0) != 0;
    std::string captureDir;
    if (record) {
        char tmpl[] = "/tmp/bench-vkm58-XXXXXX";
        if (!mkdtemp(tmpl)) {
            state.SkipWithError("no temporary directory");
            return;
        }
        captureDir = tmpl;
    }
    struct RemoveDir
    {
        std::string dir;
        ~RemoveDir()
        {
            std::error_code ec;
            if (!dir.empty())
                std::filesystem::remove_all(dir, ec);
        }
    } cleanup{captureDir};
    VkmdChild vkmd;
    std::string error;
    std::vector<std::string> args{"--log-level", "warning"};
    if (!captureDir.empty())
        args.insert(args.end(), {"--capture-dir", captureDir});
    if (!vkmd.start(std::string(), args, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    TVKM58 rec;
    VKM58_Init(&rec);
    if (VKM58_Open(&rec, 0x7F000001u, vkmd.port(), "N16S0001", 1) != 0) {
        state.SkipWithError("cannot open the VKM58 in slot 1");
        return;
    }
    double rate = 0.0;
    VKM58_FillOutFreq(&rec.cfg, 500000.0 / 8, &rate);
    for (int ch = 0; ch < 8; ++ch)
        rec.cfg.ch[ch].enabled = 1;
    rec.cfg.mode = VKM58_MODE_STREAM;
    rec.cfg.dataFormat = VKM58_DATA_FORMAT_20;
    if (VKM58_Configure(&rec) != 0) {
        state.SkipWithError("configure failed");
        return;
    }
    // Blocks of 100 ms: eight sines of different frequencies.
    const int points = int(rate / 10);
    std::vector<double> dac(size_t(points) * 8);
    for (int i = 0; i < points; ++i) {
        for (int ch = 0; ch < 8; ++ch)
            dac[size_t(i * 8 + ch)] = 5.0 * std::sin(6.283185307 * (ch + 1) * 10.0 * i / points);
    }
    std::vector<uint32_t> words(dac.size());
    int nDac = int(dac.size());
    int nDout = 0;
    int nWords = int(words.size());
    VKM58_PrepareData(&rec, dac.data(), &nDac, nullptr, &nDout, VKM58_PREPARE_VOLTS, words.data(),
                      &nWords);
    // Preload about half a second, then start.
    for (int i = 0; i < 5; ++i)
        sendBlock(&rec, words);
    VKM58_StreamStartRequest(&rec, 0);
    if (VKM58_StreamStartWaitDone(&rec, 2000) != 0) {
        state.SkipWithError("stream did not start");
        return;
    }
    const Clock::time_point start = Clock::now();
    const ProcessCost server0 = ProcessCost::sample(vkmd.pid());
    const double ownCpu0 = ownCpuSeconds();
    for (auto _ : state) {
        // One second of output per iteration.
        const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
        while (Clock::now() < until) {
            if (!sendBlock(&rec, words)) {
                state.SkipWithError("send failed");
                return;
            }
        }
    }
    const double wall = seconds(Clock::now() - start);
    const double serverCpu = (ProcessCost::sample(vkmd.pid()).cpuNs - server0.cpuNs) * 1e-9;
    const double ownCpu = ownCpuSeconds() - ownCpu0;
    TVKM58_STATUS st{};
    VKM58_GetStatus(&rec, &st);
    VKM58_Stop(&rec, 0);
    VKM58_Close(&rec);
    state.counters["dac_rate_hz"] = rate;
    state.counters["values_per_s"] = rate * 8;
    state.counters["underflows"] = st.underflows;
    state.counters["vkmd_cpu_pct"] = 100.0 * serverCpu / wall;
    state.counters["client_cpu_pct"] = 100.0 * ownCpu / wall;
    state.counters["fifo_fill_words"] = st.fifoFill;
    if (st.underflows > 0)
        state.SkipWithError("vkmd did not keep up: the FIFO ran empty");
}

} // namespace

BENCHMARK(BM_Vkm58Stream8Channels500k)
    ->ArgName("recording")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
