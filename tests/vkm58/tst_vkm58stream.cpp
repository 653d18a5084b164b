// Stream mode of the VKM58 driver against a real vkmd: pacing by echo or by backpressure, a
// signal that ends, a stalled module (briefly, and for seconds), stopping and closing while
// streaming, a server that dies.

#include "Vkm58Expect.h"
#include "Vkm58Rig.h"
#include "tests/support/WavRecording.h"

#include "kvaro/out/DevOutSyncStatusTracker.h"
#include "kvaro/out/OutRamSignalGenerator.h"
#include "kvaro/signals/AnalogSignalMultiPointConfig.h"
#include "kvaro/signals/AnalogSignalMultiPointConnectors.h"
#include "kvaro/signals/AnalogSignalRampConfig.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/signals/DiscreteSignalPulseConfig.h"
#include "kvaro/vkm58/VKM58.h"
#include "kvaro/vkm58/VKM58Config.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QtTest>

#include <cmath>

using namespace Kvaro;

namespace {

// One code of the one-word (20-bit) format in the -10..10 V range, plus the float recording.
const double tolerance = 20. / (1 << 20) + 1e-7;

struct StreamSetup
{
    bool echo = false;
    int preloadMs = 500;
    int blockMs = 100;
    bool stopAtEnd = false;
};

VKM58Config streamConfig(const StreamSetup &s)
{
    VKM58Config cfg;
    cfg.out().outSetSyncGenModeEnabled(true);
    cfg.out().outSyncSetRamMode(DevOutSyncConfig::OutSyncRamMode::Stream);
    cfg.out().outSyncSetStdGenFreq(VKM58OutConfig::OutStdGenFreq::Freq48K);
    cfg.out().outSyncSetEchoEnabled(s.echo);
    cfg.out().outSyncSetEchoChannel(1);
    cfg.out().outSyncSetPreloadSignalTimeMs(s.preloadMs);
    cfg.out().outSyncSetSendSignalBockTimeMs(s.blockMs);
    cfg.out().outSyncSetStreamLoadStopAtSignalEnd(s.stopAtEnd);
    cfg.out().outSyncDacSetChEnabled(1, true);
    cfg.out().outSyncDacSetChEnabled(4, true);
    cfg.update();
    return cfg;
}

// Two channels whose values never repeat within a run, so that a lost or repeated frame shows.
void setStreamSignals(VKM58 &dev, Error &err)
{
    dev.outSyncDacSetGenSignal(1, AnalogSignalSinConfig(1, 0.5, 997, 0), err);
    dev.outSyncDacSetGenSignal(4, AnalogSignalRampConfig(-2, 2, 48000. / 4799), err);
}

// The stream set-up s with those two channels on the module, ready to start.
void configureStream(VKM58 &dev, const StreamSetup &s, Error &err)
{
    dev.configure(streamConfig(s), err);
    setStreamSignals(dev, err);
}

// The recording of the last run equals the run's data source, every frame once and in order;
// returns the recorded frame count. Every frame counts, the first included: a run starts from
// settled outputs.
qint64 checkRecording(Vkm58Rig &rig, const OutRamSignalGenerator &gen, qint64 minFrames,
                      qint64 settle = 0)
{
    WavRecording wav;
    if (!wav.loadFinished(rig.lastRecording())) {
        qWarning("%s", qPrintable(wav.errorString()));
        return -1;
    }
    if (wav.frames() < minFrames) {
        qWarning("only %lld frames recorded", wav.frames());
        return -1;
    }
    const ExpectedFrames expected(gen, int(wav.frames()));
    QString why;
    if (expected.firstMismatch(wav, settle, wav.frames(), settle, tolerance, &why)
        != wav.frames()) {
        qWarning("%s", qPrintable(why));
        return -1;
    }
    return wav.frames();
}

// The recording of the last run, frame by frame, is either the next frame of the run's data
// source or a repeat of the frame before (the module holds its outputs while it runs dry):
// never data out of order or twice. held and played count the two kinds.
bool playedOrHeld(Vkm58Rig &rig, const OutRamSignalGenerator &gen, double tol, qint64 &held,
                  qint64 &played, QString &why)
{
    WavRecording wav;
    if (!wav.loadFinished(rig.lastRecording())) {
        why = wav.errorString();
        return false;
    }
    const ExpectedFrames expected(gen, int(wav.frames()));
    auto sameAs = [&](qint64 k, auto value) {
        for (int i = 0; i < expected.channels(); ++i) {
            if (std::fabs(wav.sample(k, expected.channel(i)) - value(i)) > tol)
                return false;
        }
        return true;
    };
    held = played = 0;
    for (qint64 k = 0; k < wav.frames() && played < expected.frames(); ++k) {
        if (sameAs(k, [&](int i) { return expected.value(int(played), i); })) {
            ++played;
        } else if (k > 0
                   && sameAs(k, [&](int i) { return wav.sample(k - 1, expected.channel(i)); })) {
            ++held;
        } else {
            why = QStringLiteral("frame %1 is neither frame %2 of the signal nor a repeat of the "
                                 "frame before")
                      .arg(k)
                      .arg(played);
            return false;
        }
    }
    return true;
}

} // namespace

class tst_Vkm58Stream : public QObject
{
    Q_OBJECT

private slots:
    void everyFramePlayedOnce_data();
    void everyFramePlayedOnce();
    void programStreamAtTopRate_data();
    void programStreamAtTopRate();
    void signalThatEnds();
    void stalledModuleLosesNothing();
    void closeWhileStreaming();
    void serverKilledMidStream();
    void tooSlowLinkUnderflows();
    void longStallRiddenOut_data();
    void longStallRiddenOut();
};

void tst_Vkm58Stream::everyFramePlayedOnce_data()
{
    QTest::addColumn<bool>("echo");
    QTest::newRow("echo pacing") << true;
    QTest::newRow("backpressure") << false;
}

void tst_Vkm58Stream::everyFramePlayedOnce()
{
    QFETCH(bool, echo);
    Vkm58Rig rig;
    QSharedPointer<VKM58> dev = rig.startWithModule({"--clock-scale", "3"});
    QVERIFY2(dev, qPrintable(rig.errorString()));

    StreamSetup s;
    s.echo = echo;
    Error err;
    configureStream(*dev, s, err);
    QSignalSpy errors(dev->outSyncStatusTracker(), &DevOutSyncStatusTracker::errorOccured);
    dev->outSyncGenStart(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    const QSharedPointer<OutRamSignalGenerator> gen = dev->outSyncGenerator();
    // About five seconds of the module's time.
    QTRY_VERIFY_WITH_TIMEOUT(rig.playing(5 * 48000), 10000);
    QCOMPARE(rig.statusValue(1, "state"), QStringLiteral("running_stream"));
    QCOMPARE(rig.statusValue(1, "underflows"), QStringLiteral("0"));
    dev->outSyncGenStop(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(rig.statusValue(1, "underflows"), QStringLiteral("0"));

    const qint64 frames = checkRecording(rig, *gen, 4 * 48000);
    QVERIFY(frames > 0);
    QVERIFY(gen->generatedPoints() >= frames);
    if (echo) {
        // The worker keeps about one preload ahead of the output, no more.
        QVERIFY2(gen->generatedPoints() - frames <= 48000 / 2 + 3 * 4800,
                 qPrintable(QString::number(gen->generatedPoints() - frames)));
    }
}

namespace {
// Peak resident memory of this process in KiB since the last resetPeakRss(); -1 when unknown.
qint64 peakRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Restarts the peak at the current resident size (Linux: "5" into clear_refs).
bool resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}
} // namespace

void tst_Vkm58Stream::programStreamAtTopRate_data()
{
    QTest::addColumn<int>("preloadMs");
    QTest::newRow("echo, 1000 ms of preload (the program's default)") << 1000;
    QTest::newRow("echo, 10000 ms of preload (the program's largest)") << 10000;
}

// The program's own stream: echo control at 192 kHz, the largest rate it offers, with a preload
// of 1 to 10 s, many times what the module's FIFO holds. The preload that does not fit follows the
// start as room appears, so memory stays bounded; every frame plays once, and a second run after
// the stop begins with its own first frame.
void tst_Vkm58Stream::programStreamAtTopRate()
{
    QFETCH(int, preloadMs);
    Vkm58Rig rig;
    QSharedPointer<VKM58> dev = rig.startWithModule();
    QVERIFY2(dev, qPrintable(rig.errorString()));

    VKM58Config cfg;
    cfg.out().outSetSyncGenModeEnabled(true);
    cfg.out().outSyncSetRamMode(DevOutSyncConfig::OutSyncRamMode::Stream);
    cfg.out().outSyncSetStdGenFreq(VKM58OutConfig::OutStdGenFreq::Freq192K);
    cfg.out().outSyncSetEchoEnabled(true);
    cfg.out().outSyncSetEchoChannel(0);
    cfg.out().outSyncSetPreloadSignalTimeMs(preloadMs);
    // The program's default channel and one more, with the pulse train on every line.
    for (int ch = 0; ch < 2; ++ch)
        cfg.out().outSyncDacSetChEnabled(ch, true);
    for (int line = 0; line < 8; ++line)
        cfg.out().outSyncDigSetChEnabled(line, true);
    cfg.update();
    QCOMPARE(cfg.out().outSyncGenFreq(), 192000.0);
    Error err;
    dev->configure(cfg, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    dev->outSyncDacSetGenSignal(0, AnalogSignalSinConfig(1, 0.5, 997, 0), err);
    dev->outSyncDacSetGenSignal(1, AnalogSignalRampConfig(-2, 2, 192000. / 19997), err);
    for (int line = 0; line < 8; ++line)
        dev->outSyncDigSetGenSignal(line, DiscreteSignalPulseConfig(500 + line, 0.5, 0), err);
    QSignalSpy errors(dev->outSyncStatusTracker(), &DevOutSyncStatusTracker::errorOccured);

    const bool peakReset = resetPeakRss();
    const qint64 rssBefore = peakRssKb();
    dev->outSyncGenStart(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    const QSharedPointer<OutRamSignalGenerator> gen = dev->outSyncGenerator();
    // A second and a half of output, more than the recording check below asks.
    QTRY_VERIFY_WITH_TIMEOUT(rig.playing(3 * 192000 / 2), 10000);
    QCOMPARE(rig.statusValue(1, "state"), QStringLiteral("running_stream"));
    dev->outSyncGenStop(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    const qint64 grownKb = peakRssKb() - rssBefore;
    QCOMPARE(errors.count(), 0);
    // The whole preload of 10 s would take about 80 MB (values, words and their deferred copy);
    // in chunks it is a few MB whatever the preload.
    qInfo("peak memory grew by %lld KiB during the run", grownKb);
    if (peakReset && rssBefore > 0)
        QVERIFY2(grownKb < 40 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(grownKb)));
    const qint64 frames = checkRecording(rig, *gen, 192000);
    QVERIFY(frames > 0);
    // Echo pacing: never more than the preload and a few blocks ahead of the output.
    QVERIFY2(gen->generatedPoints() - frames <= qint64(preloadMs) * 192 + 3 * 38400,
             qPrintable(QString::number(gen->generatedPoints() - frames)));

    // A second run: nothing of the first one (FIFO, deferred words) plays before its first frame.
    cfg.out().outSyncSetPreloadSignalTimeMs(1000);
    cfg.update();
    dev->configure(cfg, err);
    dev->outSyncDacSetGenSignal(0, AnalogSignalSinConfig(2, -0.5, 3001, 0.3), err);
    dev->outSyncGenStart(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    const QSharedPointer<OutRamSignalGenerator> gen2 = dev->outSyncGenerator();
    QTRY_VERIFY_WITH_TIMEOUT(rig.playing(96000), 10000);
    dev->outSyncGenStop(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QVERIFY(checkRecording(rig, *gen2, 96000, 16) > 0);
}

void tst_Vkm58Stream::signalThatEnds()
{
    Vkm58Rig rig;
    QSharedPointer<VKM58> dev = rig.startWithModule({"--clock-scale", "3"});
    QVERIFY2(dev, qPrintable(rig.errorString()));

    StreamSetup s;
    s.echo = true;
    s.stopAtEnd = true;
    Error err;
    dev->configure(streamConfig(s), err);
    // 100 ms of a linear ramp on channel 1, played once; channel 4 a constant 0.
    AnalogSignalMultiPointConfig once;
    const AnalogSignalMultiPointConnector *linear = AnalogSignalMultiPointConnectors::linear();
    once.addPoint(50, 1.5, *linear);
    once.addPoint(100, -0.5, *linear);
    once.setPeriodicMode(false);
    dev->outSyncDacSetGenSignal(1, once, err);
    dev->outSyncDacClearGenSignal(4);
    dev->outSyncGenStart(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    const QSharedPointer<OutRamSignalGenerator> gen = dev->outSyncGenerator();
    QCOMPARE(gen->totalPoints(), qint64(4800));
    // The module has played all of it (33 ms at this clock), then nothing more comes in half a
    // second.
    QTRY_COMPARE_WITH_TIMEOUT(rig.statusValue(1, "data_points"), QStringLiteral("4800"), 5000);
    QTest::qWait(500);
    dev->outSyncGenStop(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    // Exactly the signal reached the module: no frame after its end was generated or sent.
    QCOMPARE(gen->generatedPoints(), qint64(4800));
    QCOMPARE(rig.statusValue(1, "data_points"), QStringLiteral("4800"));

    WavRecording wav;
    QVERIFY2(wav.loadFinished(rig.lastRecording()), qPrintable(wav.errorString()));
    QVERIFY(wav.frames() > 4800);
    const ExpectedFrames expected(*gen, 4800);
    QString why;
    QCOMPARE(expected.firstMismatch(wav, 1, 4800, 1, tolerance, &why), qint64(4800));
    // Afterwards the output holds the last value.
    QVERIFY(std::abs(wav.sample(wav.frames() - 1, 1) - expected.value(4799, 0)) <= tolerance);
}

void tst_Vkm58Stream::stalledModuleLosesNothing()
{
    Vkm58Rig rig;
    QSharedPointer<VKM58> dev = rig.startWithModule();
    QVERIFY2(dev, qPrintable(rig.errorString()));

    // A large preload keeps the module playing while its intake is stalled.
    StreamSetup s;
    s.preloadMs = 2000;
    Error err;
    configureStream(*dev, s, err);
    dev->outSyncGenStart(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    const QSharedPointer<OutRamSignalGenerator> gen = dev->outSyncGenerator();
    QTRY_VERIFY_WITH_TIMEOUT(rig.playing(48000 * 3 / 10), 10000);
    rig.ctl({"stall", Vkm58Rig::crateSerial(), "1", "on"});
    QTRY_COMPARE_WITH_TIMEOUT(
        rig.vkmd().status().slot(QLatin1String(Vkm58Rig::crateSerial()), 1, "stalled"),
        QStringLiteral("yes"), 5000);
    const qint64 generatedAtStall = gen->generatedPoints();
    // Every send of the worker now times out with nothing taken: a storm of -2 retries, during
    // which no more than the block in hand and one more may be generated.
    QTest::qWait(900);
    QVERIFY(gen->generatedPoints() - generatedAtStall <= 2 * 4800);
    rig.ctl({"stall", Vkm58Rig::crateSerial(), "1", "off"});
    QTRY_VERIFY_WITH_TIMEOUT(gen->generatedPoints() > generatedAtStall + 2 * 4800, 5000);
    dev->outSyncGenStop(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(rig.statusValue(1, "underflows"), QStringLiteral("0"));
    QVERIFY(checkRecording(rig, *gen, 48000) > 0);
}

void tst_Vkm58Stream::closeWhileStreaming()
{
    Vkm58Rig rig;
    QSharedPointer<VKM58> dev = rig.startWithModule({"--clock-scale", "3"});
    QVERIFY2(dev, qPrintable(rig.errorString()));
    enum class End { Stop, Reconfigure, Close };
    for (End end : {End::Stop, End::Reconfigure, End::Close}) {
        StreamSetup s;
        s.echo = end != End::Close;
        Error err;
        if (!dev->isOpened())
            dev->open(err);
        configureStream(*dev, s, err);
        dev->outSyncGenStart(err);
        QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
        // Past the preload: the worker streams.
        QTRY_VERIFY_WITH_TIMEOUT(rig.playing(qint64(s.preloadMs) * 48 + 4800), 10000);
        if (end == End::Stop) {
            dev->outSyncGenStopRequest(err);
            dev->outSyncGenStop(err);
            QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
            QVERIFY(dev->isOpened());
        } else if (end == End::Reconfigure) {
            // A new configuration ends the run first: the worker never sees the block change.
            dev->configure(streamConfig(s), err);
            QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
            QVERIFY(dev->isOpened());
        } else {
            // Close stops generation first, then releases the module.
            dev->close(err);
            QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
            QVERIFY(!dev->isOpened());
        }
        QVERIFY(!dev->outSyncGenRunning());
        QCOMPARE(rig.statusValue(1, "state"), QStringLiteral("stopped"));
    }
}

void tst_Vkm58Stream::serverKilledMidStream()
{
    Vkm58Rig rig;
    QSharedPointer<VKM58> dev = rig.startWithModule();
    QVERIFY2(dev, qPrintable(rig.errorString()));
    StreamSetup s;
    s.echo = true;
    Error err;
    configureStream(*dev, s, err);
    QSignalSpy errors(dev->outSyncStatusTracker(), &DevOutSyncStatusTracker::errorOccured);
    dev->outSyncGenStart(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QTRY_VERIFY_WITH_TIMEOUT(rig.playing(48000 * 3 / 10), 10000);
    rig.vkmd().kill();

    // The worker's failure reaches the status tracker on this thread.
    QVERIFY(errors.wait(5000));
    const Error reported = errors.at(0).at(0).value<Error>();
    QVERIFY(!reported.isSuccess());
    QCOMPARE(reported.type(), Error::Type::DeviceApi);
    QVERIFY(!reported.msg().isEmpty());

    QElapsedTimer timer;
    timer.start();
    Error stopErr;
    dev->outSyncGenStop(stopErr);
    QVERIFY(!dev->outSyncGenRunning());
    Error closeErr;
    dev->close(closeErr);
    QVERIFY(!dev->isOpened());
    QVERIFY(timer.elapsed() < 5000);
}

// A stream at the program's limit (eight channels of two-word values at 192 kHz, 12.3 MB/s) over
// a link of 4 MB/s: the module runs dry again and again. The program hears of it (the underflow
// signal), and the module holds its outputs while it waits: every recorded frame is the next
// frame of the signal or a repeat of the one before, never data out of order or twice.
void tst_Vkm58Stream::tooSlowLinkUnderflows()
{
    Vkm58Rig rig;
    QSharedPointer<VKM58> dev
        = rig.startWithModule({"--link-rate", "4000000", "--link-latency", "2"});
    QVERIFY2(dev, qPrintable(rig.errorString()));
    VKM58Config cfg;
    cfg.out().outSetSyncGenModeEnabled(true);
    cfg.out().outSyncSetRamMode(DevOutSyncConfig::OutSyncRamMode::Stream);
    cfg.out().outDacSetDataFormat(VKM58OutConfig::OutDataFormat::Fmt24);
    cfg.out().outSyncSetPreloadSignalTimeMs(100);
    cfg.out().outSyncSetSendSignalBockTimeMs(20);
    for (int ch = 0; ch < 8; ++ch)
        cfg.out().outSyncDacSetChEnabled(ch, true);
    cfg.update();
    Error err;
    dev->configure(cfg, err);
    for (int ch = 0; ch < 8; ++ch)
        dev->outSyncDacSetGenSignal(ch, AnalogSignalRampConfig(-2 + ch * 0.1, 2, 192000. / 9973),
                                    err);
    QSignalSpy underflows(dev->outSyncStatusTracker(), &DevOutSyncStatusTracker::underflowOccured);
    QSignalSpy errors(dev->outSyncStatusTracker(), &DevOutSyncStatusTracker::errorOccured);
    dev->outSyncGenStart(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    const QSharedPointer<OutRamSignalGenerator> gen = dev->outSyncGenerator();
    QTRY_VERIFY_WITH_TIMEOUT(underflows.count() > 0, 3000);
    // The window reads the same count from the module's last periodic status, without asking.
    TVKM58_STATUS st;
    QTRY_VERIFY_WITH_TIMEOUT(dev->lastModuleStatus(st) && st.underflows > 0, 1000);
    QVERIFY(st.streaming);
    QVERIFY(st.fifoFill <= dev->moduleInfo().fifoWords);
    // The 100 ms of signal that the recording check below asks for have played.
    QTRY_VERIFY_WITH_TIMEOUT(rig.statusValue(1, "data_points").toLongLong() > 19200, 10000);
    dev->outSyncGenStop(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(errors.count(), 0);
    QVERIFY(rig.statusValue(1, "underflows").toInt() > 0);

    qint64 held = 0;
    qint64 played = 0;
    QString why;
    QVERIFY2(playedOrHeld(rig, *gen, 20. / (1 << 24) + 1e-6, held, played, why), qPrintable(why));
    QVERIFY2(held > 0 && played > 19200,
             qPrintable(QStringLiteral("%1 held, %2 played").arg(held).arg(played)));
}

// A module whose intake stalls for seconds runs dry and holds its outputs; the stream waits for
// it, with or without echo pacing, and goes on when it takes words again: no error, the
// underflows counted, the stalled intake reported and then its end.
void tst_Vkm58Stream::longStallRiddenOut_data()
{
    QTest::addColumn<bool>("echo");
    QTest::newRow("paced by backpressure") << false;
    QTest::newRow("paced by echo") << true;
}

void tst_Vkm58Stream::longStallRiddenOut()
{
    QFETCH(bool, echo);
    Vkm58Rig rig;
    QSharedPointer<VKM58> dev = rig.startWithModule();
    QVERIFY2(dev, qPrintable(rig.errorString()));
    StreamSetup s;
    s.echo = echo;
    s.preloadMs = 300;
    Error err;
    configureStream(*dev, s, err);
    DevOutSyncStatusTracker *tracker = dev->outSyncStatusTracker();
    QSignalSpy errors(tracker, &DevOutSyncStatusTracker::errorOccured);
    QSignalSpy underflows(tracker, &DevOutSyncStatusTracker::underflowOccured);
    QSignalSpy intake(tracker, &DevOutSyncStatusTracker::dataIntakeChanged);
    dev->outSyncGenStart(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    const QSharedPointer<OutRamSignalGenerator> gen = dev->outSyncGenerator();
    QTRY_VERIFY_WITH_TIMEOUT(rig.playing(48000 * 3 / 10), 10000);
    QVERIFY(tracker->deviceTakesData());

    rig.ctl({"stall", Vkm58Rig::crateSerial(), "1", "on"});
    QTRY_VERIFY_WITH_TIMEOUT(!tracker->deviceTakesData(), 3000);
    // Paced by backpressure, the module's FIFO was full when its intake stalled.
    const int fifoMs = int(1000. * dev->moduleInfo().fifoWords / (2 * 48000));
    QTRY_VERIFY_WITH_TIMEOUT(underflows.count() > 0, fifoMs + 2000);
    // The stall held a second and a half while the module runs dry: no error, the run goes on,
    // and the module holds its outputs (the held frames counted below).
    QTest::qWait(1500);
    QVERIFY(dev->outSyncGenRunning());
    QCOMPARE(errors.count(), 0);
    const qint64 generatedAtResume = gen->generatedPoints();

    rig.ctl({"stall", Vkm58Rig::crateSerial(), "1", "off"});
    QTRY_VERIFY_WITH_TIMEOUT(tracker->deviceTakesData(), 3000);
    // A second of output after the resume, streamed on.
    QTRY_VERIFY_WITH_TIMEOUT(gen->generatedPoints() > generatedAtResume + 48000, 5000);
    QCOMPARE(errors.count(), 0);
    QVERIFY(dev->outSyncGenRunning());
    QCOMPARE(intake.count(), 2);
    QCOMPARE(intake.at(0).at(0).toBool(), false);
    QCOMPARE(intake.at(1).at(0).toBool(), true);
    dev->outSyncGenStop(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QVERIFY(rig.statusValue(1, "underflows").toInt() > 0);

    qint64 held = 0;
    qint64 played = 0;
    QString why;
    QVERIFY2(playedOrHeld(rig, *gen, tolerance, held, played, why), qPrintable(why));
    QVERIFY2(held > 48000 && played > 48000,
             qPrintable(QStringLiteral("%1 held, %2 played").arg(held).arg(played)));
}

QTEST_GUILESS_MAIN(tst_Vkm58Stream)
#include "tst_vkm58stream.moc"
