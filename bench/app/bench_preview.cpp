// Redrawing the preview for eight channels at 192 kHz: the computation (the library's data source
// walked over the whole cycle) and the drawing of the result into the dock's charts, each timed
// alone and together. The goal is under 50 ms for the whole redraw. The worst case is a cycle near
// the module's limit: eight sines whose frequencies share no small common period.

#include "app/PreviewDock.h"

#include "kvaro/signals/AnalogSignalSinConfig.h"

#include <benchmark/benchmark.h>

#include <QApplication>

namespace {

SignalPreview::Request eightChannels(bool cycleMode, double firstHz, double stepHz, double gain = 1)
{
    SignalPreview::Request req;
    req.genFreqHz = 192000;
    req.cycleMode = cycleMode;
    for (int ch = 0; ch < 8; ++ch)
        req.dac.append({ch,
                        QSharedPointer<Kvaro::SignalConfig>(new Kvaro::AnalogSignalSinConfig(
                            gain * (1.0 + 0.1 * ch), 0, firstHz + stepHz * ch, 0.2 * ch)),
                        false, nullptr});
    return req;
}

// range(0): 0 stream, 1 cycle of 1920 frames (multiples of 100 Hz), 2 a cycle near the limit.
SignalPreview::Request requestFor(int kind, double gain = 1)
{
    if (kind == 0)
        return eightChannels(false, 1000, 1000, gain);
    if (kind == 1)
        return eightChannels(true, 1000, 100, gain);
    return eightChannels(true, 1000.37, 13.11, gain);
}

void BM_PreviewCompute(benchmark::State &state)
{
    const SignalPreview::Request req = requestFor(int(state.range(0)));
    int cycle = 0;
    for (auto _ : state) {
        const SignalPreview::Result res = SignalPreview::compute(req);
        cycle = res.cycleSize;
        benchmark::DoNotOptimize(res.dac.size());
    }
    state.counters["cycle_frames"] = cycle;
}

void BM_PreviewRedraw(benchmark::State &state)
{
    // Every redraw shows new values on a new value range, as after a change in the panel.
    const SignalPreview::Request reqs[2]
        = {requestFor(int(state.range(0))), requestFor(int(state.range(0)), 1.5)};
    PreviewDock dock;
    dock.resize(800, 600);
    dock.show();
    int i = 0;
    for (auto _ : state) {
        dock.showResult(SignalPreview::compute(reqs[i++ % 2]));
        // Paint what changed, as the event loop would.
        dock.repaint();
        QCoreApplication::processEvents();
    }
}

} // namespace

BENCHMARK(BM_PreviewCompute)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewRedraw)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
