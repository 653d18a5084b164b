// What the run status line costs while a stream plays at 192 kHz against a real vkmd started
// here: windows of a few seconds with the line polling (4 times a second, the module's status
// read and the label redrawn) alternate with windows where it is stopped, and the medians of the
// CPU of the GUI thread and of the whole process are compared. The line's cost is the GUI
// thread's difference, printed as the share of one core and its ratio to the limit of 1 %; the
// whole process's difference is printed too (the stream worker makes it noisy).

#include "app/RunStatusLine.h"
#include "bench/app/WindowBench.h"
#include "bench/support/ProcessCost.h"
#include "widgets/QLedIndicator.h"

#include "kvaro/vkm58/VKM58.h"

#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

struct Window
{
    double guiShare = 0;     // of one core
    double processShare = 0; // of one core
};

// Runs the event loop for ms and measures what the process spent meanwhile.
Window measure(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    QElapsedTimer wall;
    const ProcessCost p0 = ProcessCost::sample();
    const double gui0 = threadCpuNs();
    wall.start();
    loop.exec();
    const double wallNs = double(wall.nsecsElapsed());
    Window w;
    w.guiShare = (threadCpuNs() - gui0) / wallNs;
    w.processShare = ProcessCost::corePct(p0, ProcessCost::sample(), wallNs) / 100;
    return w;
}

} // namespace

static void BM_RunStatusLineCpu(benchmark::State &state)
{
    const int windowMs = 2000;
    BenchWindow bench;
    const QString notStarted = bench.start();
    if (!notStarted.isEmpty()) {
        state.SkipWithError(qPrintable(notStarted));
        return;
    }
    {
        MainWindow &w = bench.window();
        const QSharedPointer<Kvaro::VKM58> dev = w.curDev();
        w.findChild<QComboBox *>("dacModeBox")->setCurrentIndex(0);
        w.findChild<QComboBox *>("dacFreqStd")->setCurrentIndex(0);
        w.findChild<QGroupBox *>("inputSigGroup")->setChecked(false);
        w.findChild<QCheckBox *>("echoEn")->setChecked(false);
        const MainWindow::ChUi &row = w.channelRows().at(0);
        row.en->setChecked(true);
        row.sigType->setCurrentIndex(row.sigType->findText(QStringLiteral("Sinus")));
        row.amp->setValue(1000);
        w.findChild<QPushButton *>("setSigButton")->click();
        auto *led = w.findChild<QLedIndicator *>("SignalLed");
        auto *line = w.findChild<RunStatusLine *>("runStatusLine");
        if (!dev->outSyncGenRunning() || !led->isChecked() || !line->isPolling()) {
            state.SkipWithError("the module does not play");
            return;
        }
        measure(1000); // past the start
        if (!line->text().contains(QStringLiteral("буфер модуля"))) {
            state.SkipWithError("no module status on the line");
            return;
        }
        // The LED switches the line: off stops it, on starts it with the window's own source.
        std::vector<double> guiOn, guiOff, procOn, procOff;
        for (auto _ : state) {
            for (bool on : {true, false}) {
                led->setChecked(on);
                const Window m = measure(windowMs);
                (on ? guiOn : guiOff).push_back(m.guiShare);
                (on ? procOn : procOff).push_back(m.processShare);
            }
        }
        led->setChecked(true);
        const double gui = median(guiOn) - median(guiOff);
        const double proc = median(procOn) - median(procOff);
        state.counters["gui_on_core_share"] = median(guiOn);
        state.counters["gui_off_core_share"] = median(guiOff);
        state.counters["line_gui_core_share"] = gui;
        state.counters["line_us_per_poll"] = gui * 250e3;
        state.counters["process_on_core_share"] = median(procOn);
        state.counters["process_off_core_share"] = median(procOff);
        state.counters["line_process_core_share"] = proc;
        state.counters["ratio_of_limit_1pct"] = gui / 0.01;
        w.close();
    }
}
BENCHMARK(BM_RunStatusLineCpu)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runWindowBenchmarks(argc, argv);
}
