// Synchronous start of two VKM58 of the built-in crate through the library: one started as
// master makes the crate's start mark, which the other, waiting as slave on its DI2, follows.
// The recordings say on which tick of the crate clock their first frames lie: the slave's first
// point comes exactly one point after the master's, run after run and whatever the clock scale.

#include "Vkm58Rig.h"
#include "tests/support/WavRecording.h"

#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/vkm58/VKM58.h"
#include "kvaro/vkm58/VKM58Config.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace Kvaro;

class tst_Vkm58Sync : public QObject
{
    Q_OBJECT

private slots:
    void masterStartsSlave_data();
    void masterStartsSlave();
};

void tst_Vkm58Sync::masterStartsSlave_data()
{
    QTest::addColumn<QString>("clockScale");
    QTest::addColumn<int>("rate");
    QTest::newRow("clock scale 1, 192 kHz") << "1" << int(VKM58OutConfig::OutStdGenFreq::Freq192K);
    QTest::newRow("clock scale 1, 48 kHz") << "1" << int(VKM58OutConfig::OutStdGenFreq::Freq48K);
    QTest::newRow("clock scale 40, 192 kHz")
        << "40" << int(VKM58OutConfig::OutStdGenFreq::Freq192K);
}

void tst_Vkm58Sync::masterStartsSlave()
{
    QFETCH(QString, clockScale);
    QFETCH(int, rate);
    Vkm58Rig rig;
    QVERIFY2(rig.startBuiltIn({"--clock-scale", clockScale}), qPrintable(rig.errorString()));
    QSharedPointer<VKM58> master = rig.openModule(1);
    QVERIFY2(master, qPrintable(rig.errorString()));
    QSharedPointer<VKM58> slave = rig.openModule(2);
    QVERIFY2(slave, qPrintable(rig.errorString()));

    Error err;
    for (VKM58 *dev : {master.data(), slave.data()}) {
        VKM58Config cfg;
        cfg.out().outSetSyncGenModeEnabled(true);
        cfg.out().outSyncSetStdGenFreq(VKM58OutConfig::OutStdGenFreq(rate));
        cfg.out().outSyncDacSetChEnabled(0, true);
        cfg.sync().setSyncStartMode(dev == master.data() ? VKM58SyncConfig::SyncStartMode::Master
                                                         : VKM58SyncConfig::SyncStartMode::Slave);
        cfg.update();
        dev->configure(cfg, err);
        QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
        dev->outSyncDacSetGenSignal(0, AnalogSignalSinConfig(1, 0.5, 1000, 0), err);
    }

    for (int run = 0; run < 3; ++run) {
        slave->outSyncGenStartRequest(err);
        QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
        QVERIFY(!slave->outSyncGenStartWaitDone(20, err));
        QCOMPARE(rig.statusValue(2, "state"), QStringLiteral("waiting"));
        master->outSyncGenStart(err);
        QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
        QElapsedTimer timer;
        timer.start();
        bool started = false;
        while (!started && timer.elapsed() < 3000 && err.isSuccess())
            started = slave->outSyncGenStartWaitDone(50, err);
        QVERIFY2(started, qPrintable(err.msg()));
        // The slave starts after the master: both have more than the 100 frames checked below.
        QTRY_VERIFY_WITH_TIMEOUT(rig.playing(101, 2), 5000);
        master->outSyncGenStop(err);
        slave->outSyncGenStop(err);
        QVERIFY2(err.isSuccess(), qPrintable(err.msg()));

        WavRecording m;
        WavRecording s;
        QVERIFY2(m.loadFinished(rig.lastRecording(1)), qPrintable(m.errorString()));
        QVERIFY2(s.loadFinished(rig.lastRecording(2)), qPrintable(s.errorString()));
        qint64 mTick = 0;
        qint64 mStep = 0;
        qint64 sTick = 0;
        qint64 sStep = 0;
        QVERIFY2(m.crateClock(mTick, mStep), qPrintable(m.comment()));
        QVERIFY2(s.crateClock(sTick, sStep), qPrintable(s.comment()));
        QCOMPARE(mStep, qint64(18432000 / m.rateHz()));
        QCOMPARE(sStep, mStep);
        // Frame k of the slave lies on frame k + 1 of the master.
        QCOMPARE(sTick - mTick, mStep);
        QVERIFY(m.frames() > 100 && s.frames() > 100);
    }
}

QTEST_GUILESS_MAIN(tst_Vkm58Sync)
#include "tst_vkm58sync.moc"
