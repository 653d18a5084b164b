// Samples per second of the signal generators, drawn the way the output engine draws them: one
// virtual call per sample through the generator interface, channel by channel into an
// interleaved block that is reused from block to block.

#include "kvaro/signals/AnalogSignalConstConfig.h"
#include "kvaro/signals/AnalogSignalMultiPointConfig.h"
#include "kvaro/signals/AnalogSignalMultiPointConnectors.h"
#include "kvaro/signals/AnalogSignalPulseConfig.h"
#include "kvaro/signals/AnalogSignalRampConfig.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/signals/AnalogSignalSinGenerator.h"
#include "kvaro/signals/AnalogSignalTimeSeqConfig.h"
#include "kvaro/signals/DiscreteSignalPulseConfig.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Kvaro;

namespace {

constexpr int blockFrames = 4096;
constexpr double rate192k = 192000;
constexpr double rate96k = 96000;

std::unique_ptr<AnalogSignalGenerator> makeGenerator(SignalConfig &cfg, double realFreq,
                                                     double genFreq)
{
    cfg.setRealParams(realFreq, genFreq);
    std::unique_ptr<AnalogSignalGenerator> gen = cfg.createAnalogGenerator();
    gen->signalGenInit();
    return gen;
}

// Fills count frames of n channels, channel by channel, as the multi-channel data source does.
void fillBlock(const std::vector<std::unique_ptr<AnalogSignalGenerator>> &gens,
               std::vector<double> &block, int count)
{
    const size_t n = gens.size();
    for (size_t i = 0; i < n; ++i) {
        AnalogSignalGenerator *gen = gens[i].get();
        for (int j = 0; j < count; ++j)
            block[size_t(j) * n + i] = gen->signalGenNextPoint();
    }
}

void runBlocks(benchmark::State &state, std::vector<std::unique_ptr<AnalogSignalGenerator>> &gens)
{
    std::vector<double> block(gens.size() * blockFrames);
    for (auto _ : state) {
        fillBlock(gens, block, blockFrames);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blockFrames * int64_t(gens.size()));
}

// The phase of sample k (radians in [0, 2π)) from extended-precision arithmetic.
long double exactPhase(double f, double g, quint64 k)
{
    const long double twoPi = 6.283185307179586476925286766559L;
    const long double cycles = static_cast<long double>(k) * (static_cast<long double>(f) / g);
    return (cycles - std::floor(cycles)) * twoPi;
}

} // namespace

static void BM_Sine(benchmark::State &state)
{
    AnalogSignalSinConfig cfg(10, 0, 1000, 0);
    std::vector<std::unique_ptr<AnalogSignalGenerator>> gens;
    gens.push_back(makeGenerator(cfg, 1000, rate96k));
    runBlocks(state, gens);
}
BENCHMARK(BM_Sine);

// The same sine after the equivalent of 24 hours at 96 kHz: the cost of a sample must not grow
// with the run, and the phase must still be exact.
static void BM_SineAfter24h(benchmark::State &state)
{
    const double f = 1000;
    AnalogSignalSinConfig cfg(10, 0, f, 0);
    cfg.setRealParams(f, rate96k);
    auto sine = std::make_unique<AnalogSignalSinGenerator>(cfg);
    sine->signalGenInit();
    const quint64 day = quint64(24) * 3600 * quint64(rate96k);
    sine->advance(day);
    const long double exact = exactPhase(f, rate96k, day);
    long double err = std::fabs(static_cast<long double>(sine->currentPhase()) - exact);
    err = std::min(err, 6.283185307179586476925286766559L - err);
    state.counters["phase_error_rad"] = double(err);

    std::vector<std::unique_ptr<AnalogSignalGenerator>> gens;
    gens.push_back(std::move(sine));
    runBlocks(state, gens);
}
BENCHMARK(BM_SineAfter24h);

// For comparison: the angle accumulated without wrapping, as std::sin sees it after three
// minutes at 96 kHz (about 1.1e8 rad for 1 kHz), where the C library leaves its fast path.
static void BM_NaiveAccumulatedSineAfter3min(benchmark::State &state)
{
    const double step = 1000 / rate96k * 6.283185307179586;
    double angle = 3 * 60 * rate96k * step;
    std::vector<double> block(blockFrames);
    for (auto _ : state) {
        for (int j = 0; j < blockFrames; ++j) {
            block[size_t(j)] = 10 * std::sin(angle);
            angle += step;
        }
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * blockFrames);
}
BENCHMARK(BM_NaiveAccumulatedSineAfter3min);

static void BM_Pulse(benchmark::State &state)
{
    AnalogSignalPulseConfig cfg(5, -5, 1000, 0.3, 0.25);
    std::vector<std::unique_ptr<AnalogSignalGenerator>> gens;
    gens.push_back(makeGenerator(cfg, 1000, rate96k));
    runBlocks(state, gens);
}
BENCHMARK(BM_Pulse);

static void BM_DiscretePulse(benchmark::State &state)
{
    DiscreteSignalPulseConfig cfg(1000, 0.5, 1.0);
    cfg.setRealParams(1000, rate96k);
    std::unique_ptr<DiscreteSignalGenerator> gen = cfg.createDiscreteGenerator();
    gen->signalGenInit();
    std::vector<unsigned> words(blockFrames);
    for (auto _ : state) {
        std::fill(words.begin(), words.end(), 0u);
        for (int j = 0; j < blockFrames; ++j) {
            if (gen->signalGenNextPoint())
                words[size_t(j)] |= 1u << 3;
        }
        benchmark::DoNotOptimize(words.data());
    }
    state.SetItemsProcessed(state.iterations() * blockFrames);
}
BENCHMARK(BM_DiscretePulse);

// Eight DAC channels of sine at 192 kHz: the case compared with sox by sox_ratio.sh.
static void BM_Mix8Sine(benchmark::State &state)
{
    std::vector<std::unique_ptr<SignalConfig>> cfgs;
    std::vector<std::unique_ptr<AnalogSignalGenerator>> gens;
    for (int ch = 0; ch < 8; ++ch) {
        const double f = 1000 + 125 * ch;
        cfgs.push_back(std::make_unique<AnalogSignalSinConfig>(10, 0, f, 0.1 * ch));
        gens.push_back(makeGenerator(*cfgs.back(), f, rate192k));
    }
    runBlocks(state, gens);
}
BENCHMARK(BM_Mix8Sine);

// Eight DAC channels of different kinds at 192 kHz.
static void BM_Mix8Kinds(benchmark::State &state)
{
    auto points = std::make_unique<AnalogSignalMultiPointConfig>();
    points->addPoint(0, 0, *AnalogSignalMultiPointConnectors::step());
    points->addPoint(1, 5, *AnalogSignalMultiPointConnectors::linear());
    points->addPoint(2, -5, *AnalogSignalMultiPointConnectors::linear());
    points->addPoint(4, 0, *AnalogSignalMultiPointConnectors::step());
    auto sequence = std::make_unique<AnalogSignalTimeSeqConfig>();
    sequence->addStep(AnalogSignalSinConfig(1, 0, 2000, 0), 3);
    sequence->addStep(AnalogSignalConstConfig(2), 1);

    std::vector<std::unique_ptr<SignalConfig>> cfgs;
    cfgs.push_back(std::make_unique<AnalogSignalSinConfig>(10, 0, 1000, 0));
    cfgs.push_back(std::make_unique<AnalogSignalSinConfig>(5, 1, 3300, 1));
    cfgs.push_back(std::make_unique<AnalogSignalPulseConfig>(5, -5, 1000, 0.3, 0.25));
    cfgs.push_back(std::make_unique<AnalogSignalPulseConfig>(1, 0, 10000, 0.5, 0));
    cfgs.push_back(std::make_unique<AnalogSignalRampConfig>(-10, 10, 500));
    cfgs.push_back(std::make_unique<AnalogSignalConstConfig>(2.5));
    cfgs.push_back(std::move(points));
    cfgs.push_back(std::move(sequence));
    std::vector<std::unique_ptr<AnalogSignalGenerator>> gens;
    for (auto &cfg : cfgs) {
        const double f = cfg->signalFreq();
        const double real
            = f > 0 && cfg->signalStrictPoints() ? rate192k / std::floor(rate192k / f + 0.5) : f;
        gens.push_back(makeGenerator(*cfg, real, rate192k));
    }
    runBlocks(state, gens);
}
BENCHMARK(BM_Mix8Kinds);

BENCHMARK_MAIN();
