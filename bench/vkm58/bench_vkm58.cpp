// Costs of driving a VKM58 through the library against a real vkmd on this machine, printed as
// ratios to their limits:
//  - the largest cycle (4194304 words: 7 DAC channels and the digital lines, 524288 points at
//    192000 Hz in the one-word format) fitted, generated, converted and sent, against the floor of
//    a plain std::sin loop over a wrapped phase producing as many samples (limit: 1.5 times);
//  - the largest stream the program allows (8 channels at 62481 Hz, 499851 points per second)
//    with echo pacing: CPU share of the stream worker (limit 5 % of one core, word conversion and
//    sending included) and of vkmd playing it in real time (limit 10 %), with no underflow, and
//    what the user pays for it: the whole client process, every thread (limit 3 %), and vkmd
//    (limit 4 %), with their wake-ups a second;
//  - a module that is open with nothing playing, also with the supervisor watching it: the whole
//    client process and vkmd, each at most 0.5 % of a core and 50 wake-ups a second.
// Shares of a core are CPU time over wall time within one run, so a busy machine inflates them
// little; wake-ups are voluntary context switches.

#include "bench/support/BenchVkmd.h"
#include "bench/support/ProcessCost.h"
#include "kvaro/out/OutLargeBuffer.h"
#include "kvaro/out/OutRamSignalGenerator.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/signals/DiscreteSignalPulseConfig.h"
#include "kvaro/vkm/VKMCrate.h"
#include "kvaro/vkm/VKMResolver.h"
#include "kvaro/vkm/VKMService.h"
#include "kvaro/vkm58/VKM58.h"
#include "kvaro/vkm58/VKM58Config.h"
#include "kvaro/vkm58/VKM58Supervisor.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using namespace Kvaro;

namespace {

// vkmd on a free loopback port for the whole run, and the module reached through discovery.
class Server
{
public:
    bool start()
    {
        return m_vkmd.start(VkmdConfig::oneVkm58().server("send_buf_words", "1048576"));
    }
    qint64 pid() const { return m_vkmd.pid(); }
    // Underflows of the module's last run as the server reports them, -1 when unknown.
    int underflows()
    {
        bool ok = false;
        const int n = m_vkmd.vkmd()
                          .status()
                          .module(QStringLiteral("N16S0001"), 1, QStringLiteral("underflows"))
                          .toInt(&ok);
        return ok ? n : -1;
    }

    QSharedPointer<VKM58> module()
    {
        if (m_dev)
            return m_dev;
        VKM58::registerModuleFactory();
        Error err;
        for (const QSharedPointer<VKMCrate> &crate :
             VKMResolver::resolver()->getCratesList({m_vkmd.service()}, err)) {
            if ((m_dev = qSharedPointerObjectCast<VKM58>(crate->module(1))))
                break;
        }
        if (m_dev)
            m_dev->open(err);
        if (!err.isSuccess())
            m_dev.reset();
        return m_dev;
    }

private:
    BenchVkmd m_vkmd;
    QSharedPointer<VKM58> m_dev;
};

Server *server()
{
    static Server *s = [] {
        auto *p = new Server;
        if (!p->start()) {
            delete p;
            return static_cast<Server *>(nullptr);
        }
        return p;
    }();
    return s;
}

// CPU time (ns) of a thread of this process or of another process, from /proc.
qint64 threadCpuNs(const QString &statPath)
{
    QFile f(statPath);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = f.readAll();
    // Fields after the command name (which may hold spaces) start behind the last ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const qint64 ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    return ticks * (1000000000LL / sysconf(_SC_CLK_TCK));
}

// The task of this process whose name starts with prefix (a QThread is named after its class).
QString findThreadStat(const QByteArray &prefix)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith(prefix))
            return tasks.filePath(tid + QStringLiteral("/stat"));
    }
    return QString();
}

qint64 cpuNowNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void floorLoop(std::vector<double> &out, double step)
{
    double phase = 0;
    for (double &v : out) {
        v = std::sin(phase);
        phase += step;
        if (phase >= 2 * M_PI)
            phase -= 2 * M_PI;
    }
}

// The module open through the driver, as the program holds it all day, with nothing playing;
// with the second argument 1 the program's supervisor watches it, and the thread waits in a Qt
// event loop as the program's does.
void BM_IdleOpenModule(benchmark::State &state)
{
    Server *srv = server();
    const QSharedPointer<VKM58> dev = srv ? srv->module() : QSharedPointer<VKM58>();
    if (!dev) {
        state.SkipWithError("no vkmd or no module");
        return;
    }
    const bool supervised = state.range(1) != 0;
    VKM58Supervisor supervisor;
    if (supervised)
        supervisor.watch(dev);
    const auto waitTwoSeconds = [supervised]() {
        if (!supervised) {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            return;
        }
        QEventLoop loop;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
    };
    // Windows of 2 s, and the median of each figure over them: a burst of other work on the
    // machine in one window does not decide the result.
    const int windows = std::max(int(state.range(0) / 2), 1);
    std::vector<double> clientPcts, clientWakes, vkmdPcts, vkmdWakes;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // opening is over
        for (int w = 0; w < windows; ++w) {
            const auto t0 = std::chrono::steady_clock::now();
            const ProcessCost c0 = ProcessCost::sample();
            const ProcessCost v0 = ProcessCost::sample(pid_t(srv->pid()));
            // One wait: this thread stands for an application waiting in its event loop.
            waitTwoSeconds();
            const ProcessCost c1 = ProcessCost::sample();
            const ProcessCost v1 = ProcessCost::sample(pid_t(srv->pid()));
            const double wallNs
                = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0)
                      .count();
            if (c0.cpuNs < 0 || v0.cpuNs < 0) {
                state.SkipWithError("cannot read the CPU times");
                return;
            }
            clientPcts.push_back(ProcessCost::corePct(c0, c1, wallNs));
            clientWakes.push_back(ProcessCost::wakeupsPerS(c0, c1, wallNs));
            vkmdPcts.push_back(ProcessCost::corePct(v0, v1, wallNs));
            vkmdWakes.push_back(ProcessCost::wakeupsPerS(v0, v1, wallNs));
        }
    }
    const double clientPct = median(clientPcts);
    const double clientWakeups = median(clientWakes);
    const double vkmdPct = median(vkmdPcts);
    const double vkmdWakeups = median(vkmdWakes);
    state.counters["client_core_pct"] = clientPct;
    state.counters["client_wakeups_per_s"] = clientWakeups;
    state.counters["vkmd_core_pct"] = vkmdPct;
    state.counters["vkmd_wakeups_per_s"] = vkmdWakeups;
    // Limits: 0.5 % of a core and 50 wake-ups a second for each process.
    state.counters["client_ratio_of_limit_0_5pct"] = clientPct / 0.5;
    state.counters["vkmd_ratio_of_limit_0_5pct"] = vkmdPct / 0.5;
    state.counters["client_ratio_of_limit_50_per_s"] = clientWakeups / 50;
    state.counters["vkmd_ratio_of_limit_50_per_s"] = vkmdWakeups / 50;
}
BENCHMARK(BM_IdleOpenModule)
    ->ArgNames({"seconds", "supervised"})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_LargestCycleVsFloor(benchmark::State &state)
{
    Server *srv = server();
    const QSharedPointer<VKM58> dev = srv ? srv->module() : QSharedPointer<VKM58>();
    if (!dev) {
        state.SkipWithError("no vkmd or no module");
        return;
    }
    const int dacChannels = 7;
    VKM58Config cfg;
    cfg.out().outSetSyncGenModeEnabled(true);
    cfg.out().outDacSetDataFormat(VKM58OutConfig::OutDataFormat::Fmt20);
    for (int ch = 0; ch < dacChannels; ++ch)
        cfg.out().outSyncDacSetChEnabled(ch, true);
    cfg.out().outSyncDigSetChEnabled(0, true);
    cfg.update();
    Error err;
    dev->configure(cfg, err);
    // 3 periods in 524288 points: no shorter cycle holds them within the fitting tolerance.
    const double freq = 3 * 192000. / 524288;
    for (int ch = 0; ch < dacChannels; ++ch)
        dev->outSyncDacSetGenSignal(ch, AnalogSignalSinConfig(1, 0, freq, 0.3 * ch), err);
    dev->outSyncDigSetGenSignal(0, DiscreteSignalPulseConfig(freq, 0.5, 0), err);

    const qint64 samples = 4194304;
    std::vector<double> floorOut(static_cast<size_t>(samples));
    double floorNs = 0;
    double cycleNs = 0;
    double prepareNs = 0;
    double genNs = 0;
    // Per iteration, the floor and the cycle measured back to back: their ratios, whose median
    // a jump of the CPU's speed between iterations does not move.
    std::vector<double> ratios, cpuRatios;
    double vkmdCpuNs = 0;
    int words = 0;
    for (auto _ : state) {
        const QString vkmdStat = QStringLiteral("/proc/%1/stat").arg(srv->pid());
        const qint64 fc0 = cpuNowNs(CLOCK_THREAD_CPUTIME_ID);
        auto t0 = std::chrono::steady_clock::now();
        floorLoop(floorOut, 2 * M_PI * freq / 192000);
        benchmark::DoNotOptimize(floorOut.data());
        auto t1 = std::chrono::steady_clock::now();
        const qint64 fc1 = cpuNowNs(CLOCK_THREAD_CPUTIME_ID);
        const qint64 pc0 = cpuNowNs(CLOCK_PROCESS_CPUTIME_ID);
        const qint64 vc0 = threadCpuNs(vkmdStat);
        // Fit, generate, convert and send; then the module takes the page and starts.
        dev->outSyncGenPrepare(err);
        auto tp = std::chrono::steady_clock::now();
        if (err.isSuccess())
            dev->outSyncGenStart(err);
        auto t2 = std::chrono::steady_clock::now();
        const qint64 pc1 = cpuNowNs(CLOCK_PROCESS_CPUTIME_ID);
        const qint64 vc1 = threadCpuNs(vkmdStat);
        if (!err.isSuccess()) {
            state.SkipWithError(qPrintable(err.msg()));
            return;
        }
        cpuRatios.push_back((double(pc1 - pc0) + double(vc1 - vc0)) / double(fc1 - fc0));
        ratios.push_back(std::chrono::duration<double>(t2 - t1).count()
                         / std::chrono::duration<double>(t1 - t0).count());
        vkmdCpuNs += double(vc1 - vc0);
        prepareNs += std::chrono::duration<double, std::nano>(tp - t1).count();
        const QSharedPointer<OutRamSignalGenerator> gen = dev->outSyncGenerator();
        words = int(gen->generatedPoints()) * (dacChannels + 1);
        {
            // The engine's share: the same frames generated again the way a cycle load does,
            // into fresh memory held for the load only.
            OutRamSignalGenerator again(gen->dacSignals(), gen->dacChannels(), {},
                                        gen->digSignals(), gen->digChannels());
            again.genSignalsInit();
            const int frames = int(gen->generatedPoints());
            const auto g0 = std::chrono::steady_clock::now();
            OutLargeBuffer dac;
            OutLargeBuffer dig;
            again.genNextData(
                frames,
                static_cast<double *>(dac.allocate(size_t(frames) * dacChannels * sizeof(double))),
                static_cast<unsigned *>(dig.allocate(size_t(frames) * sizeof(unsigned))), err);
            dac.release();
            dig.release();
            genNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - g0)
                         .count();
        }
        dev->outSyncGenStop(err);
        floorNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        cycleNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["words"] = words;
    state.counters["floor_ms"] = floorNs / state.iterations() / 1e6;
    state.counters["cycle_ms"] = cycleNs / state.iterations() / 1e6;
    state.counters["prepare_ms"] = prepareNs / state.iterations() / 1e6;
    state.counters["engine_generate_ms"] = genNs / state.iterations() / 1e6;
    state.counters["ratio_to_floor"] = median(ratios);
    state.counters["ratio_of_limit_1_5x"] = median(ratios) / 1.5;
    // The same in CPU time (this process and vkmd against the floor's thread), which other work
    // on a shared machine does not inflate.
    state.counters["cpu_ratio_to_floor"] = median(cpuRatios);
    state.counters["vkmd_cpu_ms"] = vkmdCpuNs / state.iterations() / 1e6;
}
BENCHMARK(BM_LargestCycleVsFloor)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_LargestStreamCpu(benchmark::State &state)
{
    Server *srv = server();
    const QSharedPointer<VKM58> dev = srv ? srv->module() : QSharedPointer<VKM58>();
    if (!dev) {
        state.SkipWithError("no vkmd or no module");
        return;
    }
    VKM58Config cfg;
    cfg.out().outSetSyncGenModeEnabled(true);
    cfg.out().outSyncSetRamMode(DevOutSyncConfig::OutSyncRamMode::Stream);
    cfg.out().outSyncSetManualGenFreqEnabled(true);
    cfg.out().outSyncSetManualGenFreq(62500);
    cfg.out().outSyncSetEchoEnabled(true);
    for (int ch = 0; ch < 8; ++ch)
        cfg.out().outSyncDacSetChEnabled(ch, true);
    cfg.update();
    const double rate = cfg.out().outSyncGenFreq();
    Error err;
    dev->configure(cfg, err);
    for (int ch = 0; ch < 8; ++ch)
        dev->outSyncDacSetGenSignal(ch, AnalogSignalSinConfig(1, 0, 100. * (ch + 1), 0), err);

    const double runSeconds = state.range(0);
    double workerPct = 0;
    double vkmdPct = 0;
    double clientPct = 0;
    double vkmdWakeups = 0;
    double clientWakeups = 0;
    int underflows = -1;
    for (auto _ : state) {
        dev->outSyncGenStart(err);
        if (!err.isSuccess()) {
            state.SkipWithError(qPrintable(err.msg()));
            return;
        }
        // Skip the preload and the worker's first blocks, then measure.
        QThread::msleep(2500);
        const QString workerStat = findThreadStat("Kvaro::DevOutS");
        const qint64 w0 = threadCpuNs(workerStat);
        const ProcessCost v0 = ProcessCost::sample(pid_t(srv->pid()));
        const ProcessCost c0 = ProcessCost::sample();
        QElapsedTimer wall;
        wall.start();
        // Long sleeps: this thread's own wake-ups stay out of the client's figures.
        while (wall.elapsed() < qint64(runSeconds * 1000)) {
            QCoreApplication::processEvents();
            QThread::msleep(1000);
        }
        const double wallNs = double(wall.nsecsElapsed());
        const qint64 w1 = threadCpuNs(workerStat);
        const ProcessCost v1 = ProcessCost::sample(pid_t(srv->pid()));
        const ProcessCost c1 = ProcessCost::sample();
        underflows = srv->underflows();
        dev->outSyncGenStop(err);
        if (workerStat.isEmpty() || w0 < 0 || v0.cpuNs < 0 || c0.cpuNs < 0) {
            state.SkipWithError("cannot read the CPU times");
            return;
        }
        workerPct = 100. * double(w1 - w0) / wallNs;
        vkmdPct = ProcessCost::corePct(v0, v1, wallNs);
        clientPct = ProcessCost::corePct(c0, c1, wallNs);
        vkmdWakeups = ProcessCost::wakeupsPerS(v0, v1, wallNs);
        clientWakeups = ProcessCost::wakeupsPerS(c0, c1, wallNs);
    }
    state.counters["points_per_s"] = rate * 8;
    state.counters["underflows"] = underflows;
    state.counters["worker_core_pct"] = workerPct;
    state.counters["worker_ratio_of_limit_5pct"] = workerPct / 5;
    state.counters["client_process_core_pct"] = clientPct;
    state.counters["client_ratio_of_limit_3pct"] = clientPct / 3;
    state.counters["client_wakeups_per_s"] = clientWakeups;
    state.counters["vkmd_core_pct"] = vkmdPct;
    state.counters["vkmd_ratio_of_limit_4pct"] = vkmdPct / 4;
    state.counters["vkmd_wakeups_per_s"] = vkmdWakeups;
}
BENCHMARK(BM_LargestStreamCpu)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    delete server();
    return 0;
}
