/*
 * Drives the synchronous output controller of a test device through its generation state machine,
 * then checks the states, the error codes and the device calls it records. Each test gets a fresh
 * TestOutDevice from init, with a sine on DAC channel 0 and that channel enabled. Configuration
 * changes go through reconfigure, signals through the SetGenSignal calls, and a run moves through
 * prepare, start request, start wait, update and stop. The device records each hook call by name,
 * some with an argument after a colon, and can be told to fail one step or to need several start
 * polls. That is how failure paths and timeouts are provoked and checked against StdErrors
 * entries.
 */
#include "TestOutDevice.h"

#include "kvaro/core/StdErrors.h"
#include "kvaro/out/DevOutSyncModeImpl.h"
#include "kvaro/out/DevOutSyncModeImplCycle.h"
#include "kvaro/out/DevOutSyncModeImplStream.h"
#include "kvaro/out/DevOutSyncStatusTracker.h"
#include "kvaro/out/OutRamSignalGenerator.h"
#include "kvaro/signals/AnalogSignalConstConfig.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/signals/DiscreteSignalConstConfig.h"
#include "kvaro/signals/DiscreteSignalPulseConfig.h"
#include "kvaro/signals/SignalConverterLinear.h"

#include <QSignalSpy>
#include <QtTest>

#include <limits>
#include <memory>

using namespace Kvaro;
using State = DevOutSync::OutSyncGenState;
using Cfg = DevOutSyncConfig;
using DacWrites = QVector<QPair<int, double>>;
using DigWrites = QVector<QPair<unsigned, unsigned>>;

// The synchronous output controller: its state machine and refusals, presets, hardware-only runs
// and the status tracker, driven against the test device in cycle mode.
class tst_OutSync : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void transitions_data();
    void transitions();
    void startWaitPollsUntilConfirmed();
    void startTimeoutStopsTheDevice();
    void failedStepsLeaveDocumentedState_data();
    void failedStepsLeaveDocumentedState();
    void unsupportedModeIsRefused();
    void channelsTakingPart();
    void enabledChannelWithoutSignalOutputsZero();
    void presets_data();
    void presets();
    void presetsNeedDeviceSupport();
    void presetFirstIsConvertedOnce();
    void hardwareOnlyRun();
    void hardwareOnlyRunWithBaseHooks();
    void hardwareOnlyRunUpdates();
    void cycleUpdateLoadsNewCycle();
    void updateLosingEveryMemoryChannelIsRefused_data();
    void updateLosingEveryMemoryChannelIsRefused();
    void unusableRateIsRefused_data();
    void unusableRateIsRefused();
    void modeWithoutHooksReportsAnError();
    void echoTrackingFollowsTheRun();
    void statusTrackerFollowsActiveMode();

private:
    void enableDac(const QList<int> &chs);
    // Owned by the fixture and rebuilt for every test; tests that need another device type or
    // other flags build a local TestOutDevice instead.
    std::unique_ptr<TestOutDevice> m_dev;
};

void tst_OutSync::init()
{
    // A new device per test keeps call records, injected failures and poll counts from leaking
    // into the next test.
    m_dev.reset(new TestOutDevice);
    Error err;
    // The default run plays this sine on DAC channel 0. Its error is not checked here, so a
    // failing setup would only show in the tests themselves.
    m_dev->outSyncDacSetGenSignal(0, AnalogSignalSinConfig(1, 0, 1000), err);
    // Setting a signal alone does not make the channel take part; enabling it is a separate
    // configuration step.
    enableDac({0});
}

void tst_OutSync::cleanup()
{
    m_dev.reset();
}

void tst_OutSync::enableDac(const QList<int> &chs)
{
    // reconfigure hands the lambda the configuration part to edit. Only the listed channels are
    // touched, and every other channel keeps its setting.
    m_dev->reconfigure([&](TestOutSyncPart &p) {
        for (int ch : chs)
            p.outSyncDacSetChEnabled(ch, true);
    });
}

void tst_OutSync::transitions_data()
{
    // One row is a sequence of controller operations, with the expected state and error code after
    // each one.
    QTest::addColumn<QStringList>("ops");
    QTest::addColumn<QList<int>>("states"); // after each op
    QTest::addColumn<QList<int>>("codes");  // error code of each op

    // The codes are named: ok for success, running for a refusal while generation is active,
    // invalid for a refusal in the wrong state. The state codes in the rows are 0 idle, 1
    // prepared, 2 start requested, 3 running, 4 update requested and 5 stop requested, as the row
    // names show.
    const int ok = 0, running = -7, invalid = -20;
    QTest::newRow("prepare, request, wait, stop")
        << QStringList{"prepare", "startRequest", "startWait", "stop"} << QList<int>{1, 2, 3, 0}
        << QList<int>{ok, ok, ok, ok};
    // Later operations imply the earlier ones. A start request from idle prepares first, and a
    // start wait from idle also requests the start, so one call reaches state 2 or 3.
    QTest::newRow("start request in idle prepares first")
        << QStringList{"startRequest"} << QList<int>{2} << QList<int>{ok};
    QTest::newRow("start wait in idle requests first")
        << QStringList{"startWait"} << QList<int>{3} << QList<int>{ok};
    QTest::newRow("start wait when running")
        << QStringList{"start", "startWait"} << QList<int>{3, 3} << QList<int>{ok, ok};
    // Prepare may be repeated and stays in state 1. A second start request while one is pending is
    // refused with invalid and stays in state 2.
    QTest::newRow("prepare twice")
        << QStringList{"prepare", "prepare"} << QList<int>{1, 1} << QList<int>{ok, ok};
    QTest::newRow("prepare while running is refused")
        << QStringList{"start", "prepare"} << QList<int>{3, 3} << QList<int>{ok, running};
    QTest::newRow("start request while running is refused")
        << QStringList{"start", "startRequest"} << QList<int>{3, 3} << QList<int>{ok, running};
    QTest::newRow("start request twice is refused") << QStringList{"startRequest", "startRequest"}
                                                    << QList<int>{2, 2} << QList<int>{ok, invalid};
    // update from idle acts as a full start and ends in 3. updateRequest from idle only requests
    // the start, and the following updateWait completes it.
    QTest::newRow("update when not running starts")
        << QStringList{"update"} << QList<int>{3} << QList<int>{ok};
    QTest::newRow("update request when not running requests the start")
        << QStringList{"updateRequest", "updateWait"} << QList<int>{2, 3} << QList<int>{ok, ok};
    // While running, updateRequest moves to 4 and updateWait returns to 3.
    QTest::newRow("update request and wait while running")
        << QStringList{"start", "updateRequest", "updateWait"} << QList<int>{3, 4, 3}
        << QList<int>{ok, ok, ok};
    QTest::newRow("update while running")
        << QStringList{"start", "update"} << QList<int>{3, 3} << QList<int>{ok, ok};
    QTest::newRow("start request during an update is refused")
        << QStringList{"start", "updateRequest", "startRequest"} << QList<int>{3, 4, 4}
        << QList<int>{ok, ok, invalid};
    QTest::newRow("update wait while running does nothing")
        << QStringList{"start", "updateWait"} << QList<int>{3, 3} << QList<int>{ok, ok};
    // Stopping when no run exists succeeds without effect, and a prepared controller stays
    // prepared.
    QTest::newRow("stop request and stop in idle do nothing")
        << QStringList{"stopRequest", "stop"} << QList<int>{0, 0} << QList<int>{ok, ok};
    QTest::newRow("stop request and stop when prepared do nothing")
        << QStringList{"prepare", "stopRequest", "stop"} << QList<int>{1, 1, 1}
        << QList<int>{ok, ok, ok};
    // stopRequest holds state 5 until stop completes the run to idle.
    QTest::newRow("stop after a stop request completes it")
        << QStringList{"start", "stopRequest", "stop"} << QList<int>{3, 5, 0}
        << QList<int>{ok, ok, ok};
    QTest::newRow("stop of a requested start")
        << QStringList{"startRequest", "stop"} << QList<int>{2, 0} << QList<int>{ok, ok};
    QTest::newRow("stop during an update") << QStringList{"start", "updateRequest", "stop"}
                                           << QList<int>{3, 4, 0} << QList<int>{ok, ok, ok};
    // While a stop is pending, prepare reports running and startWait reports invalid; both keep
    // state 5.
    QTest::newRow("prepare while stopping is refused")
        << QStringList{"start", "stopRequest", "prepare"} << QList<int>{3, 5, 5}
        << QList<int>{ok, ok, running};
    QTest::newRow("start wait while stopping is refused")
        << QStringList{"start", "stopRequest", "startWait"} << QList<int>{3, 5, 5}
        << QList<int>{ok, ok, invalid};
    // After a full stop the controller can be started again from idle.
    QTest::newRow("a second run after a stop")
        << QStringList{"start", "stop", "start", "stop"} << QList<int>{3, 0, 3, 0}
        << QList<int>{ok, ok, ok, ok};
}

void tst_OutSync::transitions()
{
    QFETCH(QStringList, ops);
    QFETCH(QList<int>, states);
    QFETCH(QList<int>, codes);

    // Each operation gets a fresh Error. Code, state and running flag are checked after every
    // step, so a row fails at the first operation that diverges.
    for (int i = 0; i < ops.size(); ++i) {
        const QString &op = ops.at(i);
        Error err;
        // The waits pass a 0 timeout. With the default device this is enough to complete, as the
        // rows expecting state 3 after startWait show.
        if (op == "prepare")
            m_dev->outSyncGenPrepare(err);
        else if (op == "startRequest")
            m_dev->outSyncGenStartRequest(err);
        else if (op == "startWait")
            m_dev->outSyncGenStartWaitDone(0, err);
        else if (op == "start")
            m_dev->outSyncGenStart(err);
        else if (op == "updateRequest")
            m_dev->outSyncGenUpdateRequest(err);
        else if (op == "updateWait")
            m_dev->outSyncGenUpdateWaitDone(0, err);
        else if (op == "update")
            m_dev->outSyncGenUpdate(err);
        else if (op == "stopRequest")
            m_dev->outSyncGenStopRequest(err);
        else if (op == "stop")
            m_dev->outSyncGenStop(err);
        else
            QFAIL("unknown operation");
        QVERIFY2(err.code() == codes.at(i), qPrintable(op + ": " + err.msg()));
        QCOMPARE(static_cast<int>(m_dev->outSyncGenState()), states.at(i));
        // The running flag covers every state from 2 upward: a pending start, a run, an update and
        // a pending stop.
        QCOMPARE(m_dev->outSyncGenRunning(), states.at(i) >= 2);
    }
}

void tst_OutSync::startWaitPollsUntilConfirmed()
{
    // The device leaves the start unconfirmed for two polls. The first two waits return false and
    // stay StartRequested, and the third returns true, which gives 3 cycleStartWait calls.
    m_dev->setStartPollsNeeded(2);
    Error err;
    m_dev->outSyncGenStartRequest(err);
    QVERIFY(!m_dev->outSyncGenStartWaitDone(50, err));
    QVERIFY(!m_dev->outSyncGenStartWaitDone(50, err));
    QCOMPARE(m_dev->outSyncGenState(), State::StartRequested);
    QVERIFY(m_dev->outSyncGenStartWaitDone(50, err));
    QVERIFY(err.isSuccess());
    QCOMPARE(m_dev->outSyncGenState(), State::Running);
    QCOMPARE(m_dev->callCount("cycleStartWait"), 3);
}

void tst_OutSync::startTimeoutStopsTheDevice()
{
    // So many polls are needed that the blocking start gives up with the timeout error. The
    // controller then stops the device and returns to Idle instead of staying StartRequested.
    m_dev->setStartPollsNeeded(1000);
    Error err;
    m_dev->outSyncGenStart(err);
    QCOMPARE(err, StdErrors::OutGenStartTimeout());
    QCOMPARE(err.msg(), QStringLiteral("Generation start waiting timeout"));
    QCOMPARE(m_dev->outSyncGenState(), State::Idle);
    // Both a stop request, recorded with its argument, and exactly one stop must have been issued
    // after the timeout.
    QVERIFY(m_dev->calls().contains("cycleStopRequest:30000"));
    QCOMPARE(m_dev->callCount("cycleStop"), 1);
}

void tst_OutSync::failedStepsLeaveDocumentedState_data()
{
    // step is the TestOutDevice::Step made to fail, op the controller call, state the expected
    // state code afterwards, and notCalled the hooks that must not run after the failure.
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("state");
    QTest::addColumn<QStringList>("notCalled");

    using S = TestOutDevice::Step;
    // A failed cycle load ends prepare before the load is finished or hardware values are written,
    // and the controller stays idle.
    QTest::newRow("cycle load fails: prepare keeps idle")
        << int(S::CycleLoadStart) << "prepare" << 0 << QStringList{"cycleLoadFinish", "hardUpdate"};
    QTest::newRow("hardware update fails: prepare keeps idle")
        << int(S::HardUpdate) << "prepare" << 0 << QStringList{};
    QTest::newRow("start request fails: idle")
        << int(S::CycleStartRequest) << "startRequest" << 0 << QStringList{"cycleStartWait"};
    // A failed start wait keeps the start pending (state 2), so the wait can be repeated.
    QTest::newRow("start wait fails: stays requested")
        << int(S::CycleStartWait) << "startWait" << 2 << QStringList{};
    // A failed stop request keeps the run (3) and skips the stop itself. A failure inside the stop
    // still ends in idle.
    QTest::newRow("stop request fails: stays running")
        << int(S::CycleStopRequest) << "stopAfterStart" << 3 << QStringList{"cycleStop"};
    QTest::newRow("stop wait fails: idle all the same")
        << int(S::CycleStop) << "stopAfterStart" << 0 << QStringList{};
    // A failed update request keeps the run and never waits for the update.
    QTest::newRow("update load fails: stays running")
        << int(S::CycleUpdateRequest) << "updateAfterStart" << 3 << QStringList{"cycleUpdateWait"};
}

void tst_OutSync::failedStepsLeaveDocumentedState()
{
    QFETCH(int, step);
    QFETCH(QString, op);
    QFETCH(int, state);
    QFETCH(QStringList, notCalled);

    const Error failure(-1234, QStringLiteral("device says no"), Error::Type::DeviceApi);
    Error err;
    // The AfterStart operations need a running controller first. Records are cleared after that
    // start, so notCalled only sees calls made by the failing operation.
    if (op.endsWith("AfterStart")) {
        m_dev->outSyncGenStart(err);
        QVERIFY(err.isSuccess());
        m_dev->clearRecords();
    }
    // Only the chosen step fails, and its Error must reach the caller unchanged.
    m_dev->failAt(static_cast<TestOutDevice::Step>(step), failure);
    if (op == "prepare")
        m_dev->outSyncGenPrepare(err);
    else if (op == "startRequest")
        m_dev->outSyncGenStartRequest(err);
    else if (op == "startWait")
        QVERIFY(!m_dev->outSyncGenStartWaitDone(0, err));
    else if (op == "stopAfterStart")
        m_dev->outSyncGenStop(err);
    else if (op == "updateAfterStart")
        m_dev->outSyncGenUpdate(err);
    QCOMPARE(err, failure);
    // The message is checked apart from the Error comparison, so the device's text must also come
    // through.
    QCOMPARE(err.msg(), failure.msg());
    QCOMPARE(static_cast<int>(m_dev->outSyncGenState()), state);
    for (const QString &name : notCalled)
        QCOMPARE(m_dev->callCount(name), 0);

    // A failed stop request can be retried.
    if (state == 3 && op == "stopAfterStart") {
        // With the injected failure removed, the same stop succeeds from state 3 and ends in Idle.
        m_dev->clearFailures();
        Error again;
        m_dev->outSyncGenStop(again);
        QVERIFY(again.isSuccess());
        QCOMPARE(m_dev->outSyncGenState(), State::Idle);
    }
}

void tst_OutSync::unsupportedModeIsRefused()
{
    // Selecting Stream on this device makes the start refused before any device hook runs, so the
    // call record stays empty and the state stays Idle.
    TestOutDevice dev(TestOutTypeInfo::mod4(), true, false); // cycle mode only
    Error err;
    dev.outSyncDacSetGenSignal(0, AnalogSignalSinConfig(1, 0, 1000), err);
    dev.reconfigure([](TestOutSyncPart &p) {
        p.outSyncDacSetChEnabled(0, true);
        p.outSyncSetRamMode(Cfg::OutSyncRamMode::Stream);
    });
    dev.outSyncGenStart(err);
    QCOMPARE(err, StdErrors::UnsupportedOutSyncMode());
    QCOMPARE(dev.outSyncGenState(), State::Idle);
    QVERIFY(dev.calls().isEmpty());
}

void tst_OutSync::channelsTakingPart()
{
    Error err;
    m_dev->outSyncDacSetGenSignal(1, AnalogSignalConstConfig(1), err); // not enabled
    m_dev->outSyncDacSetGenSignal(2, AnalogSignalConstConfig(2), err); // enabled, sync off
    m_dev->outSyncDacSetGenSignal(3, AnalogSignalConstConfig(3), err); // enabled, hardware
    m_dev->outSyncDigSetGenSignal(4, DiscreteSignalConstConfig(true), err);
    m_dev->reconfigure([](TestOutSyncPart &p) {
        p.outSyncDacSetChEnabled(2, true);
        p.setSyncModeOff(2);
        p.outSyncDacSetChEnabled(3, true);
        p.outSyncDacSetChGenMode(3, Cfg::OutSyncChGenMode::Hard);
        p.outSyncDigSetChEnabled(4, true);
    });
    QVERIFY(m_dev->outSyncHasEnabledChannels());
    QVERIFY(m_dev->outSyncDacValidRamSignal(0));
    QVERIFY(!m_dev->outSyncDacValidRamSignal(1));
    QVERIFY(!m_dev->outSyncDacValidRamSignal(2));
    QVERIFY(!m_dev->outSyncDacValidRamSignal(3));
    QVERIFY(m_dev->outSyncDigValidRamSignal(4));

    m_dev->outSyncGenPrepare(err);
    QVERIFY(err.isSuccess());
    const auto gen = m_dev->outSyncGenerator();
    QCOMPARE(gen->dacChannels(), QList<int>{0});
    QCOMPARE(gen->digChannels(), QList<int>{4});

    // The stored signal is shared with the data source, so the engine's fit is visible.
    QVERIFY(m_dev->outSyncDacGenSignalMutable(0) == gen->dacSignals().at(0));
    QCOMPARE(m_dev->outSyncDacGenSignalMutable(0)->realSignalFreq(), 1000.0);

    // Clearing drops the stored signal, so the mutable accessor returns null for that channel
    // afterwards.
    m_dev->outSyncDacClearGenSignal(0);
    QVERIFY(m_dev->outSyncDacGenSignalMutable(0).isNull());
}

void tst_OutSync::enabledChannelWithoutSignalOutputsZero()
{
    Error err;
    // Channel 0 now plays a constant 1.5, and channel 2 is enabled with no signal set.
    m_dev->outSyncDacSetGenSignal(0, AnalogSignalConstConfig(1.5), err);
    enableDac({2});
    m_dev->outSyncGenStart(err);
    QVERIFY(err.isSuccess());
    // The expected load is one frame, holding 1.5 for channel 0 and 0 for the signal-less channel
    // 2.
    QCOMPARE(m_dev->cycleLoadFrames(), 1);
    QCOMPARE(m_dev->dacValues(), (QVector<double>{1.5, 0}));
    QVERIFY(m_dev->outSyncDacGenSignalMutable(2)); // a constant 0 was stored
}

void tst_OutSync::presets_data()
{
    // Preset type codes in the rows are 0 for first sample, 1 for special value and 2 for no
    // change, as the row names show.
    QTest::addColumn<QList<int>>("dacTypes"); // channels 0 and 1
    QTest::addColumn<QList<int>>("digTypes"); // lines 1 and 3
    QTest::addColumn<DacWrites>("dacWrites");
    QTest::addColumn<DigWrites>("digWrites");

    using DW = DacWrites;
    using GW = DigWrites;
    // Channel 0 plays a sine starting at 0.5, channel 1 a constant 2; line 1 is high, line 3 low.
    // Preset values: 7.5 and 8.5 V, lines 1 and 3 high.
    QTest::newRow("first samples")
        << QList<int>{0, 0} << QList<int>{0, 0} << DW{{0, 0.5}, {1, 2.0}} << GW{{0x2, ~0xAu}};
    QTest::newRow("special values")
        << QList<int>{1, 1} << QList<int>{1, 1} << DW{{0, 7.5}, {1, 8.5}} << GW{{0xA, ~0xAu}};
    QTest::newRow("no change writes nothing")
        << QList<int>{2, 2} << QList<int>{2, 2} << DW{} << GW{};
    QTest::newRow("mixed") << QList<int>{2, 1} << QList<int>{1, 2} << DW{{1, 8.5}}
                           << GW{{0x2, ~0x2u}};
}

void tst_OutSync::presets()
{
    QFETCH(QList<int>, dacTypes);
    QFETCH(QList<int>, digTypes);
    QFETCH(DacWrites, dacWrites);
    QFETCH(DigWrites, digWrites);

    Error err;
    m_dev->outSyncDacSetGenSignal(0, AnalogSignalSinConfig(1, 0.5, 1000), err);
    m_dev->outSyncDacSetGenSignal(1, AnalogSignalConstConfig(2), err);
    m_dev->outSyncDigSetGenSignal(1, DiscreteSignalConstConfig(true), err);
    m_dev->outSyncDigSetGenSignal(3, DiscreteSignalConstConfig(false), err);
    m_dev->reconfigure([&](TestOutSyncPart &p) {
        p.outSyncDacSetChEnabled(1, true);
        p.outSyncDigSetChEnabled(1, true);
        p.outSyncDigSetChEnabled(3, true);
        // The preset types come from the row. The values 7.5, 8.5, 1 and 5 only show up in the
        // writes of special-value presets.
        p.outSyncDacSetPreset(0, {static_cast<Cfg::PresetType>(dacTypes.at(0)), 7.5});
        p.outSyncDacSetPreset(1, {static_cast<Cfg::PresetType>(dacTypes.at(1)), 8.5});
        p.outSyncDigSetPreset(1, {static_cast<Cfg::PresetType>(digTypes.at(0)), 1});
        p.outSyncDigSetPreset(3, {static_cast<Cfg::PresetType>(digTypes.at(1)), 5});
    });
    m_dev->outSyncGenStart(err);
    QVERIFY(err.isSuccess());
    QCOMPARE(m_dev->asyncDacWrites(), dacWrites);
    QCOMPARE(m_dev->asyncDigWrites(), digWrites);
    // Presets come before the run, and the run starts again from sample 0.
    const QStringList calls = m_dev->calls();
    // The order check applies only when a DAC preset was written, since indexOf returns -1 when
    // nothing matches.
    if (!dacWrites.isEmpty())
        QVERIFY(calls.indexOf(QRegularExpression("asyncDac.*"))
                < calls.indexOf("cycleLoadStart:100"));
    // Whatever preset was written, the loaded cycle still begins with the first samples 0.5 and 2.
    QCOMPARE(m_dev->dacValues().mid(0, 2), (QVector<double>{0.5, 2}));
}

void tst_OutSync::presetsNeedDeviceSupport()
{
    // With mod2 the start succeeds, but a special-value preset produces no async write at all.
    TestOutDevice dev(TestOutTypeInfo::mod2());
    Error err;
    dev.outSyncDacSetGenSignal(0, AnalogSignalConstConfig(3), err);
    dev.reconfigure([](TestOutSyncPart &p) {
        p.outSyncDacSetChEnabled(0, true);
        p.outSyncDacSetPreset(0, {Cfg::PresetType::SpecVal, 1});
    });
    dev.outSyncGenStart(err);
    QVERIFY(err.isSuccess());
    QVERIFY(dev.asyncDacWrites().isEmpty());
    QVERIFY(dev.asyncDigWrites().isEmpty());
}

void tst_OutSync::presetFirstIsConvertedOnce()
{
    Error err;
    m_dev->outSyncDacSetGenSignal(0, AnalogSignalConstConfig(3), err);
    m_dev->outDacSetConverter(0, SignalConverterLinear(2, 1), err);
    m_dev->outSyncGenStart(err);
    QVERIFY(err.isSuccess());
    // The device receives 3 * 2 + 1 both as the preset and in the cycle.
    QCOMPARE(m_dev->asyncDacWrites(), (QVector<QPair<int, double>>{{0, 7.0}}));
    // If the value were converted again it would be 2 * 7 + 1 = 15. Both the preset and the cycle
    // must hold 7.
    QCOMPARE(m_dev->dacValues(), QVector<double>{7.0});
}

void tst_OutSync::hardwareOnlyRun()
{
    // Channel 0, the only enabled channel, switches to hardware generation, which leaves nothing
    // for memory playback.
    m_dev->reconfigure(
        [](TestOutSyncPart &p) { p.outSyncDacSetChGenMode(0, Cfg::OutSyncChGenMode::Hard); });
    // One unconfirmed poll: the first wait returns false and the second true, so hardOnlyStartWait
    // is recorded twice.
    m_dev->setStartPollsNeeded(1);
    Error err;
    m_dev->outSyncGenStartRequest(err);
    QVERIFY(err.isSuccess());
    QVERIFY(!m_dev->outSyncGenStartWaitDone(0, err));
    QVERIFY(m_dev->outSyncGenStartWaitDone(0, err));
    // A hardware-only run has no memory generator and no active mode, and it uses the hardOnly
    // hooks instead of the cycle ones.
    QVERIFY(m_dev->outSyncGenerator().isNull());
    QVERIFY(!m_dev->outSyncActiveMode());
    m_dev->outSyncGenStop(err);
    QVERIFY(err.isSuccess());
    QCOMPARE(m_dev->calls(), (QStringList{"hardUpdate", "hardOnlyStartRequest", "hardOnlyStartWait",
                                          "hardOnlyStartWait", "hardOnlyStop:30000"}));
    QCOMPARE(m_dev->outSyncGenState(), State::Idle);
}

void tst_OutSync::hardwareOnlyRunWithBaseHooks()
{
    // This device is built with false as its second argument. Enabling channel 0 in hardware mode
    // is then not enough: the start is refused with NoEnabledChannels and stays Idle.
    TestOutDevice dev(TestOutTypeInfo::mod4(), false);
    Error err;
    dev.reconfigure([](TestOutSyncPart &p) {
        p.outSyncDacSetChEnabled(0, true);
        p.outSyncDacSetChGenMode(0, Cfg::OutSyncChGenMode::Hard);
    });
    dev.outSyncGenStart(err);
    QCOMPARE(err, StdErrors::NoEnabledChannels());
    QCOMPARE(err.msg(), QStringLiteral("No one channel is enabled"));
    QCOMPARE(dev.outSyncGenState(), State::Idle);
}

void tst_OutSync::hardwareOnlyRunUpdates()
{
    m_dev->reconfigure(
        [](TestOutSyncPart &p) { p.outSyncDacSetChGenMode(0, Cfg::OutSyncChGenMode::Hard); });
    Error err;
    m_dev->outSyncGenStart(err);
    m_dev->clearRecords();
    // An update of a hardware-only run only rewrites hardware values; no cycle is loaded and no
    // update is requested.
    m_dev->outSyncGenUpdate(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(m_dev->outSyncGenState(), State::Running);
    QCOMPARE(m_dev->calls(), QStringList{"hardUpdate"});

    // Memory channels cannot join a hardware-only run without a restart.
    m_dev->reconfigure(
        [](TestOutSyncPart &p) { p.outSyncDacSetChGenMode(0, Cfg::OutSyncChGenMode::Ram); });
    Error err2;
    // Switching channel 0 back to memory mode during the hardware-only run makes the update
    // refused with invalid state, and the run goes on.
    m_dev->outSyncGenUpdate(err2);
    QCOMPARE(err2, StdErrors::OutGenInvalidState());
    QCOMPARE(m_dev->outSyncGenState(), State::Running);
}

void tst_OutSync::cycleUpdateLoadsNewCycle()
{
    Error err;
    m_dev->outSyncGenStart(err);
    // In cycle mode the active mode is a DevOutSyncModeImplCycle. The cast yields null otherwise,
    // and the next check stops the test.
    auto *cycle = qobject_cast<DevOutSyncModeImplCycle *>(m_dev->outSyncActiveMode());
    QVERIFY(cycle);
    QCOMPARE(cycle->cycleSize(), 100);
    QCOMPARE(m_dev->outSyncCycleSize(), 100);
    m_dev->clearRecords();
    // Raising the sine to 1500 changes the cycle from 100 to 200 samples. The update must load the
    // new cycle, request and wait for the switch, then write hardware values, in that order.
    m_dev->outSyncDacSetGenSignal(0, AnalogSignalSinConfig(1, 0, 1500), err);
    m_dev->outSyncGenUpdate(err);
    QVERIFY(err.isSuccess());
    QCOMPARE(cycle->cycleSize(), 200);
    QCOMPARE(m_dev->outSyncCycleSize(), 200);
    QCOMPARE(m_dev->calls(),
             (QStringList{"cycleLoadStart:200", "send:0", "sendFinish", "cycleLoadFinish",
                          "cycleUpdateRequest", "cycleUpdateWait", "hardUpdate"}));
    QVERIFY(m_dev->asyncDacWrites().isEmpty()); // no presets on an update
    m_dev->outSyncGenStop(err);
    QCOMPARE(m_dev->outSyncCycleSize(), 0); // no cycle between runs
}

void tst_OutSync::updateLosingEveryMemoryChannelIsRefused_data()
{
    QTest::addColumn<bool>("toHardware"); // else the channel is disabled
    QTest::newRow("the only memory channel disabled") << false;
    QTest::newRow("the only memory channel switched to hardware") << true;
}

void tst_OutSync::updateLosingEveryMemoryChannelIsRefused()
{
    QFETCH(bool, toHardware);
    Error err;
    m_dev->outSyncGenStart(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    // Either change leaves a running cycle with no memory channel left to play.
    m_dev->reconfigure([&](TestOutSyncPart &p) {
        if (toHardware)
            p.outSyncDacSetChGenMode(0, Cfg::OutSyncChGenMode::Hard);
        else
            p.outSyncDacSetChEnabled(0, false);
    });
    // Records are cleared after the start, so the counts below see only the update's calls.
    m_dev->clearRecords();
    // The old cycle would keep playing while the update reported success.
    m_dev->outSyncGenUpdate(err);
    // The update is refused before any device hook runs, and the run state is kept.
    QCOMPARE(err, StdErrors::OutGenInvalidState());
    QCOMPARE(m_dev->outSyncGenState(), State::Running);
    QCOMPARE(m_dev->callCount("cycleUpdateRequest"), 0);
    QCOMPARE(m_dev->callCount("hardUpdate"), 0);
}

void tst_OutSync::unusableRateIsRefused_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<bool>("stream");
    // Zero, negative, NaN and infinite generation rates are all refused, in cycle mode and in
    // stream mode.
    QTest::newRow("cycle, 0 Hz") << 0.0 << false;
    QTest::newRow("cycle, NaN") << std::numeric_limits<double>::quiet_NaN() << false;
    QTest::newRow("cycle, -1 Hz") << -1.0 << false;
    QTest::newRow("stream, 0 Hz") << 0.0 << true;
    QTest::newRow("stream, infinite") << std::numeric_limits<double>::infinity() << true;
}

void tst_OutSync::unusableRateIsRefused()
{
    QFETCH(double, rate);
    QFETCH(bool, stream);
    // The rate and mode are set first, and then a second sine channel is enabled next to channel
    // 0.
    m_dev->reconfigure([&](TestOutSyncPart &p) {
        p.setGenFreq(rate);
        if (stream)
            p.outSyncSetRamMode(Cfg::OutSyncRamMode::Stream);
    });
    Error err;
    m_dev->outSyncDacSetGenSignal(1, AnalogSignalSinConfig(1, 0, 1500), err);
    enableDac({0, 1});
    // Clearing records makes the send count cover only the start, so the rate must be refused
    // before any data is sent.
    m_dev->clearRecords();
    m_dev->outSyncGenStart(err);
    QCOMPARE(err, StdErrors::DeviceUnsupportedConfig());
    QCOMPARE(m_dev->outSyncGenState(), State::Idle);
    QCOMPARE(m_dev->callCount("send"), 0);
}

void tst_OutSync::modeWithoutHooksReportsAnError()
{
    // A mode built without device hooks (or handed no data source) must fail, not report a
    // success that moves the controller on with nothing loaded.
    QList<QSharedPointer<SignalConfig>> sigs{
        QSharedPointer<SignalConfig>(new AnalogSignalSinConfig(1, 0, 1000))};
    // A generator for one sine on channel 0 and a null generator: the first checks modes without
    // hooks, the second a missing data source.
    QSharedPointer<OutRamSignalGenerator> gen(
        new OutRamSignalGenerator(sigs, {0}, {nullptr}, {}, {}));
    QSharedPointer<OutRamSignalGenerator> none;
    // Both modes are built on the test device with nullptr as their second argument.
    DevOutSyncModeImplCycle cycle(m_dev.get(), nullptr);
    DevOutSyncModeImplStream stream(m_dev.get(), nullptr);
    // Each refusal is also a programming error, said once as a warning.
    QTest::ignoreMessage(QtWarningMsg,
                         "DevOutSyncModeImplCycle: cycle load without data source or device hooks");
    QTest::ignoreMessage(QtWarningMsg,
                         "DevOutSyncModeImplCycle: signal set-up without data source or device "
                         "hooks");
    QTest::ignoreMessage(QtWarningMsg,
                         "DevOutSyncModeImplStream: preload without data source or device hooks");
    QTest::ignoreMessage(QtWarningMsg,
                         "DevOutSyncModeImplStream: signal set-up without data source");
    // The same two refusals are checked on the cycle mode and the stream mode through the base
    // class interface.
    for (DevOutSyncModeImpl *mode :
         {static_cast<DevOutSyncModeImpl *>(&cycle), static_cast<DevOutSyncModeImpl *>(&stream)}) {
        Error err;
        mode->outSyncModeImplStartPrepare(gen, err);
        QCOMPARE(err, StdErrors::OutGenInvalidState());
        Error noSource;
        mode->outSyncModeImplSigSet(none, noSource);
        QCOMPARE(noSource, StdErrors::OutGenInvalidState());
    }
    Error err;
    // Only the cycle mode is also asked to start. Both the request and the wait refuse, and the
    // wait returns false.
    cycle.outSyncModeImplStartRequest(err);
    QCOMPARE(err, StdErrors::OutGenInvalidState());
    Error waitErr;
    QVERIFY(!cycle.outSyncModeImplStartWaitDone(10, waitErr));
    QCOMPARE(waitErr, StdErrors::OutGenInvalidState());
}

void tst_OutSync::echoTrackingFollowsTheRun()
{
    // With echo on, echo tracking must start before the device start request, and its stop must be
    // the very last recorded call.
    m_dev->reconfigure([](TestOutSyncPart &p) { p.setEchoEnabled(true); });
    Error err;
    m_dev->outSyncGenStart(err);
    m_dev->outSyncGenStop(err);
    QVERIFY(err.isSuccess());
    const QStringList calls = m_dev->calls();
    QVERIFY(calls.indexOf("echoStart") < calls.indexOf("cycleStartRequest"));
    QCOMPARE(calls.last(), QStringLiteral("echoStop"));

    // A failing echo start fails the start request before the device is asked to start.
    m_dev->clearRecords();
    const Error failure(-5, QStringLiteral("no echo"), Error::Type::DeviceApi);
    // A failing echo start fails the start request with that error, leaves Idle and never asks the
    // device to start.
    m_dev->failAt(TestOutDevice::Step::EchoStart, failure);
    Error err2;
    m_dev->outSyncGenStartRequest(err2);
    QCOMPARE(err2, failure);
    QCOMPARE(m_dev->outSyncGenState(), State::Idle);
    QCOMPARE(m_dev->callCount("cycleStartRequest"), 0);
}

void tst_OutSync::statusTrackerFollowsActiveMode()
{
    DevOutSyncStatusTracker *tracker = m_dev->outSyncStatusTracker();
    // The spies count signals re-emitted by the tracker, not those of the mode itself.
    QSignalSpy errors(tracker, &DevOutSyncStatusTracker::errorOccured);
    QSignalSpy underflows(tracker, &DevOutSyncStatusTracker::underflowOccured);
    Error err;
    m_dev->outSyncGenPrepare(err);
    m_dev->outSyncGenPrepare(err); // preparing again must not connect twice
    DevOutSyncModeImpl *mode = m_dev->outSyncActiveMode();
    QVERIFY(mode);
    const Error failure(-3, QStringLiteral("mid-run failure"), Error::Type::DeviceApi);
    // Emitting on the mode directly checks the tracker's connection. Each signal arrives exactly
    // once, and the error travels as the signal argument and is kept as lastError.
    emit mode->errorOccured(failure);
    emit mode->underflowOccured();
    QCOMPARE(errors.count(), 1);
    QCOMPARE(underflows.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<Error>(), failure);
    QCOMPARE(tracker->lastError(), failure);

    tracker->setError(Error()); // success is stored, not announced
    QCOMPARE(errors.count(), 1);
    QVERIFY(tracker->lastError().isSuccess());

    // A full run and stop clear the active mode. Emitting on the mode from the earlier prepare
    // must then no longer reach the tracker.
    m_dev->outSyncGenStart(err);
    m_dev->outSyncGenStop(err);
    QVERIFY(!m_dev->outSyncActiveMode());
    emit mode->errorOccured(failure);
    QCOMPARE(errors.count(), 1); // disconnected when the run stopped
}

// Runs the test slots without a GUI application object; the moc include supplies the meta-object
// code the slots need.
QTEST_GUILESS_MAIN(tst_OutSync)
#include "tst_outsync.moc"
