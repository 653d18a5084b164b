#include "TestOutDevice.h"

#include "kvaro/core/StdErrors.h"
#include "kvaro/out/DevOutSyncModeImplStream.h"
#include "kvaro/out/DevOutSyncStatusTracker.h"
#include "kvaro/out/DevOutSyncStreamThread.h"
#include "kvaro/out/OutRamSignalGenerator.h"
#include "kvaro/signals/AnalogSignalConstConfig.h"
#include "kvaro/signals/AnalogSignalMultiPointConfig.h"
#include "kvaro/signals/AnalogSignalMultiPointConnectors.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/signals/DiscreteSignalPulseConfig.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <limits>

#include <memory>

using namespace Kvaro;
using State = DevOutSync::OutSyncGenState;

// Stream mode against the test device: preload and block sizes, busy retries that lose and repeat
// nothing, echo pacing, the final zero frame, the end of a finite signal, the stop budget and
// errors reaching the status tracker on the owning thread.
class tst_StreamWorker : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void preloadAndBlockSizes_data();
    void preloadAndBlockSizes();
    void hugeTimesStayBounded_data();
    void hugeTimesStayBounded();
    void busyRetriesLoseAndRepeatNothing();
    void busyForeverUntilStop();
    void deferredDataIsDrained();
    void echoPacesTheWorker_data();
    void echoPacesTheWorker();
    void lastPointIsAZeroFrame_data();
    void lastPointIsAZeroFrame();
    void stopsAtSignalEnd_data();
    void stopsAtSignalEnd();
    void stopBudget_data();
    void stopBudget();
    void remainTout();
    void sendErrorReachesTrackerOnOwningThread();
    void stopErrorIsReported();
    void runErrorOfAConfigureStopIsQueued();
    void underflowIsForwarded();
    void updateIsRefusedWhileStreaming();
    void stopBeforeStartCompleted();

private:
    // Channel 0 sine, channel 2 ramp-like pulse, line 1 pulse: every frame differs.
    void setMixedSignals();
    void configure(double genFreq, int preloadMs, int blockMs, bool lastPoint = false,
                   bool stopAtEnd = false, bool echo = false);
    void startStream();
    // The frames the engine should have produced: the same signals generated afresh.
    void expectedFrames(int frames, QVector<double> &dac, QVector<unsigned> &dig);
    void stop(Error &err, unsigned toutMs = 30000);

    std::unique_ptr<TestOutDevice> m_dev;
    QSharedPointer<OutRamSignalGenerator> m_gen; // the data source of the last start
};

void tst_StreamWorker::init()
{
    m_dev.reset(new TestOutDevice);
}

void tst_StreamWorker::cleanup()
{
    m_gen.clear();
    m_dev.reset();
}

void tst_StreamWorker::setMixedSignals()
{
    Error err;
    m_dev->outSyncDacSetGenSignal(0, AnalogSignalSinConfig(1, 0.25, 333), err);
    m_dev->outSyncDacSetGenSignal(2, AnalogSignalSinConfig(2, 0, 1234.5), err);
    m_dev->outSyncDigSetGenSignal(1, DiscreteSignalPulseConfig(700, 0.3, 0), err);
}

void tst_StreamWorker::configure(double genFreq, int preloadMs, int blockMs, bool lastPoint,
                                 bool stopAtEnd, bool echo)
{
    m_dev->reconfigure([&](TestOutSyncPart &p) {
        p.outSyncSetRamMode(DevOutSyncConfig::OutSyncRamMode::Stream);
        p.setGenFreq(genFreq);
        p.outSyncSetPreloadSignalTimeMs(preloadMs);
        p.outSyncSetSendSignalBockTimeMs(blockMs);
        p.outSyncSetGenLastPointRequred(lastPoint);
        p.outSyncSetStreamLoadStopAtSignalEnd(stopAtEnd);
        p.setEchoEnabled(echo);
        p.outSyncDacSetChEnabled(0, true);
        p.outSyncDacSetChEnabled(2, true);
        p.outSyncDigSetChEnabled(1, true);
    });
}

void tst_StreamWorker::startStream()
{
    Error err;
    m_dev->outSyncGenStart(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(m_dev->outSyncGenState(), State::Running);
    m_gen = m_dev->outSyncGenerator();
}

void tst_StreamWorker::stop(Error &err, unsigned toutMs)
{
    m_dev->outSyncGenStopRequest(toutMs, err);
    m_dev->outSyncGenStop(err);
    QCOMPARE(m_dev->outSyncGenState(), State::Idle);
}

void tst_StreamWorker::expectedFrames(int frames, QVector<double> &dac, QVector<unsigned> &dig)
{
    const auto gen = m_gen;
    QVERIFY(gen);
    QList<QSharedPointer<SignalConfig>> dacSigs, digSigs;
    QList<const SignalConverter *> convs;
    for (const auto &s : gen->dacSignals()) {
        dacSigs << QSharedPointer<SignalConfig>(s->clone().release());
        convs << nullptr;
    }
    for (const auto &s : gen->digSignals())
        digSigs << QSharedPointer<SignalConfig>(s->clone().release());
    OutRamSignalGenerator fresh(dacSigs, gen->dacChannels(), convs, digSigs, gen->digChannels());
    fresh.genSignalsInit();
    Error err;
    fresh.genNextData(frames, dac, dig, err);
}

void tst_StreamWorker::preloadAndBlockSizes_data()
{
    QTest::addColumn<double>("genFreq");
    QTest::addColumn<int>("preloadMs");
    QTest::addColumn<int>("blockMs");
    QTest::addColumn<int>("preloadFrames");
    QTest::addColumn<int>("blockFrames");
    QTest::addColumn<QString>("sendCall");

    QTest::newRow("defaults at 100 kHz") << 100000. << 2000 << 200 << 200000 << 20000 << "send:300";
    QTest::newRow("1 kHz, 500 and 50 ms") << 1000. << 500 << 50 << 500 << 50 << "send:150";
    QTest::newRow("truncated: 333 Hz, 100 and 10 ms") << 333. << 100 << 10 << 33 << 3 << "send:110";
    QTest::newRow("a block under one frame still sends one")
        << 1000. << 10 << 0 << 10 << 1 << "send:100";
}

void tst_StreamWorker::preloadAndBlockSizes()
{
    QFETCH(double, genFreq);
    QFETCH(int, preloadMs);
    QFETCH(int, blockMs);
    QFETCH(int, preloadFrames);
    QFETCH(int, blockFrames);
    QFETCH(QString, sendCall);

    setMixedSignals();
    configure(genFreq, preloadMs, blockMs);
    // The device holds the preload and two blocks and plays nothing, so the worker stops there.
    m_dev->setPlayRateHz(0.001);
    m_dev->setCapacityFrames(static_cast<quint64>(preloadFrames + 2 * blockFrames));
    startStream();
    auto *mode = qobject_cast<DevOutSyncModeImplStream *>(m_dev->outSyncActiveMode());
    QVERIFY(mode);
    QCOMPARE(mode->preloadPoints(), qint64(preloadFrames));
    QVERIFY(mode->streamThread());
    QCOMPARE(mode->streamThread()->blockPoints(), qint64(blockFrames));
    QTRY_VERIFY(m_dev->busyAnswers() > 0);
    Error err;
    stop(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));

    const auto sends = m_dev->sends();
    QCOMPARE(sends.size(), 3);
    QCOMPARE(sends.at(0), qMakePair(2 * preloadFrames, preloadFrames));
    QCOMPARE(sends.at(1), qMakePair(2 * blockFrames, blockFrames));
    QCOMPARE(sends.at(2), qMakePair(2 * blockFrames, blockFrames));
    const QStringList calls = m_dev->calls();
    QCOMPARE(calls.at(calls.indexOf("streamInit") + 1), QStringLiteral("send:0")); // preload
    QCOMPARE(m_dev->callCount(sendCall), m_dev->callCount("send") - 1);
}

void tst_StreamWorker::hugeTimesStayBounded_data()
{
    QTest::addColumn<int>("preloadMs");
    QTest::addColumn<int>("blockMs");
    // About 24 days of preload: 8 channels at 192 kHz used to wrap the value count in int.
    QTest::newRow("preload of INT_MAX ms") << std::numeric_limits<int>::max() << 200;
    QTest::newRow("block of INT_MAX ms") << 100 << std::numeric_limits<int>::max();
    QTest::newRow("both of INT_MAX ms")
        << std::numeric_limits<int>::max() << std::numeric_limits<int>::max();
}

void tst_StreamWorker::hugeTimesStayBounded()
{
    QFETCH(int, preloadMs);
    QFETCH(int, blockMs);
    setMixedSignals();
    configure(192000, preloadMs, blockMs);
    m_dev->setPlayRateHz(0.001);
    const int chunk = DevOutSyncStreamThread::chunkFrames(3); // two DAC channels and a line
    m_dev->setCapacityFrames(quint64(2 * chunk));
    startStream();
    auto *mode = qobject_cast<DevOutSyncModeImplStream *>(m_dev->outSyncActiveMode());
    QVERIFY(mode);
    QCOMPARE(mode->preloadPoints(), qint64(preloadMs) * 192);
    QTRY_VERIFY(m_dev->busyAnswers() > 0);
    Error err;
    stop(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    // Generated and handed over in pieces of at most one chunk: memory does not grow with the
    // times asked for.
    const auto sends = m_dev->sends();
    QVERIFY(!sends.isEmpty());
    for (const auto &send : sends) {
        QVERIFY(send.second <= chunk);
        QCOMPARE(send.first, 2 * send.second);
    }
    // Nothing lost or repeated across the pieces.
    const int frames = m_dev->digWords().size();
    QVector<double> dac;
    QVector<unsigned> dig;
    expectedFrames(frames, dac, dig);
    QCOMPARE(m_dev->digWords(), dig);
}

void tst_StreamWorker::busyRetriesLoseAndRepeatNothing()
{
    setMixedSignals();
    configure(10000, 100, 20); // preload 1000 frames, blocks of 200
    m_dev->setPlayRateHz(0.001);
    m_dev->setCapacityFrames(1000 + 5 * 200);
    startStream();
    m_dev->setBusyPerBlock(3); // the preload must not be refused: that fails the start
    QTRY_VERIFY(m_dev->framesReceived() >= 2000);
    QTRY_VERIFY(m_dev->busyAnswers() > 3 * 5);
    Error err;
    QVector<double> dac;
    QVector<unsigned> dig;
    expectedFrames(2000, dac, dig);
    stop(err);
    QVERIFY(err.isSuccess());
    QCOMPARE(m_dev->sends().size(), 6);
    QCOMPARE(m_dev->dacValues(), dac);
    QCOMPARE(m_dev->digWords(), dig);
}

void tst_StreamWorker::busyForeverUntilStop()
{
    setMixedSignals();
    configure(10000, 100, 20);
    startStream();
    m_dev->setBusyForever(true);
    QTRY_VERIFY(m_dev->busyAnswers() >= 20);
    Error err;
    QElapsedTimer t;
    t.start();
    stop(err);
    QVERIFY(err.isSuccess());
    // The stop flag ends the retries: without it the retries, and so the stop wait (which has no
    // time limit), would go on forever. The bound leaves a slow, loaded machine ample room.
    QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
    // Whatever was accepted is exactly the start of the sequence.
    const int frames = m_dev->digWords().size();
    QVector<double> dac;
    QVector<unsigned> dig;
    expectedFrames(frames, dac, dig);
    QCOMPARE(m_dev->dacValues(), dac);
    QCOMPARE(m_dev->digWords(), dig);
}

void tst_StreamWorker::deferredDataIsDrained()
{
    // A signal that ends leaves the worker draining deferred data until the stop.
    Error err;
    m_dev->outSyncDacSetGenSignal(0, AnalogSignalConstConfig(1), err);
    configure(10000, 100, 20, false, true);
    m_dev->setDeferredFlushesPerBlock(3);
    startStream();
    QTRY_COMPARE(m_dev->callCount("tryFlush:100"), 3);
    stop(err);
    QVERIFY(err.isSuccess());
    QCOMPARE(m_dev->callCount("tryFlush:100"), 3);
}

void tst_StreamWorker::echoPacesTheWorker_data()
{
    QTest::addColumn<quint64>("overshoot");
    QTest::newRow("echo reaches the count") << quint64(0);
    QTest::newRow("echo reported beyond the count") << quint64(7);
}

void tst_StreamWorker::echoPacesTheWorker()
{
    QFETCH(quint64, overshoot);
    setMixedSignals();
    configure(10000, 100, 20, false, false, true); // preload 1000, blocks of 200
    m_dev->setPlayRateHz(10000);
    m_dev->setEchoOvershoot(overshoot);
    startStream();
    // 300 ms of pacing, about 3000 frames played at 10 kHz: the worker stays about one preload
    // ahead of the output, never more.
    QTest::qWait(300);
    const quint64 received = m_dev->framesReceived();
    Error err;
    stop(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QVERIFY2(received >= 2000, qPrintable(QString::number(received)));
    QVERIFY2(received <= 1000 + 350 * 10 + 200, qPrintable(QString::number(received)));
    const QVector<quint64> targets = m_dev->echoWaitTargets();
    QVERIFY(!targets.isEmpty());
    for (quint64 t : targets)
        QCOMPARE(t % 200, quint64(0)); // the worker's own count, preload excluded
    QVERIFY(m_dev->callCount("echoWait:120") == targets.size());
    QVERIFY(m_dev->callCount("sendFinish") >= targets.size() / 2); // flushed before each wait
}

void tst_StreamWorker::lastPointIsAZeroFrame_data()
{
    QTest::addColumn<bool>("echo");
    QTest::newRow("without echo") << false;
    QTest::newRow("with echo") << true;
}

void tst_StreamWorker::lastPointIsAZeroFrame()
{
    QFETCH(bool, echo);
    setMixedSignals();
    configure(10000, 100, 20, true, false, echo);
    m_dev->setPlayRateHz(echo ? 100000 : 0.001);
    if (!echo)
        m_dev->setCapacityFrames(1000 + 2 * 200);
    startStream();
    QTRY_VERIFY(m_dev->framesReceived() >= 1400);
    Error err;
    m_dev->outSyncGenStopRequest(30000, err);
    m_dev->setCapacityFrames(0); // room for the final frame
    m_dev->outSyncGenStop(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    const auto sends = m_dev->sends();
    QCOMPARE(sends.last(), qMakePair(2, 1));
    const QVector<double> dac = m_dev->dacValues();
    QCOMPARE(dac.mid(dac.size() - 2), (QVector<double>{0, 0}));
    QCOMPARE(m_dev->digWords().last(), 0u);
    if (echo) {
        // The final wait covers the preload, every block and the zero frame.
        quint64 blocks = 0;
        for (int i = 1; i < sends.size() - 1; ++i)
            blocks += static_cast<quint64>(sends.at(i).second);
        QCOMPARE(m_dev->echoWaitTargets().last(), 1000 + blocks + 1);
    }
}

void tst_StreamWorker::stopsAtSignalEnd_data()
{
    QTest::addColumn<double>("curveMs"); // one-shot curve length at 1 kHz
    QTest::addColumn<int>("preloadMs");
    QTest::addColumn<int>("blockMs");
    QTest::addColumn<QList<int>>("sendFrames");

    QTest::newRow("shorter than the preload: worker sends nothing")
        << 50. << 100 << 20 << QList<int>{50};
    QTest::newRow("blocks shrink to the remainder")
        << 170. << 100 << 30 << QList<int>{100, 30, 30, 10};
    QTest::newRow("ends on a block boundary") << 160. << 100 << 30 << QList<int>{100, 30, 30};
}

void tst_StreamWorker::stopsAtSignalEnd()
{
    QFETCH(double, curveMs);
    QFETCH(int, preloadMs);
    QFETCH(int, blockMs);
    QFETCH(QList<int>, sendFrames);

    AnalogSignalMultiPointConfig curve;
    curve.addPoint(0, 0, *AnalogSignalMultiPointConnectors::step());
    curve.addPoint(curveMs, 1, *AnalogSignalMultiPointConnectors::linear());
    curve.setPeriodicMode(false);
    Error err;
    m_dev->outSyncDacSetGenSignal(0, curve, err);
    m_dev->reconfigure([&](TestOutSyncPart &p) {
        p.outSyncSetRamMode(DevOutSyncConfig::OutSyncRamMode::Stream);
        p.setGenFreq(1000);
        p.outSyncSetPreloadSignalTimeMs(preloadMs);
        p.outSyncSetSendSignalBockTimeMs(blockMs);
        p.outSyncSetStreamLoadStopAtSignalEnd(true);
        p.outSyncDacSetChEnabled(0, true);
    });
    startStream();
    const int total = std::accumulate(sendFrames.begin(), sendFrames.end(), 0);
    QTRY_COMPARE(static_cast<int>(m_dev->framesReceived()), total);
    QTest::qWait(100); // the worker is draining now: nothing more arrives
    QCOMPARE(static_cast<int>(m_dev->framesReceived()), total);
    QCOMPARE(m_dev->outSyncGenState(), State::Running);
    stop(err);
    QVERIFY(err.isSuccess());
    QList<int> got;
    for (const auto &s : m_dev->sends())
        got << s.first;
    QCOMPARE(got, sendFrames);
    QCOMPARE(m_dev->dacValues().last(), 1.0 - 1.0 / curveMs); // the curve's last sample
}

void tst_StreamWorker::stopBudget_data()
{
    QTest::addColumn<int>("idleMs");
    QTest::addColumn<unsigned>("toutMs");
    QTest::addColumn<unsigned>("minStopTout");
    QTest::addColumn<unsigned>("maxStopTout");

    // The budget counts from the end of the data phase, not from the stop request.
    QTest::newRow("budget spent while the ended signal waited") << 300 << 200u << 0u << 0u;
    QTest::newRow("budget partly spent") << 300 << 10000u << 8000u << 9700u;
}

void tst_StreamWorker::stopBudget()
{
    QFETCH(int, idleMs);
    QFETCH(unsigned, toutMs);
    QFETCH(unsigned, minStopTout);
    QFETCH(unsigned, maxStopTout);

    Error err;
    m_dev->outSyncDacSetGenSignal(0, AnalogSignalConstConfig(1), err);
    configure(1000, 100, 20, false, true); // a constant ends after one frame
    startStream();
    // The ended signal waits idleMs for the stop: the time the stop budget has to count.
    QTest::qWait(idleMs);
    stop(err, toutMs);
    QVERIFY(err.isSuccess());
    QCOMPARE(m_dev->streamStopTouts().size(), 1);
    const unsigned got = m_dev->streamStopTouts().first();
    QVERIFY2(got >= minStopTout && got <= maxStopTout, qPrintable(QString::number(got)));
    QVERIFY(!m_dev->callsMadeOnlyFrom(QThread::currentThreadId(), "streamStop"));
}

void tst_StreamWorker::remainTout()
{
    QElapsedTimer timer;
    timer.start();
    QTest::qSleep(30);
    // Bracketed by the elapsed time before and after, so a stalled machine cannot fail it.
    const qint64 before = timer.elapsed();
    const unsigned left = DevOutSyncStreamThread::remainTout(timer, 1000);
    const qint64 after = timer.elapsed();
    QVERIFY(before >= 30);
    QVERIFY(qint64(left) <= qMax<qint64>(1000 - before, 0));
    QVERIFY(qint64(left) >= qMax<qint64>(1000 - after, 0));
    QCOMPARE(DevOutSyncStreamThread::remainTout(timer, 10), 0u);
    QCOMPARE(DevOutSyncStreamThread::pointsForTime(2000, 100000), qint64(200000));
    QCOMPARE(DevOutSyncStreamThread::pointsForTime(-5, 100000), qint64(0));
}

void tst_StreamWorker::sendErrorReachesTrackerOnOwningThread()
{
    setMixedSignals();
    configure(10000, 100, 20);
    m_dev->setPlayRateHz(10000);
    m_dev->setCapacityFrames(1400);
    const Error failure(-42, QStringLiteral("link lost"), Error::Type::DeviceApi);
    m_dev->failAt(TestOutDevice::Step::SendData, failure, 4); // preload and two blocks pass

    DevOutSyncStatusTracker *tracker = m_dev->outSyncStatusTracker();
    Qt::HANDLE deliveredOn = nullptr;
    Error delivered;
    connect(tracker, &DevOutSyncStatusTracker::errorOccured, this, [&](Error e) {
        deliveredOn = QThread::currentThreadId();
        delivered = e;
    });
    startStream();
    QTRY_VERIFY(!delivered.isSuccess());
    QCOMPARE(deliveredOn, QThread::currentThreadId());
    QCOMPARE(delivered, failure);
    QCOMPARE(delivered.msg(), failure.msg());
    QCOMPARE(tracker->lastError(), failure);
    // The worker finished the stream itself; the state machine waits for the stop.
    QCOMPARE(m_dev->streamStopTouts().size(), 1);
    QCOMPARE(m_dev->outSyncGenState(), State::Running);
    Error err;
    stop(err);
    QCOMPARE(err, failure); // the stop hands the run's error over as well
    QCOMPARE(m_dev->sends().size(), 3);
}

void tst_StreamWorker::stopErrorIsReported()
{
    setMixedSignals();
    configure(10000, 100, 20);
    m_dev->setPlayRateHz(0.001);
    m_dev->setCapacityFrames(1200);
    const Error failure(-43, QStringLiteral("stop failed"), Error::Type::DeviceApi);
    m_dev->failAt(TestOutDevice::Step::StreamStop, failure);
    QSignalSpy errors(m_dev->outSyncStatusTracker(), &DevOutSyncStatusTracker::errorOccured);
    startStream();
    Error err;
    stop(err);
    QCOMPARE(err, failure);
    // Announced for the stop, but queued: the stop may run inside a configure under the device
    // lock, where a consumer calling back into the device would deadlock.
    QCOMPARE(errors.count(), 0);
    QTRY_COMPARE(errors.count(), 1);
    QTest::qWait(50);
    QCOMPARE(errors.count(), 1); // and the worker's queued report is not repeated
}

namespace {
// Stops a running generation in its configure, as a module driver must before it rewrites the
// module's settings; the stop then runs under the device lock.
class StoppingTestDevice : public TestOutDevice
{
public:
    bool inConfigure = false;

protected:
    void protConfigure(const Kvaro::DeviceConfig &, Kvaro::Error &err) override
    {
        inConfigure = true;
        if (outSyncGenRunning())
            outSyncGenStop(err);
        inConfigure = false;
    }
};
} // namespace

void tst_StreamWorker::runErrorOfAConfigureStopIsQueued()
{
    auto *dev = new StoppingTestDevice;
    m_dev.reset(dev);
    setMixedSignals();
    configure(10000, 100, 20);
    m_dev->setPlayRateHz(0.001);
    m_dev->setCapacityFrames(1200);
    const Error failure(-44, QStringLiteral("stop failed"), Error::Type::DeviceApi);
    m_dev->failAt(TestOutDevice::Step::StreamStop, failure);
    int delivered = 0;
    bool deliveredInsideConfigure = false;
    Error reconfigureErr(-1, QStringLiteral("not called"), Error::Type::Library);
    connect(
        m_dev->outSyncStatusTracker(), &DevOutSyncStatusTracker::errorOccured, this, [&](Error) {
            ++delivered;
            deliveredInsideConfigure = dev->inConfigure;
            if (dev->inConfigure)
                return; // calling configure now would deadlock on the device lock
            // A consumer that reacts by configuring the device again.
            const TestOutConfig again(*static_cast<const TestOutConfig *>(dev->config().data()));
            reconfigureErr = Error();
            dev->configure(again, reconfigureErr);
        });
    startStream();
    const TestOutConfig cfg(*static_cast<const TestOutConfig *>(m_dev->config().data()));
    Error err;
    m_dev->configure(cfg, err);
    QCOMPARE(err, failure); // the configure's stop hands the run's error back
    QCOMPARE(m_dev->outSyncGenState(), State::Idle);
    QTRY_COMPARE(delivered, 1);
    QVERIFY(!deliveredInsideConfigure);
    QVERIFY2(reconfigureErr.isSuccess(), qPrintable(reconfigureErr.msg()));
}

void tst_StreamWorker::underflowIsForwarded()
{
    setMixedSignals();
    configure(10000, 100, 20);
    m_dev->setPlayRateHz(0.001);
    m_dev->setCapacityFrames(1600);
    m_dev->setUnderflowEveryBlock(true);
    QSignalSpy underflows(m_dev->outSyncStatusTracker(),
                          &DevOutSyncStatusTracker::underflowOccured);
    startStream();
    QTRY_COMPARE(underflows.count(), 3);
    Error err;
    stop(err);
    QVERIFY(err.isSuccess());
}

void tst_StreamWorker::updateIsRefusedWhileStreaming()
{
    setMixedSignals();
    configure(10000, 100, 20);
    m_dev->setPlayRateHz(10000);
    m_dev->setCapacityFrames(1400);
    startStream();
    const quint64 before = m_dev->framesReceived();
    Error err;
    m_dev->outSyncGenUpdate(err);
    QCOMPARE(err, StdErrors::OutGenRunning());
    QCOMPARE(m_dev->outSyncGenState(), State::Running);
    QTRY_VERIFY(m_dev->framesReceived() > before + 400); // generation goes on
    Error stopErr;
    stop(stopErr);
    QVERIFY(stopErr.isSuccess());
}

void tst_StreamWorker::stopBeforeStartCompleted()
{
    setMixedSignals();
    configure(10000, 100, 20);
    m_dev->setStartPollsNeeded(5);
    Error err;
    m_dev->outSyncGenStartRequest(err);
    QVERIFY(!m_dev->outSyncGenStartWaitDone(0, err));
    auto *mode = qobject_cast<DevOutSyncModeImplStream *>(m_dev->outSyncActiveMode());
    QVERIFY(mode && !mode->streamThread());
    stop(err, 1234);
    QVERIFY(err.isSuccess());
    QCOMPARE(m_dev->streamStopTouts(), QVector<unsigned>{1234});
    QVERIFY(m_dev->callsMadeOnlyFrom(QThread::currentThreadId(), "streamStop"));
    QCOMPARE(m_dev->sends().size(), 1); // the preload only
}

QTEST_GUILESS_MAIN(tst_StreamWorker)
#include "tst_streamworker.moc"
