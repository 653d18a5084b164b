// Output engine benchmarks: frames per second of the multi-channel data source, the cost of the
// cycle fit for the hardest cases, and the largest cycle against a plain sine loop (the floor).
// After the run the ratio of the largest cycle to the floor is printed (goal: at most 3).

#include "kvaro/core/Error.h"
#include "kvaro/out/DevOutSyncModeImplCycle.h"
#include "kvaro/out/OutRamSignalGenerator.h"
#include "kvaro/signals/AnalogSignalConstConfig.h"
#include "kvaro/signals/AnalogSignalPulseConfig.h"
#include "kvaro/signals/AnalogSignalRampConfig.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/signals/DiscreteSignalPulseConfig.h"

#include <benchmark/benchmark.h>

#include <QVector>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace Kvaro;

namespace {

constexpr double rateHz = 192000;
constexpr int blockFrames = 38400;    // 200 ms at 192 kHz, the default stream block
constexpr int largestCycle = 4194304; // frames
using Sig = QSharedPointer<SignalConfig>;

Sig fixed(SignalConfig *s, double genFreq = rateHz)
{
    s->setRealParams(s->signalFreq(), genFreq);
    return Sig(s);
}

std::unique_ptr<OutRamSignalGenerator> makeGen(const QList<Sig> &dac, const QList<Sig> &dig)
{
    QList<int> dacChs, digChs;
    QList<const SignalConverter *> convs;
    for (int i = 0; i < dac.size(); ++i) {
        dacChs << i;
        convs << nullptr;
    }
    for (int i = 0; i < dig.size(); ++i)
        digChs << i;
    auto gen = std::make_unique<OutRamSignalGenerator>(dac, dacChs, convs, dig, digChs);
    gen->genSignalsInit();
    return gen;
}

QList<Sig> eightSines()
{
    QList<Sig> sigs;
    for (int i = 0; i < 8; ++i)
        sigs << fixed(new AnalogSignalSinConfig(1 + i * 0.1, 0.01 * i, 1000 + 137.5 * i, 0.3 * i));
    return sigs;
}

void runBlocks(benchmark::State &state, OutRamSignalGenerator &gen, int channels)
{
    QVector<double> dac;
    QVector<unsigned> dig;
    Error err;
    for (auto _ : state) {
        gen.genNextData(blockFrames, dac, dig, err);
        benchmark::DoNotOptimize(dac.data());
        benchmark::DoNotOptimize(dig.data());
    }
    state.SetItemsProcessed(state.iterations() * blockFrames); // frames
    state.counters["samples/s"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * blockFrames * channels,
                             benchmark::Counter::kIsRate);
}

void BM_GenNextData_8Sines(benchmark::State &state)
{
    auto gen = makeGen(eightSines(), {});
    runBlocks(state, *gen, 8);
}
BENCHMARK(BM_GenNextData_8Sines)->Unit(benchmark::kMillisecond);

void BM_GenNextData_Mixed(benchmark::State &state)
{
    QList<Sig> dac{fixed(new AnalogSignalSinConfig(1, 0, 1000)),
                   fixed(new AnalogSignalSinConfig(2, 0.5, 333)),
                   fixed(new AnalogSignalPulseConfig(1, -1, 5000, 0.3, 0.1)),
                   fixed(new AnalogSignalPulseConfig(3, 0, 123, 0.5, 0)),
                   fixed(new AnalogSignalRampConfig(-1, 1, 50)),
                   fixed(new AnalogSignalRampConfig(0, 5, 2000)),
                   fixed(new AnalogSignalConstConfig(1.5)),
                   fixed(new AnalogSignalSinConfig(0.1, 0, 45000))};
    QList<Sig> dig{fixed(new DiscreteSignalPulseConfig(1000, 0.5, 0)),
                   fixed(new DiscreteSignalPulseConfig(777, 0.1, 1)),
                   fixed(new DiscreteSignalPulseConfig(19200, 0.5, 0)),
                   fixed(new DiscreteSignalPulseConfig(10, 0.9, 3))};
    auto gen = makeGen(dac, dig);
    runBlocks(state, *gen, 12);
}
BENCHMARK(BM_GenNextData_Mixed)->Unit(benchmark::kMillisecond);

// The fits that need the most continued-fraction terms and cycle growth: frequencies with no
// small common period, at the largest cycle the module accepts.
void BM_CycleFit(benchmark::State &state)
{
    const int which = static_cast<int>(state.range(0));
    QList<Sig> dac;
    double genFreq = rateHz;
    int maxSize = largestCycle;
    if (which == 0) {
        genFreq = 100000;
        maxSize = 100000;
        dac << Sig(new AnalogSignalSinConfig(1, 0, 333));
        state.SetLabel("333 Hz at 100 kHz, limit 100000");
    } else if (which == 1) {
        const double f[8] = {333, 1234.5, 777.7, 50.01, 9999.9, 12.345, 4321, 98765.4};
        for (double x : f)
            dac << Sig(new AnalogSignalSinConfig(1, 0, x));
        state.SetLabel("8 incommensurate sines, limit 4194304");
    } else {
        for (int i = 0; i < 8; ++i)
            dac << Sig(new AnalogSignalPulseConfig(1, 0, 1000 + 7 * i, 0.5, 0));
        state.SetLabel("8 strict pulses, limit 4194304");
    }
    auto gen = makeGen(dac, {});
    DevOutSyncModeImplCycle mode(nullptr, nullptr);
    {
        int cycle = 0;
        Error err;
        mode.outCalcCycleSigsParams(*gen, genFreq, maxSize, &cycle, err);
        state.counters["cycle"] = err.isSuccess() ? cycle : -1; // -1: no fit within the limit
    }
    for (auto _ : state) {
        int cycle = 0;
        Error err;
        mode.outCalcCycleSigsParams(*gen, genFreq, maxSize, &cycle, err);
        benchmark::DoNotOptimize(cycle);
    }
}
BENCHMARK(BM_CycleFit)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The largest cycle of one sine channel, as cycle mode computes it in one call.
void BM_LargestCycle(benchmark::State &state)
{
    auto gen = makeGen({fixed(new AnalogSignalSinConfig(1, 0, 1000.5))}, {});
    QVector<double> dac;
    QVector<unsigned> dig;
    Error err;
    for (auto _ : state) {
        gen->genSignalsInit();
        gen->genNextData(largestCycle, dac, dig, err);
        benchmark::DoNotOptimize(dac.data());
    }
    state.SetItemsProcessed(state.iterations() * largestCycle);
}
BENCHMARK(BM_LargestCycle)->Unit(benchmark::kMillisecond);

// The floor: a plain loop of std::sin over a wrapped phase writing the same number of doubles.
void BM_LargestCycleFloor(benchmark::State &state)
{
    QVector<double> out(largestCycle);
    const double twoPi = 6.283185307179586;
    const double step = twoPi * 1000.5 / rateHz;
    for (auto _ : state) {
        double phase = 0;
        double *p = out.data();
        for (int i = 0; i < largestCycle; ++i) {
            p[i] = std::sin(phase);
            phase += step;
            if (phase >= twoPi)
                phase -= twoPi;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * largestCycle);
}
BENCHMARK(BM_LargestCycleFloor)->Unit(benchmark::kMillisecond);

// Keeps the real time per iteration of every run, so that ratios come from this one run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> realTimes;

    void ReportRuns(const std::vector<Run> &reports) override
    {
        for (const Run &r : reports) {
            if (r.run_type == Run::RT_Iteration)
                realTimes[r.benchmark_name()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(reports);
    }
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto cycle = reporter.realTimes.find("BM_LargestCycle");
    const auto floor = reporter.realTimes.find("BM_LargestCycleFloor");
    if (cycle != reporter.realTimes.end() && floor != reporter.realTimes.end()
        && floor->second > 0) {
        std::printf("largest cycle (%d points) / floor: %.2f (goal <= 3)\n", largestCycle,
                    cycle->second / floor->second);
    }
    benchmark::Shutdown();
    return 0;
}
