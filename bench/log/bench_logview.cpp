// Log view benchmarks: what the journal costs when a worker logs quickly. Adding one record must
// cost the same whatever the history (argument: records already held), switching the level
// filter over 100000 records must take well under a second, and the memory each record holds is
// reported (bytes_per_record, from the heap in use before and after 100000 records).
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "kvaro/log/Log.h"
#include "kvaro/log/LogModel.h"
#include "kvaro/log/LogPanel.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>

#include <malloc.h>

#include <memory>

using namespace Kvaro;

namespace {

constexpr int manyRecords = 100000;

// A line as the stream worker or a module transfer would write it.
void report(int i)
{
    Log::instance().report(i % 3 ? LogLevel::Detail : LogLevel::Info,
                           QStringLiteral("VKM58-2, 1234: Output cycle generation signal "
                                          "updated successfully (%1)")
                               .arg(i));
}

void fill(int count)
{
    for (int i = 0; i < count; ++i)
        report(i);
}

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// The model alone: one report appended to a history of state.range(0) records.
void BM_ModelAddRecord(benchmark::State &state)
{
    LogModel model;
    model.setLogLevel(Log::instance().level(LogLevel::Detail));
    fill(int(state.range(0)));
    int i = 0;
    for (auto _ : state)
        report(i++);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ModelAddRecord)->Arg(1000)->Arg(10000)->Arg(manyRecords);

// The visible panel: bursts of 100 reports, each burst followed by the event loop's turn (row
// heights, layout, the scroll to the newest line), on a history of state.range(0) records.
void BM_PanelAddBurst(benchmark::State &state)
{
    LogPanel panel;
    panel.model()->setLogLevel(Log::instance().level(LogLevel::Detail));
    panel.resize(900, 300);
    panel.show();
    fill(int(state.range(0)));
    while (panel.rowsPending())
        QCoreApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        for (int k = 0; k < 100; ++k)
            report(i++);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_PanelAddBurst)->Arg(1000)->Arg(10000)->Arg(manyRecords)->Unit(benchmark::kMicrosecond);

// Switching the filter of the visible panel over 100000 records, two thirds of them shown: until
// the view shows the new rows (one turn of the event loop), and until every row has its height.
void filterSwitch(benchmark::State &state, bool allRows)
{
    LogPanel panel;
    panel.model()->setLogLevel(Log::instance().level(LogLevel::Detail));
    panel.resize(900, 300);
    panel.show();
    fill(manyRecords);
    while (panel.rowsPending())
        QCoreApplication::processEvents();
    bool detail = false;
    for (auto _ : state) {
        panel.model()->setLogLevel(
            Log::instance().level(detail ? LogLevel::Detail : LogLevel::Info));
        QCoreApplication::processEvents();
        while (allRows && panel.rowsPending())
            QCoreApplication::processEvents();
        detail = !detail;
        state.PauseTiming();
        while (panel.rowsPending())
            QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_PanelFilterSwitchShown(benchmark::State &state)
{
    filterSwitch(state, false);
}
BENCHMARK(BM_PanelFilterSwitchShown)->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_PanelFilterSwitchAllRows(benchmark::State &state)
{
    filterSwitch(state, true);
}
BENCHMARK(BM_PanelFilterSwitchAllRows)->Unit(benchmark::kMillisecond)->Iterations(4);

// Heap held per record: by the model alone, and by the visible panel (model, view rows).
template<typename Holder>
void memoryPerRecord(benchmark::State &state)
{
    for (auto _ : state) {
        const size_t before = heapInUse();
        {
            Holder holder;
            holder.show();
            fill(manyRecords);
            holder.settle();
            const size_t after = heapInUse();
            state.counters["bytes_per_record"] = double(after - before) / manyRecords;
        }
        QCoreApplication::processEvents();
    }
}

struct ModelOnly
{
    LogModel model;
    void show() { model.setLogLevel(Log::instance().level(LogLevel::Detail)); }
    void settle() {}
};

struct VisiblePanel
{
    LogPanel panel;
    void show()
    {
        panel.model()->setLogLevel(Log::instance().level(LogLevel::Detail));
        panel.resize(900, 300);
        panel.show();
    }
    void settle()
    {
        do
            QCoreApplication::processEvents();
        while (panel.rowsPending());
    }
};

void BM_MemoryModel(benchmark::State &state)
{
    memoryPerRecord<ModelOnly>(state);
}
BENCHMARK(BM_MemoryModel)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MemoryPanel(benchmark::State &state)
{
    memoryPerRecord<VisiblePanel>(state);
}
BENCHMARK(BM_MemoryPanel)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The model remembers its filter: keep that away from the user's settings.
    QTemporaryDir settingsDir;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Velmar"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_logview"));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
