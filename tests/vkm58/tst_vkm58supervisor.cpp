// The supervisor of the program's module against a real vkmd: what ends a run without the
// program asking (the server killed or shut down, the channel dropped, the module stopping by
// itself) is known within a second, in cycle and in stream mode; the module is opened again when
// it can be, a slot taken meanwhile is told, and a module left playing is found.

#include "Vkm58Rig.h"

#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/vkm58/VKM58.h"
#include "kvaro/vkm58/VKM58Config.h"
#include "kvaro/vkm58/VKM58Supervisor.h"
#include "platform/vkm58api/vkm58api.h"
#include "platform/vkmapi/vkmapi.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Kvaro;

namespace {

enum class Mode { Cycle, Stream };
enum class Event { Kill, Shutdown, Drop, ModuleStop };

// One sine on channel 0 at 48 kHz, in cycle or stream mode; the module plays it.
void startSine(VKM58 &dev, Mode mode, Error &err)
{
    VKM58Config cfg;
    cfg.out().outSetSyncGenModeEnabled(true);
    cfg.out().outSyncSetRamMode(mode == Mode::Stream ? DevOutSyncConfig::OutSyncRamMode::Stream
                                                     : DevOutSyncConfig::OutSyncRamMode::Cycle);
    cfg.out().outSyncSetStdGenFreq(VKM58OutConfig::OutStdGenFreq::Freq48K);
    cfg.out().outSyncDacSetChEnabled(0, true);
    cfg.update();
    dev.configure(cfg, err);
    dev.outSyncDacSetGenSignal(0, AnalogSignalSinConfig(1, 0, 1000, 0), err);
    dev.outSyncGenStart(err);
}

} // namespace

Q_DECLARE_METATYPE(Mode)
Q_DECLARE_METATYPE(Event)

class tst_Vkm58Supervisor : public QObject
{
    Q_OBJECT

private slots:
    void runEndsNoticed_data();
    void runEndsNoticed();
    void reopenedWhenServerIsBack();
    void slotTakenThenFoundPlaying();
    void idleWhileAllIsWell();
};

void tst_Vkm58Supervisor::runEndsNoticed_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<Event>("event");
    for (Mode mode : {Mode::Cycle, Mode::Stream}) {
        const char *m = mode == Mode::Cycle ? "cycle" : "stream";
        QTest::addRow("%s, server killed", m) << mode << Event::Kill;
        QTest::addRow("%s, server shut down", m) << mode << Event::Shutdown;
        QTest::addRow("%s, channel dropped", m) << mode << Event::Drop;
        QTest::addRow("%s, module stops by itself", m) << mode << Event::ModuleStop;
    }
}

void tst_Vkm58Supervisor::runEndsNoticed()
{
    QFETCH(Mode, mode);
    QFETCH(Event, event);
    Vkm58Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    QSharedPointer<VKM58> dev = rig.openModule(1);
    QVERIFY2(dev, qPrintable(rig.errorString()));
    VKM58Supervisor supervisor;
    supervisor.watch(dev);
    QSignalSpy lost(&supervisor, &VKM58Supervisor::connectionLost);
    QSignalSpy stopped(&supervisor, &VKM58Supervisor::generationStopped);
    QSignalSpy playing(&supervisor, &VKM58Supervisor::foundPlaying);
    Error err;
    startSine(*dev, mode, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QTest::qWait(400);
    QCOMPARE(lost.count() + stopped.count() + playing.count(), 0);

    switch (event) {
    case Event::Kill:
        rig.vkmd().kill();
        break;
    case Event::Shutdown:
        rig.vkmd().stop();
        break;
    case Event::Drop:
        rig.ctl({"drop", Vkm58Rig::crateSerial(), "1"});
        break;
    case Event::ModuleStop:
        rig.ctl({"module", Vkm58Rig::crateSerial(), "1", "stop"});
        break;
    }
    // Known within a second; the program's run is over.
    if (event == Event::ModuleStop) {
        QVERIFY(stopped.wait(1000));
        QVERIFY(!supervisor.isLost());
        QVERIFY(dev->isOpened());
    } else {
        QVERIFY(lost.wait(1000));
        const auto loss = lost.at(0).at(0).value<VKM58Supervisor::Loss>();
        const auto lossErr = lost.at(0).at(1).value<Error>();
        QCOMPARE(loss, event == Event::Drop       ? VKM58Supervisor::Loss::Dropped
                       : event == Event::Shutdown ? VKM58Supervisor::Loss::ServerShutdown
                                                  : VKM58Supervisor::Loss::ConnectionLost);
        QCOMPARE(lossErr.type(), Error::Type::DeviceApi);
        QVERIFY(supervisor.isLost());
        QVERIFY(!dev->isOpened());
    }
    QVERIFY(!dev->outSyncGenRunning());
    QTest::qWait(2 * VKM58Supervisor::checkPeriodMs);
    QCOMPARE(lost.count() + stopped.count(), 1);
}

// The server comes back on its port: the same module object is open again within a few seconds,
// without a request, and a new run plays on it.
void tst_Vkm58Supervisor::reopenedWhenServerIsBack()
{
    Vkm58Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    QSharedPointer<VKM58> dev = rig.openModule(1);
    QVERIFY2(dev, qPrintable(rig.errorString()));
    VKM58Supervisor supervisor;
    supervisor.watch(dev);
    QSignalSpy lost(&supervisor, &VKM58Supervisor::connectionLost);
    QSignalSpy failed(&supervisor, &VKM58Supervisor::reopenFailed);
    QSignalSpy reopened(&supervisor, &VKM58Supervisor::reopened);
    Error err;
    startSine(*dev, Mode::Cycle, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));

    rig.vkmd().stop();
    QVERIFY(lost.wait(1000));
    // Tried again and again while the server is away, never as taken.
    QTRY_VERIFY_WITH_TIMEOUT(failed.count() >= 2, 3000);
    QVERIFY(!failed.at(0).at(1).toBool());
    QVERIFY2(rig.vkmd().restart(), qPrintable(rig.vkmd().errorString()));
    QVERIFY(reopened.wait(5000));
    QVERIFY(dev->isOpened());
    QVERIFY(!supervisor.isLost());

    err = Error();
    startSine(*dev, Mode::Cycle, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(rig.statusValue(1, "state"), QStringLiteral("running (cycle)"));
    dev->stopModule(1000, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(rig.statusValue(1, "state"), QStringLiteral("stopped"));
}

// The operator drops the program's channel and another client takes the module before the
// program is back: the program is told that the slot is taken. When the other client lets go, the
// program has the module again and finds it playing the cycle it left; it can stop it.
void tst_Vkm58Supervisor::slotTakenThenFoundPlaying()
{
    Vkm58Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    QSharedPointer<VKM58> dev = rig.openModule(1);
    QVERIFY2(dev, qPrintable(rig.errorString()));
    VKM58Supervisor supervisor;
    supervisor.watch(dev);
    QSignalSpy lost(&supervisor, &VKM58Supervisor::connectionLost);
    QSignalSpy failed(&supervisor, &VKM58Supervisor::reopenFailed);
    QSignalSpy reopened(&supervisor, &VKM58Supervisor::reopened);
    QSignalSpy playing(&supervisor, &VKM58Supervisor::foundPlaying);
    Error err;
    startSine(*dev, Mode::Cycle, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));

    rig.ctl({"drop", Vkm58Rig::crateSerial(), "1"});
    QVERIFY(lost.wait(1000));
    TVKM58 other;
    VKM58_Init(&other);
    QCOMPARE(VKM58_Open(&other, VkmdProcess::addr(), rig.vkmd().port(), Vkm58Rig::crateSerial(), 1),
             0);
    QVERIFY(failed.wait(3000));
    QVERIFY(failed.at(0).at(1).toBool());
    QCOMPARE(failed.at(0).at(0).value<Error>().code(), int(VKM_ERR_BUSY));
    QCOMPARE(reopened.count(), 0);
    VKM58_Close(&other);

    QVERIFY(reopened.wait(5000));
    // The first status after the open may come while the reopening is announced.
    QTRY_VERIFY_WITH_TIMEOUT(playing.count() == 1, 1000);
    QVERIFY(!dev->outSyncGenRunning());
    QCOMPARE(rig.statusValue(1, "state"), QStringLiteral("running (cycle)"));
    dev->stopModule(1000, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(rig.statusValue(1, "state"), QStringLiteral("stopped"));
    QTest::qWait(2 * VKM58Supervisor::checkPeriodMs);
    QCOMPARE(playing.count(), 1);
}

// A run of the program's own and its stop are no events.
void tst_Vkm58Supervisor::idleWhileAllIsWell()
{
    Vkm58Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    QSharedPointer<VKM58> dev = rig.openModule(1);
    QVERIFY2(dev, qPrintable(rig.errorString()));
    VKM58Supervisor supervisor;
    supervisor.watch(dev);
    QSignalSpy lost(&supervisor, &VKM58Supervisor::connectionLost);
    QSignalSpy stopped(&supervisor, &VKM58Supervisor::generationStopped);
    QSignalSpy playing(&supervisor, &VKM58Supervisor::foundPlaying);
    for (Mode mode : {Mode::Cycle, Mode::Stream}) {
        Error err;
        startSine(*dev, mode, err);
        QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
        QTest::qWait(4 * VKM58Supervisor::checkPeriodMs);
        dev->outSyncGenStop(err);
        QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
        QTest::qWait(4 * VKM58Supervisor::checkPeriodMs);
    }
    // Closed by the program: no loss either.
    dev->close();
    QTest::qWait(2 * VKM58Supervisor::checkPeriodMs);
    QCOMPARE(lost.count() + stopped.count() + playing.count(), 0);
}

QTEST_GUILESS_MAIN(tst_Vkm58Supervisor)
#include "tst_vkm58supervisor.moc"
