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

#include <QElapsedTimer>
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

// The module of slot 1 on a fresh server, watched by a supervisor, with a spy on everything the
// supervisor says.
class Watched
{
public:
    bool start()
    {
        if (!rig.start() || !(dev = rig.openModule(1)))
            return false;
        supervisor.watch(dev);
        return true;
    }

    Vkm58Rig rig;
    QSharedPointer<VKM58> dev;
    VKM58Supervisor supervisor;
    QSignalSpy lost{&supervisor, &VKM58Supervisor::connectionLost};
    QSignalSpy stopped{&supervisor, &VKM58Supervisor::generationStopped};
    QSignalSpy playing{&supervisor, &VKM58Supervisor::foundPlaying};
    QSignalSpy failed{&supervisor, &VKM58Supervisor::reopenFailed};
    QSignalSpy reopened{&supervisor, &VKM58Supervisor::reopened};
};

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
    Watched w;
    QVERIFY2(w.start(), qPrintable(w.rig.errorString()));
    Error err;
    startSine(*w.dev, mode, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    // A run that plays well through more than one check of the supervisor: no event.
    QTest::qWait(400);
    QCOMPARE(w.lost.count() + w.stopped.count() + w.playing.count(), 0);

    QElapsedTimer sinceEvent;
    sinceEvent.start();
    switch (event) {
    case Event::Kill:
        w.rig.vkmd().kill();
        break;
    case Event::Shutdown:
        w.rig.vkmd().stop();
        break;
    case Event::Drop:
        w.rig.ctl({"drop", Vkm58Rig::crateSerial(), "1"});
        break;
    case Event::ModuleStop:
        w.rig.ctl({"module", Vkm58Rig::crateSerial(), "1", "stop"});
        break;
    }
    // Known within a second; the program's run is over.
    if (event == Event::ModuleStop) {
        QVERIFY(w.stopped.wait(1000));
        QVERIFY(!w.supervisor.isLost());
        QVERIFY(w.dev->isOpened());
    } else {
        QVERIFY(w.lost.wait(1000));
        const auto loss = w.lost.at(0).at(0).value<VKM58Supervisor::Loss>();
        const auto lossErr = w.lost.at(0).at(1).value<Error>();
        QCOMPARE(loss, event == Event::Drop       ? VKM58Supervisor::Loss::Dropped
                       : event == Event::Shutdown ? VKM58Supervisor::Loss::ServerShutdown
                                                  : VKM58Supervisor::Loss::ConnectionLost);
        QCOMPARE(lossErr.type(), Error::Type::DeviceApi);
        QVERIFY(w.supervisor.isLost());
        QVERIFY(!w.dev->isOpened());
    }
    // The waits above cannot end while the supervisor's check holds the thread: ending the run
    // must not wait for a module that takes no more words.
    QVERIFY2(sinceEvent.elapsed() < 3000, qPrintable(QString::number(sinceEvent.elapsed())));
    QVERIFY(!w.dev->outSyncGenRunning());
    // Two more checks: the end is told once.
    QTest::qWait(2 * VKM58Supervisor::checkPeriodMs);
    QCOMPARE(w.lost.count() + w.stopped.count(), 1);
}

// The server comes back on its port: the same module object is open again within a few seconds,
// without a request, and a new run plays on it.
void tst_Vkm58Supervisor::reopenedWhenServerIsBack()
{
    Watched w;
    QVERIFY2(w.start(), qPrintable(w.rig.errorString()));
    Error err;
    startSine(*w.dev, Mode::Cycle, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));

    w.rig.vkmd().stop();
    QVERIFY(w.lost.wait(1000));
    // Tried again and again while the server is away, never as taken.
    QTRY_VERIFY_WITH_TIMEOUT(w.failed.count() >= 2, 3000);
    QVERIFY(!w.failed.at(0).at(1).toBool());
    QVERIFY2(w.rig.vkmd().restart(), qPrintable(w.rig.vkmd().errorString()));
    QVERIFY(w.reopened.wait(5000));
    QVERIFY(w.dev->isOpened());
    QVERIFY(!w.supervisor.isLost());

    err = Error();
    startSine(*w.dev, Mode::Cycle, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(w.rig.statusValue(1, "state"), QStringLiteral("running_cycle"));
    w.dev->stopModule(1000, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(w.rig.statusValue(1, "state"), QStringLiteral("stopped"));
}

// The operator drops the program's channel and another client takes the module before the
// program is back: the program is told that the slot is taken. When the other client lets go, the
// program has the module again and finds it playing the cycle it left; it can stop it.
void tst_Vkm58Supervisor::slotTakenThenFoundPlaying()
{
    Watched w;
    QVERIFY2(w.start(), qPrintable(w.rig.errorString()));
    Error err;
    startSine(*w.dev, Mode::Cycle, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));

    w.rig.ctl({"drop", Vkm58Rig::crateSerial(), "1"});
    QVERIFY(w.lost.wait(1000));
    TVKM58 other;
    VKM58_Init(&other);
    QCOMPARE(
        VKM58_Open(&other, VkmdProcess::addr(), w.rig.vkmd().port(), Vkm58Rig::crateSerial(), 1),
        0);
    QVERIFY(w.failed.wait(3000));
    QVERIFY(w.failed.at(0).at(1).toBool());
    QCOMPARE(w.failed.at(0).at(0).value<Error>().code(), int(VKM_ERR_BUSY));
    QCOMPARE(w.reopened.count(), 0);
    VKM58_Close(&other);

    QVERIFY(w.reopened.wait(5000));
    // The first status after the open may come while the reopening is announced.
    QTRY_VERIFY_WITH_TIMEOUT(w.playing.count() == 1, 1000);
    QVERIFY(!w.dev->outSyncGenRunning());
    QCOMPARE(w.rig.statusValue(1, "state"), QStringLiteral("running_cycle"));
    w.dev->stopModule(1000, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(w.rig.statusValue(1, "state"), QStringLiteral("stopped"));
    // Two more checks: the run found playing is told once.
    QTest::qWait(2 * VKM58Supervisor::checkPeriodMs);
    QCOMPARE(w.playing.count(), 1);
}

// A run of the program's own and its stop are no events.
void tst_Vkm58Supervisor::idleWhileAllIsWell()
{
    Watched w;
    QVERIFY2(w.start(), qPrintable(w.rig.errorString()));
    // Each wait spans a few checks of the supervisor, during which it must stay silent.
    for (Mode mode : {Mode::Cycle, Mode::Stream}) {
        Error err;
        startSine(*w.dev, mode, err);
        QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
        QTest::qWait(4 * VKM58Supervisor::checkPeriodMs);
        w.dev->outSyncGenStop(err);
        QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
        QTest::qWait(4 * VKM58Supervisor::checkPeriodMs);
    }
    // Closed by the program: no loss either.
    w.dev->close();
    QTest::qWait(2 * VKM58Supervisor::checkPeriodMs);
    QCOMPARE(w.lost.count() + w.stopped.count() + w.playing.count(), 0);
}

QTEST_GUILESS_MAIN(tst_Vkm58Supervisor)
#include "tst_vkm58supervisor.moc"
