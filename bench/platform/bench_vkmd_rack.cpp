// One vkmd for a full rack: a crate of 16 simulated VKM58, each streaming at 192 kHz with echo
// pacing from a client process of its own, as 16 programs on one computer would. Reports vkmd's
// CPU per stream for 1, 4, 8 and 16 streams (goal: at most 2 % of one core a stream, growing in
// proportion to the streams), every client's worst command round trip through vkmd while all
// stream, and the underflows (goal: none).
//
// A stream is the heaviest the program sends at 192 kHz: two DAC channels (384000 values a
// second in the one-word format; the program allows at most 500000), echo of channel 0. Each
// client keeps 150 to 300 ms of points ahead of the echo, as the program's stream worker does,
// and asks the module for its digital inputs every 50 ms (a command and its answer through
// vkmd): the worst of those is its round trip.
//
// vkmd is the one built with this tree (VKMD_BINARY names another). Print the machine's
// load beside the figures: other work on the machine inflates round trips, not CPU shares.

#include "bench/support/ProcessCost.h"
#include "platform/vkm58api/vkm58api.h"
#include "tests/support/VkmdChild.h"
#include "tests/support/VkmdConfig.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSlots = 16;
constexpr double kRateHz = 192000.0;
constexpr int kChannels = 2;
constexpr auto kWarmUp = std::chrono::milliseconds(1500);
// Points a client keeps ahead of the echo, in milliseconds of output.
constexpr double kAheadMinMs = 150;
constexpr double kAheadMaxMs = 300;
constexpr auto kMeasure = std::chrono::seconds(4);

std::string rackConfig()
{
    VkmdConfig cfg;
    cfg.version("2.1.0.0").crate("RACK0001");
    for (int slot = 1; slot <= kSlots; ++slot)
        cfg.vkm58(slot);
    return cfg.text();
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// What a client process reports when it is done.
struct ClientResult
{
    int status = 0; // 0, or the step that failed (negative API status in detail)
    int detail = 0;
    double worstRoundTripMs = 0;
    double meanRoundTripMs = 0;
    uint32_t underflows = 0;
    uint64_t pointsSent = 0;
};

// The client process of one slot: opens its VKM58, streams for `runFor` and writes its result
// into the pipe. Reports on `ready` once its stream runs.
ClientResult runClient(uint16_t port, int slot, Clock::duration runFor, int ready)
{
    ClientResult r;
    TVKM58 rec;
    VKM58_Init(&rec);
    auto fail = [&](int step, int st) {
        r.status = step;
        r.detail = st;
        const char go = 'x';
        [[maybe_unused]] const ssize_t n = write(ready, &go, 1);
        VKM58_Close(&rec);
        return r;
    };
    int st = VKM58_Open(&rec, 0x7F000001u, port, "RACK0001", uint16_t(slot));
    if (st != 0)
        return fail(1, st);
    double rate = 0;
    VKM58_FillOutFreq(&rec.cfg, kRateHz, &rate);
    for (int ch = 0; ch < kChannels; ++ch)
        rec.cfg.ch[ch].enabled = 1;
    rec.cfg.mode = VKM58_MODE_STREAM;
    rec.cfg.dataFormat = VKM58_DATA_FORMAT_20;
    rec.cfg.inStream.mode = VKM58_IN_MODE_ECHO;
    rec.cfg.inStream.echoChannel = 0;
    if ((st = VKM58_Configure(&rec)) != 0)
        return fail(2, st);

    // Blocks of 10 ms: a sine a channel.
    const int points = int(rate / 100);
    std::vector<double> dac(size_t(points) * kChannels);
    for (int i = 0; i < points; ++i) {
        for (int ch = 0; ch < kChannels; ++ch)
            dac[size_t(i * kChannels + ch)] = 2.0 * std::sin(6.283185307 * (ch + 1) * i / points);
    }
    std::vector<uint32_t> words(dac.size());
    int nDac = int(dac.size());
    int nDout = 0;
    int nWords = int(words.size());
    if ((st = VKM58_PrepareData(&rec, dac.data(), &nDac, nullptr, &nDout, VKM58_PREPARE_VOLTS,
                                words.data(), &nWords))
        != 0)
        return fail(3, st);
    words.resize(size_t(nWords));
    auto sendBlock = [&]() {
        size_t sent = 0;
        while (sent < words.size()) {
            const int n = VKM58_Send(&rec, words.data() + sent, uint32_t(words.size() - sent), 300);
            if (n < 0)
                return n;
            sent += size_t(n);
        }
        r.pointsSent += uint64_t(points);
        return 0;
    };
    // Preload, then start.
    for (int i = 0; i < int(kAheadMinMs / 10); ++i) {
        if ((st = sendBlock()) != 0)
            return fail(4, st);
    }
    VKM58_StreamStartRequest(&rec, 0);
    if ((st = VKM58_StreamStartWaitDone(&rec, 3000)) != 0)
        return fail(5, st);
    const char go = 'r';
    [[maybe_unused]] const ssize_t w = write(ready, &go, 1);

    const Clock::time_point end = Clock::now() + runFor;
    Clock::time_point nextAsk = Clock::now();
    uint64_t echoed = 0;
    std::vector<uint32_t> echo(65536);
    double rtSum = 0;
    int rtCount = 0;
    while (Clock::now() < end) {
        // The echo says how far the module has played: keep it between the bounds.
        int n = 0;
        while ((n = VKM58_RecvInStreamData(&rec, echo.data(), nullptr, uint32_t(echo.size()), 0))
               > 0)
            echoed += uint64_t(n);
        if (n < 0)
            return fail(6, n);
        const double aheadMs = double(r.pointsSent - echoed) * 1000.0 / rate;
        if (aheadMs < kAheadMinMs) {
            if ((st = sendBlock()) != 0)
                return fail(7, st);
        } else if (aheadMs > kAheadMaxMs) {
            VKM58_WaitInStreamData(&rec, uint32_t(points), 20);
        }
        if (Clock::now() >= nextAsk) {
            nextAsk += std::chrono::milliseconds(50);
            uint8_t di = 0;
            const Clock::time_point t0 = Clock::now();
            if ((st = VKM58_DIAsyncIn(&rec, &di)) != 0)
                return fail(8, st);
            const double rt = ms(Clock::now() - t0);
            r.worstRoundTripMs = std::max(r.worstRoundTripMs, rt);
            rtSum += rt;
            ++rtCount;
        }
        if (aheadMs >= kAheadMinMs && aheadMs <= kAheadMaxMs)
            VKM58_WaitInStreamData(&rec, uint32_t(points / 2), 5);
    }
    TVKM58_STATUS status{};
    VKM58_GetStatus(&rec, &status);
    r.underflows = status.underflows;
    r.meanRoundTripMs = rtCount ? rtSum / rtCount : 0;
    VKM58_Stop(&rec, 0);
    VKM58_Close(&rec);
    return r;
}

std::string loadAverage()
{
    std::ifstream f("/proc/loadavg");
    std::string one;
    f >> one;
    return one;
}

void BM_VkmdRack(benchmark::State &state)
{
    const int streams = int(state.range(0));
    VkmdChild vkmd;
    std::string error;
    if (!vkmd.start(rackConfig(), {"--log-level", "warning"}, error)) {
        state.SkipWithError(error.c_str());
        return;
    }

    for (auto _ : state) {
        // The clients: forked before this process has any thread, each with a pipe that says
        // when its stream runs and then carries its result.
        const Clock::duration runFor = kWarmUp + kMeasure + std::chrono::seconds(1);
        std::vector<pid_t> pids;
        std::vector<int> pipes;
        for (int i = 0; i < streams; ++i) {
            int p[2];
            if (pipe(p) != 0) {
                state.SkipWithError("pipe failed");
                return;
            }
            const pid_t pid = fork();
            if (pid == 0) {
                close(p[0]);
                const ClientResult r = runClient(vkmd.port(), i + 1, runFor, p[1]);
                [[maybe_unused]] const ssize_t n = write(p[1], &r, sizeof r);
                _exit(0);
            }
            close(p[1]);
            pids.push_back(pid);
            pipes.push_back(p[0]);
        }
        bool allRunning = true;
        for (int fd : pipes) {
            char go = 0;
            allRunning = read(fd, &go, 1) == 1 && go == 'r' && allRunning;
        }
        usleep(useconds_t(std::chrono::duration_cast<std::chrono::microseconds>(kWarmUp).count()));
        const ProcessCost c0 = ProcessCost::sample(vkmd.pid());
        const Clock::time_point t0 = Clock::now();
        usleep(useconds_t(std::chrono::duration_cast<std::chrono::microseconds>(kMeasure).count()));
        const ProcessCost c1 = ProcessCost::sample(vkmd.pid());
        const double wallNs = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        std::vector<ClientResult> results(static_cast<size_t>(streams));
        for (int i = 0; i < streams; ++i) {
            if (read(pipes[size_t(i)], &results[size_t(i)], sizeof(ClientResult))
                != ssize_t(sizeof(ClientResult)))
                results[size_t(i)].status = 9;
            close(pipes[size_t(i)]);
            waitpid(pids[size_t(i)], nullptr, 0);
        }

        const double corePct = ProcessCost::corePct(c0, c1, wallNs);
        double worst = 0;
        uint32_t underflows = 0;
        int failed = 0;
        std::printf("%d stream(s), load %s: vkmd %.2f %% of a core, %.2f %% a stream\n", streams,
                    loadAverage().c_str(), corePct, corePct / streams);
        for (int i = 0; i < streams; ++i) {
            const ClientResult &r = results[size_t(i)];
            std::printf("  slot %2d: worst round trip %6.2f ms (mean %5.2f), underflows %u%s\n",
                        i + 1, r.worstRoundTripMs, r.meanRoundTripMs, r.underflows,
                        r.status ? (" FAILED at step " + std::to_string(r.status) + " ("
                                    + std::to_string(r.detail) + ")")
                                       .c_str()
                                 : "");
            worst = std::max(worst, r.worstRoundTripMs);
            underflows += r.underflows;
            failed += r.status != 0 ? 1 : 0;
        }
        std::fflush(stdout);
        state.counters["streams"] = streams;
        state.counters["vkmd_core_pct"] = corePct;
        state.counters["vkmd_pct_per_stream"] = corePct / streams;
        state.counters["worst_round_trip_ms"] = worst;
        state.counters["underflows"] = underflows;
        if (!allRunning || failed > 0)
            state.SkipWithError("a client failed");
        else if (underflows > 0)
            state.SkipWithError("a stream ran dry");
    }
}

} // namespace

BENCHMARK(BM_VkmdRack)
    ->ArgName("streams")
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
