// Sustained words per second through one module channel over loopback: vkmapi client, real
// vkmd. Two cases: words sent into a module that takes everything (one way), and words sent to
// the loop-back module while a second thread receives them back (both ways, the stream worker's
// pattern with echo). Also reports the CPU share vkmd used per core.
//
// vkmd is the one built with this tree (VKMD_BINARY names another).

#include "platform/vkmapi/vkmapi.h"
#include "tests/support/VkmdChild.h"
#include "tests/support/VkmdConfig.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The loop-back module in slot 4, a module without simulation in slot 5.
std::string serverConfig()
{
    VkmdConfig cfg;
    cfg.crate("BENCH01").slot(4, VkmdConfig::kLoopback).slot(5, 0x4242);
    return cfg.text();
}

// vkmd as a child process on a free loopback port, for the whole benchmark run.
class VkmdServer
{
public:
    bool start()
    {
        std::string error;
        return m_child.start(serverConfig(), {"--log-level", "warning"}, error);
    }

    void stop() { m_child.stop(); }

    // CPU seconds (user + system) vkmd has used so far.
    double cpuSeconds() const
    {
        std::ifstream in("/proc/" + std::to_string(m_child.pid()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            return 0;
        std::istringstream fields(text.substr(close + 2));
        std::string f;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i) {
            if (i == 14)
                utime = std::strtoull(f.c_str(), nullptr, 10);
            if (i == 15)
                stime = std::strtoull(f.c_str(), nullptr, 10);
        }
        return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }

    uint16_t port() const { return m_child.port(); }

private:
    VkmdChild m_child;
};

VkmdServer &server()
{
    static VkmdServer s;
    return s;
}

bool openChannel(TVKM &rec, uint16_t slot)
{
    VKM_Init(&rec);
    rec.port = server().port();
    std::strcpy(rec.serial, "BENCH01");
    rec.channel = slot;
    return VKM_Open(&rec) == 0;
}

void reportCpu(benchmark::State &state, double cpuBefore, std::chrono::steady_clock::time_point t0)
{
    const double wall
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["vkmd_cpu_share"] = wall > 0 ? (server().cpuSeconds() - cpuBefore) / wall : 0;
}

// One way: every send is taken at once by a module that discards the words.
void BM_SendOneWay(benchmark::State &state)
{
    TVKM rec;
    if (!openChannel(rec, 5)) {
        state.SkipWithError("cannot open the module channel");
        return;
    }
    std::vector<uint32_t> words(size_t(state.range(0)), 0x12345678u);
    const double cpu0 = server().cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const int r = VKM_Send(&rec, words.data(), uint32_t(words.size()), 1000);
        if (r != int(words.size())) {
            state.SkipWithError(VKM_GetErrorString(r < 0 ? r : VKM_ERR_TIMEOUT));
            break;
        }
    }
    reportCpu(state, cpu0, t0);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    VKM_Close(&rec);
}

// Both ways: the loop-back module returns every word; a second thread receives them on the
// same record while this thread sends. Counted are words that made the whole round trip.
void BM_LoopbackRoundTrip(benchmark::State &state)
{
    TVKM rec;
    if (!openChannel(rec, 4)) {
        state.SkipWithError("cannot open the module channel");
        return;
    }
    const size_t block = size_t(state.range(0));
    std::vector<uint32_t> words(block);
    for (size_t i = 0; i < block; ++i)
        words[i] = uint32_t(i);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> received{0};
    std::thread receiver([&] {
        std::vector<uint32_t> buf(block);
        std::vector<uint32_t> marks(block);
        while (!stop.load()) {
            const int r = VKM_Recv(&rec, buf.data(), marks.data(), uint32_t(block), 50);
            if (r < 0)
                break;
            received += uint64_t(r);
        }
    });
    uint64_t sent = 0;
    const double cpu0 = server().cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const int r = VKM_Send(&rec, words.data(), uint32_t(block), 2000);
        if (r < 0) {
            state.SkipWithError(VKM_GetErrorString(r));
            break;
        }
        sent += uint64_t(r);
    }
    // Wait for the words still in flight so that only complete round trips count.
    const auto drainEnd = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (received.load() < sent && std::chrono::steady_clock::now() < drainEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    receiver.join();
    reportCpu(state, cpu0, t0);
    state.SetItemsProcessed(int64_t(received.load()));
    VKM_Close(&rec);
}

BENCHMARK(BM_SendOneWay)->Arg(256)->Arg(4096)->Arg(65536)->UseRealTime();
BENCHMARK(BM_LoopbackRoundTrip)->Arg(256)->Arg(4096)->Arg(65536)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (!server().start()) {
        std::fprintf(stderr, "cannot start vkmd\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server().stop();
    return 0;
}
