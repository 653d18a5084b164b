/*
 * Checks cycle mode with real signal objects. The fit rows build an OutRamSignalGenerator from
 * short text descriptions and run DevOutSyncModeImplCycle::outCalcCycleSigsParams on it. Each
 * signal is then checked for its adjusted frequency, its generation rate and periodic mode. The
 * device tests set signals on a TestOutDevice, enable the channels, then start generation. They
 * then compare the order of hook calls, the size of the single data send, and the frame that
 * follows the cycle. Further tests check that an oversized fit calls no hook, and which log line
 * and level each failing load step produces.
 */
#include "TestOutDevice.h"

#include "kvaro/core/StdErrors.h"
#include "kvaro/log/Log.h"
#include "kvaro/out/DevOutSyncModeImplCycle.h"
#include "kvaro/out/OutRamSignalGenerator.h"
#include "kvaro/signals/AnalogSignalConstConfig.h"
#include "kvaro/signals/AnalogSignalMultiPointConfig.h"
#include "kvaro/signals/AnalogSignalMultiPointConnectors.h"
#include "kvaro/signals/AnalogSignalPulseConfig.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/signals/DiscreteSignalConstConfig.h"
#include "kvaro/signals/DiscreteSignalPulseConfig.h"

#include <QtTest>

#include <memory>

using namespace Kvaro;

namespace {
// "sin:F", "pulse:F" (analog, strict), "const", "dpulse:F" (digital), "dconst", "once:MS" (a
// one-shot point curve of MS milliseconds).
QSharedPointer<SignalConfig> makeSignal(const QString &desc)
{
    // The text after the colon is the frequency for sin, pulse and dpulse, and the curve length in
    // milliseconds for once.
    const QStringList parts = desc.split(QLatin1Char(':'));
    const double f = parts.value(1).toDouble();
    SignalConfig *s = nullptr;
    if (parts.at(0) == "sin") {
        s = new AnalogSignalSinConfig(1, 0, f);
    } else if (parts.at(0) == "pulse") {
        s = new AnalogSignalPulseConfig(1, 0, f, 0.5, 0);
    } else if (parts.at(0) == "const") {
        s = new AnalogSignalConstConfig(0.5);
    } else if (parts.at(0) == "dpulse") {
        s = new DiscreteSignalPulseConfig(f, 0.5, 0);
    } else if (parts.at(0) == "dconst") {
        s = new DiscreteSignalConstConfig(true);
    } else if (parts.at(0) == "once") {
        // A step point at 0 followed by a linear rise to 1 at f, played once because periodic mode
        // is off.
        auto *c = new AnalogSignalMultiPointConfig;
        c->addPoint(0, 0, *AnalogSignalMultiPointConnectors::step());
        c->addPoint(f, 1, *AnalogSignalMultiPointConnectors::linear());
        c->setPeriodicMode(false);
        s = c;
    }
    // A kind not listed above leaves s null, and the shared pointer wraps that null.
    return QSharedPointer<SignalConfig>(s);
}

// Only the digital kinds, dpulse and dconst, start with 'd'.
bool isDigital(const QString &desc)
{
    return desc.startsWith('d');
}
} // namespace

// Cycle mode: the worked fits on real signals, the cycle load through the device hooks, and its
// log lines.
class tst_CycleMode : public QObject
{
    Q_OBJECT

private slots:
    void fit_data();
    void fit();
    void loadThroughDevice_data();
    void loadThroughDevice();
    void limitTooSmallLoadsNothing();
    void loadFailureIsLogged_data();
    void loadFailureIsLogged();
};

void tst_CycleMode::fit_data()
{
    QTest::addColumn<QStringList>("descs");
    QTest::addColumn<double>("genFreq");
    QTest::addColumn<int>("maxSize");
    // Failure rows also expect the error OutSignalTooManyPoints.
    QTest::addColumn<int>("cycle"); // 0: the fit fails
    QTest::addColumn<QList<double>>("realFreqs");

    QTest::newRow("sine 1000 Hz: 100 frames")
        << QStringList{"sin:1000"} << 1e5 << 1000000 << 100 << QList<double>{1000};
    QTest::newRow("1000 and 1500 Hz: 200 frames") << QStringList{"sin:1000", "sin:1500"} << 1e5
                                                  << 1000000 << 200 << QList<double>{1000, 1500};
    QTest::newRow("333 Hz, limit 100000")
        << QStringList{"sin:333"} << 1e5 << 100000 << 100000 << QList<double>{333};
    // 333.000333 is 1e5 * 10 / 3003: 10 periods in 3003 frames.
    QTest::newRow("333 Hz, limit 50000")
        << QStringList{"sin:333"} << 1e5 << 50000 << 3003 << QList<double>{333.000333};
    // 332.9634 is 1e5 * 3 / 901: 3 periods in 901 frames.
    QTest::newRow("333 Hz, limit 1000")
        << QStringList{"sin:333"} << 1e5 << 1000 << 901 << QList<double>{332.9634};
    QTest::newRow("strict pulse 30000 Hz: 3 samples")
        << QStringList{"pulse:30000"} << 1e5 << 1000000 << 3 << QList<double>{1e5 / 3};
    // The digital pulse is fitted to whole samples in the same way as the strict analog pulse.
    QTest::newRow("digital pulse 30000 Hz: 3 samples")
        << QStringList{"dpulse:30000"} << 1e5 << 1000000 << 3 << QList<double>{1e5 / 3};
    QTest::newRow("sine 70000 Hz: 2 frames")
        << QStringList{"sin:70000"} << 1e5 << 1000000 << 2 << QList<double>{50000};
    QTest::newRow("sine 80000 Hz: 2 frames")
        << QStringList{"sin:80000"} << 1e5 << 1000000 << 2 << QList<double>{100000};
    QTest::newRow("constants only: 1 frame")
        << QStringList{"const", "dconst"} << 1e5 << 1000000 << 1 << QList<double>{-1, -1};
    QTest::newRow("limit too small")
        << QStringList{"sin:1000"} << 1e5 << 50 << 0 << QList<double>{};
    // A 10 ms curve plays at 100 Hz and needs 1000 frames at 1e5, which also holds 10 periods of
    // the 1000 Hz sine.
    QTest::newRow("a one-shot curve repeats in the cycle")
        << QStringList{"once:10", "sin:1000"} << 1e5 << 1000000 << 1000 << QList<double>{100, 1000};
}

void tst_CycleMode::fit()
{
    QFETCH(QStringList, descs);
    QFETCH(double, genFreq);
    QFETCH(int, maxSize);
    QFETCH(int, cycle);
    QFETCH(QList<double>, realFreqs);

    QList<QSharedPointer<SignalConfig>> dac, dig;
    QList<int> dacChs, digChs;
    QList<const SignalConverter *> convs;
    // Analog and digital descriptions are numbered separately, each starting at channel 0, and
    // analog channels get no converter.
    for (const QString &desc : descs) {
        if (isDigital(desc)) {
            digChs << dig.size();
            dig << makeSignal(desc);
        } else {
            dacChs << dac.size();
            dac << makeSignal(desc);
            convs << nullptr;
        }
    }
    OutRamSignalGenerator gen(dac, dacChs, convs, dig, digChs);
    // Only the fit is called here, so the mode is built with null pointers.
    DevOutSyncModeImplCycle mode(nullptr, nullptr);
    // -5 is a value the fit never returns, so the failure branch can show that the output was not
    // written.
    int got = -5;
    Error err;
    mode.outCalcCycleSigsParams(gen, genFreq, maxSize, &got, err);
    if (cycle == 0) {
        QCOMPARE(err, StdErrors::OutSignalTooManyPoints());
        QCOMPARE(err.msg(), QStringLiteral("Output signal requires too many points"));
        QCOMPARE(got, -5); // unchanged
        return;
    }
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(got, cycle);
    for (int i = 0; i < gen.allSignals().size(); ++i) {
        const SignalConfig &s = *gen.allSignals().at(i);
        // The expected frequencies are rounded, so a relative tolerance of 1e-4 is used instead of
        // QCOMPARE.
        QVERIFY(qAbs(s.realSignalFreq() - realFreqs.at(i)) <= 1e-4 * qAbs(realFreqs.at(i)));
        QCOMPARE(s.realGenFreq(), genFreq);
        // Every signal leaves the fit in periodic mode, including a one-shot curve, so the cycle
        // can repeat.
        QVERIFY(s.periodicMode());
    }
}

void tst_CycleMode::loadThroughDevice_data()
{
    QTest::addColumn<QStringList>("descs"); // on DAC channels 0.. and lines 0..
    QTest::addColumn<int>("cycle");

    QTest::newRow("100 frames") << QStringList{"sin:1000"} << 100;
    QTest::newRow("200 frames, two channels and a line")
        << QStringList{"sin:1000", "sin:1500", "dpulse:500"} << 200;
    QTest::newRow("2 frames") << QStringList{"sin:70000"} << 2;
    QTest::newRow("constants: 1 frame") << QStringList{"const", "dconst"} << 1;
}

void tst_CycleMode::loadThroughDevice()
{
    QFETCH(QStringList, descs);
    QFETCH(int, cycle);

    TestOutDevice dev;
    Error err;
    int dacCh = 0, digCh = 0;
    for (const QString &desc : descs) {
        if (isDigital(desc))
            dev.outSyncDigSetGenSignal(digCh++, *makeSignal(desc), err);
        else
            dev.outSyncDacSetGenSignal(dacCh++, *makeSignal(desc), err);
    }
    // Channels are enabled inside reconfigure after their signals are set, so generation starts
    // with every described channel active.
    dev.reconfigure([&](TestOutSyncPart &p) {
        for (int i = 0; i < dacCh; ++i)
            p.outSyncDacSetChEnabled(i, true);
        for (int i = 0; i < digCh; ++i)
            p.outSyncDigSetChEnabled(i, true);
    });
    dev.outSyncGenStart(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(dev.cycleLoadFrames(), cycle);
    QStringList calls = dev.calls();
    // The regular expression keeps only the calls that do not start with "async".
    calls = calls.filter(QRegularExpression("^(?!async)")); // presets are another test's subject
    QCOMPARE(calls,
             (QStringList{QStringLiteral("cycleLoadStart:%1").arg(cycle), "send:0", "sendFinish",
                          "cycleLoadFinish", "hardUpdate", "cycleStartRequest", "cycleStartWait"}));
    // The whole cycle goes in a single send: cycle × channels analog values and one word per
    // frame, or no words when there are no lines.
    QCOMPARE(dev.sends(), (QVector<QPair<int, int>>{{cycle * dacCh, digCh ? cycle : 0}}));

    // Exactly one cycle: generating on continues with the first frame again.
    const auto gen = dev.outSyncGenerator();
    QVector<double> next;
    QVector<unsigned> nextDig;
    // Asking the generator for one more frame after the load must give the cycle's first frame
    // again, which shows the cycle holds whole periods.
    gen->genNextData(1, next, nextDig, err);
    const QVector<double> first = dev.dacValues().mid(0, dacCh);
    QCOMPARE(next.size(), first.size());
    for (int i = 0; i < next.size(); ++i)
        QVERIFY(qAbs(next.at(i) - first.at(i)) < 1e-9);
    // One digital word per frame, so the first frame has one word when lines exist and none
    // otherwise.
    QCOMPARE(nextDig, dev.digWords().mid(0, digCh ? 1 : 0));
}

void tst_CycleMode::limitTooSmallLoadsNothing()
{
    TestOutDevice dev;
    // A 50-frame limit is too small for the sine, so the fit fails during start.
    dev.setCycleMaxSize(50);
    Error err;
    dev.outSyncDacSetGenSignal(0, AnalogSignalSinConfig(1, 0, 1000), err);
    dev.reconfigure([](TestOutSyncPart &p) { p.outSyncDacSetChEnabled(0, true); });
    dev.outSyncGenStart(err);
    QCOMPARE(err, StdErrors::OutSignalTooManyPoints());
    QCOMPARE(dev.outSyncGenState(), DevOutSync::OutSyncGenState::Idle);
    // The failed fit stops generation before any device hook is recorded.
    QVERIFY(dev.calls().isEmpty());
}

void tst_CycleMode::loadFailureIsLogged_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("text");
    using S = TestOutDevice::Step;
    // -1 means no step fails, and the success message is expected instead.
    QTest::newRow("success") << -1 << "Output cycle generation setup done successfully";
    // The load start, send and load finish steps all report a setup error, while only the start
    // request reports a start error.
    QTest::newRow("load start") << int(S::CycleLoadStart) << "Output cycle generation setup error";
    QTest::newRow("send") << int(S::SendData) << "Output cycle generation setup error";
    QTest::newRow("load finish") << int(S::CycleLoadFinish)
                                 << "Output cycle generation setup error";
    QTest::newRow("start request")
        << int(S::CycleStartRequest) << "Output cycle generation start error";
}

void tst_CycleMode::loadFailureIsLogged()
{
    QFETCH(int, step);
    QFETCH(QString, text);

    TestOutDevice dev;
    Error err;
    dev.outSyncDacSetGenSignal(0, AnalogSignalSinConfig(1, 0, 1000), err);
    dev.reconfigure([](TestOutSyncPart &p) { p.outSyncDacSetChEnabled(0, true); });
    const Error failure(-9, QStringLiteral("hook failed"), Error::Type::DeviceApi);
    if (step >= 0)
        dev.failAt(static_cast<TestOutDevice::Step>(step), failure);

    QList<QSharedPointer<LogMessage>> msgs;
    // Log messages are collected only during the start call, then the connection is dropped.
    auto c = connect(&Log::instance(), &Log::message, this,
                     [&](QSharedPointer<LogMessage> m) { msgs << m; });
    dev.outSyncGenStart(err);
    disconnect(c);

    bool found = false;
    for (const auto &m : msgs) {
        // The device name comes before ": ", so only the end of the text is matched.
        if (!m->text().endsWith(QStringLiteral(": ") + text)) // "device: text"
            continue;
        found = true;
        // Every matching line must carry Detail with no error on success, or Error with the hook's
        // own error on failure.
        QCOMPARE(m->level().number(), step < 0 ? LogLevel::Detail : LogLevel::Error);
        QCOMPARE(m->err(), step < 0 ? Error() : failure);
    }
    QVERIFY2(found, qPrintable(text));
    // The hook's error also reaches the caller unchanged.
    QCOMPARE(err, step < 0 ? Error() : failure);
}

QTEST_GUILESS_MAIN(tst_CycleMode)
#include "tst_cyclemode.moc"
