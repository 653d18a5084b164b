// The window's start: from making the window to its first paint, with the VKM58 of a vkmd
// started here open, against a minimal Qt Widgets window (a main window with a label), run in
// turn in one process and compared by medians. The platform is the caller's (QT_QPA_PLATFORM),
// offscreen when none is set: run it once offscreen and once on an X server (xvfb-run).
// Printed: both medians in ms and their ratio (the goal is at most 1.5).

#include "bench/app/WindowBench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMainWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Ends an event loop right after the window's first paint.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QWidget *w) { w->installEventFilter(this); }
    // Runs the event loop until the window has been painted; false after 10 s.
    bool wait()
    {
        QTimer::singleShot(10000, &m_loop, [this] { m_loop.exit(1); });
        return m_loop.exec() == 0;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The update request paints; the loop ends once it has been handled.
        if (event->type() == QEvent::UpdateRequest)
            QTimer::singleShot(0, &m_loop, [this] { m_loop.exit(0); });
        return false;
    }

private:
    QEventLoop m_loop;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double minimalWindowMs()
{
    QElapsedTimer t;
    t.start();
    QMainWindow w;
    w.setCentralWidget(new QLabel(QStringLiteral("VKM58Pulsar"), &w));
    FirstPaint painted(&w);
    w.show();
    if (!painted.wait())
        return -1;
    return t.nsecsElapsed() / 1e6;
}

double programWindowMs()
{
    QElapsedTimer t;
    t.start();
    MainWindow w;
    FirstPaint painted(&w);
    w.show();
    w.reset();
    if (!w.curDev() || !painted.wait())
        return -1;
    const double ms = t.nsecsElapsed() / 1e6;
    w.closeCurModule();
    return ms;
}

} // namespace

static void BM_StartToFirstPaint(benchmark::State &state)
{
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    BenchVkmd vkmd;
    if (!vkmd.start(BenchVkmd::oneModuleConfig())) {
        state.SkipWithError("vkmd did not start");
        return;
    }
    // One of each first: fonts, styles and the module's driver are loaded once per process.
    minimalWindowMs();
    programWindowMs();
    std::vector<double> minimal, program;
    for (auto _ : state) {
        const double a = minimalWindowMs();
        const double b = programWindowMs();
        if (a < 0 || b < 0) {
            state.SkipWithError("a window was not painted");
            return;
        }
        minimal.push_back(a);
        program.push_back(b);
    }
    state.counters["minimal_ms"] = median(minimal);
    state.counters["program_ms"] = median(program);
    state.counters["ratio"] = median(program) / std::max(median(minimal), 1e-9);
}
BENCHMARK(BM_StartToFirstPaint)->Iterations(15)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runWindowBenchmarks(argc, argv);
}
