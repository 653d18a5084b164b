// What pressing "Установить сигнал" costs against the library doing the same alone, both against a
// real vkmd (started here): eight sines in cycle mode filling nearly the largest cycle the module
// holds in the window's data format (240000 of 246723 points at 17 words a point), from the press
// until the module plays. Printed: the medians of both chains
// (runs alternate, since this machine's speed jumps), their ratio against the limit of 1.5, and
// how often the wait dialog was painted during a press (the window must repaint while it works).

#include "app/WaitDialog.h"
#include "bench/app/WindowBench.h"
#include "bench/support/ProcessCost.h"

#include "kvaro/out/DevOutSyncModeImplCycle.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/vkm58/VKM58.h"
#include "kvaro/vkm58/VKM58Config.h"

#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

const double sineFreqHz = 0.8; // one period of 240000 points at 192000 Hz

// Counts the paint events of wait dialogs.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            for (QObject *o = watched; o; o = o->parent()) {
                if (qobject_cast<WaitDialog *>(o)) {
                    ++paints;
                    break;
                }
            }
        }
        return false;
    }
};

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

static void BM_SetSignalVsLibrary(benchmark::State &state)
{
    BenchWindow bench;
    const QString notStarted
        = bench.start(VkmdConfig::oneVkm58().server("send_buf_words", "1048576"));
    if (!notStarted.isEmpty()) {
        state.SkipWithError(qPrintable(notStarted));
        return;
    }

    std::vector<double> windowMs;
    std::vector<double> libraryMs;
    PaintCounter painter;
    qApp->installEventFilter(&painter);
    {
        MainWindow &w = bench.window();
        const QSharedPointer<Kvaro::VKM58> dev = w.curDev();
        w.findChild<QComboBox *>("dacModeBox")->setCurrentIndex(1);
        for (int ch = 0; ch < w.channelRows().size(); ++ch) {
            const MainWindow::ChUi &row = w.channelRows().at(ch);
            row.en->setChecked(true);
            row.sigType->setCurrentIndex(row.sigType->findText(QStringLiteral("Sinus")));
            row.amp->setValue(1000);
            row.freq->setValue(sineFreqHz);
            row.pha->setValue(10 * ch);
        }
        auto *button = w.findChild<QPushButton *>("setSigButton");

        for (auto _ : state) {
            // The window: from the press until the module plays.
            painter.paints = 0;
            // A failed set-up's message box is closed at once and reported.
            QString failure;
            QTimer closer;
            QObject::connect(&closer, &QTimer::timeout, [&failure] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    failure = box->text();
                    box->done(QMessageBox::Ok);
                }
            });
            closer.start(50);
            auto t0 = std::chrono::steady_clock::now();
            button->click();
            windowMs.push_back(msSince(t0));
            state.counters["wait_dialog_paints"] = painter.paints;
            if (const auto *cycle
                = dynamic_cast<const Kvaro::DevOutSyncModeImplCycle *>(dev->outSyncActiveMode()))
                state.counters["cycle_points"] = cycle->cycleSize();
            if (!dev->outSyncGenRunning()) {
                state.SkipWithError(qPrintable(failure));
                break;
            }
            Kvaro::Error err;
            dev->outSyncGenStop(err);

            // The library alone: the same configuration and signals, prepared and started.
            t0 = std::chrono::steady_clock::now();
            Kvaro::VKM58Config cfg(w.moduleConfig());
            dev->configure(cfg, err);
            for (int ch = 0; ch < 8; ++ch)
                dev->outSyncDacSetGenSignal(
                    ch, Kvaro::AnalogSignalSinConfig(1, 0, sineFreqHz, 10 * ch * M_PI / 180), err);
            dev->outSyncGenStart(err);
            libraryMs.push_back(msSince(t0));
            dev->outSyncGenStop(err);
            if (!err.isSuccess()) {
                state.SkipWithError(qPrintable(err.msg()));
                break;
            }
        }
        w.close();
    }
    qApp->removeEventFilter(&painter);

    const double win = median(windowMs);
    const double lib = median(libraryMs);
    state.counters["window_ms"] = win;
    state.counters["library_ms"] = lib;
    state.counters["ratio"] = lib > 0 ? win / lib : 0;
    state.counters["ratio_of_limit_1.5"] = lib > 0 ? win / lib / 1.5 : 0;
}
BENCHMARK(BM_SetSignalVsLibrary)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runWindowBenchmarks(argc, argv);
}
