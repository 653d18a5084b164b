// CPU of the GUI thread while the input monitor runs on a module streaming at 192 kHz with its
// echo as the input stream (192000 words a second to read and drain), against a real vkmd started
// here. Printed as the share of one core and its ratio to the limit of 5 %.

#include "bench/app/WindowBench.h"
#include "bench/support/ProcessCost.h"

#include "kvaro/vkm58/VKM58.h"

#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

static void BM_MonitorGuiThreadCpu(benchmark::State &state)
{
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
        w.findChild<QGroupBox *>("inputSigGroup")->setChecked(true); // echo words as input
        const MainWindow::ChUi &row = w.channelRows().at(0);
        row.en->setChecked(true);
        row.sigType->setCurrentIndex(row.sigType->findText(QStringLiteral("Sinus")));
        row.amp->setValue(1000);
        w.findChild<QPushButton *>("setSigButton")->click();
        if (!dev->outSyncGenRunning()) {
            state.SkipWithError("the module does not play");
            return;
        }
        double shareSum = 0;
        for (auto _ : state) {
            QEventLoop loop;
            QTimer::singleShot(3000, &loop, &QEventLoop::quit);
            const double cpu0 = threadCpuNs();
            loop.exec();
            shareSum += (threadCpuNs() - cpu0) / 3e9;
        }
        const double share = shareSum / state.iterations();
        state.counters["gui_thread_core_share"] = share;
        state.counters["ratio_of_limit_5pct"] = share / 0.05;
        state.counters["words_shown"]
            = w.findChild<QPlainTextEdit *>("inputSig")->toPlainText().count(QStringLiteral("0x"));
        w.close();
    }
}
BENCHMARK(BM_MonitorGuiThreadCpu)->Iterations(2)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runWindowBenchmarks(argc, argv);
}
