// The simulated VKM58 through the module API: opening and identity, configuration checks, the
// configuration read back, digital input levels, the generation rate the module really uses, and
// stopping.

#include "tests/platform/tst_vkm58_fixture.h"

#include <QtTest>

#include <cmath>

class tst_Vkm58ApiModule : public QObject
{
    Q_OBJECT

private slots:
    void identity_data();
    void identity();
    void openErrors();
    void configureChecks_data();
    void configureChecks();
    void getConfigRestoresFactoryCorrection();
    void digitalInputLevels();
    void rateChoice();
    void stop();
};

void tst_Vkm58ApiModule::identity_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("modification");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("fpga");
    QTest::addColumn<int>("pld");
    // Values the simulator gives when no keys are set.
    QTest::newRow("defaults") << QString() << "5801N16S0001" << 1 << 8 << 23 << 5;
    // The calibration key carries four numbers per channel for eight channels, in the order
    // offset1, scale1, offset10, scale10, as the checks on channel 1 below show.
    QTest::newRow("configured modification 1 with 4 channels")
        << "serial = 58A0017\nchannels = 4\nfpga_version = 41\npld_version = 7\n"
           "calibration = 0.01 1.002 0.001 0.998  0.02 1.003 0.002 0.997  0 1 0 1  0 1 0 1"
           "  0 1 0 1  0 1 0 1  0 1 0 1  0 1 0 1\n"
           "afc_fd0 = 96000\nafc_f0 = 12000\nafc_k = 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8\n"
        << "58A0017" << 1 << 4 << 41 << 7;
    QTest::newRow("modification 2") << "modification = 2"
                                    << "5801N16S0001" << 2 << 8 << 23 << 5;
    QTest::newRow("modification 3 has no DAC channels") << "modification = 3"
                                                        << "5801N16S0001" << 3 << 0 << 23 << 5;
}

// Open fills module information, calibration table and factory correction from the module.
void tst_Vkm58ApiModule::identity()
{
    QFETCH(QString, keys);
    QFETCH(QString, serial);
    QFETCH(int, modification);
    QFETCH(int, channels);
    QFETCH(int, fpga);
    QFETCH(int, pld);
    Vkm58Fixture fx;
    QVERIFY2(fx.start(keys), qPrintable(fx.errorString()));
    Vkm58Record rec;
    QCOMPARE(fx.open(rec.get()), 0);
    // IsOpened answers 0 for an open record and VKM58_ERR_NOT_OPENED once it is closed.
    QCOMPARE(VKM58_IsOpened(rec.get()), 0);
    QCOMPARE(QString::fromLatin1(rec->info.serial), serial);
    QCOMPARE(int(rec->info.modification), modification);
    QCOMPARE(int(rec->info.dacChCnt), channels);
    QCOMPARE(int(rec->info.fpgaVer), fpga);
    QCOMPARE(int(rec->info.pldVer), pld);
    // Page and FIFO sizes are expected to be the same for every row, whatever the modification or
    // channel count.
    QCOMPARE(rec->info.pageWords, 4194304u);
    QCOMPARE(rec->info.fifoWords, 524288u);
    // Open reads the module's correction values but leaves the correction switched off, even when
    // the module holds values of its own.
    QCOMPARE(int(rec->correction.enable), 0);
    if (keys.contains(QLatin1String("calibration"))) {
        QCOMPARE(rec->calibr[1].offset1, 0.02f);
        QCOMPARE(rec->calibr[1].scale1, 1.003f);
        QCOMPARE(rec->calibr[1].offset10, 0.002f);
        QCOMPARE(rec->calibr[1].scale10, 0.997f);
        QCOMPARE(rec->correction.fd0, 96000.0);
        QCOMPARE(rec->correction.f0, 12000.0);
        QCOMPARE(rec->correction.k[7], 0.8);
    } else {
        // The default module has a calibration of its own: no channel is ideal.
        for (int ch = 0; ch < 8; ++ch)
            QVERIFY(rec->calibr[ch].offset1 != 0.0f || rec->calibr[ch].scale1 != 1.0f);
        QCOMPARE(rec->correction.fd0, 192000.0);
        QCOMPARE(rec->correction.f0, 10000.0);
    }
    QCOMPARE(VKM58_Close(rec.get()), 0);
    QCOMPARE(VKM58_IsOpened(rec.get()), VKM58_ERR_NOT_OPENED);
}

void tst_Vkm58ApiModule::openErrors()
{
    Vkm58Fixture fx;
    QVERIFY2(fx.start(), qPrintable(fx.errorString()));
    Vkm58Record a;
    QCOMPARE(fx.open(a.get()), 0);
    Vkm58Record b;
    // A module already held by another record is refused as busy, and the failed open leaves the
    // second record closed.
    QCOMPARE(fx.open(b.get()), int(VKM_ERR_BUSY));
    QCOMPARE(VKM58_IsOpened(b.get()), VKM58_ERR_NOT_OPENED);
    QCOMPARE(fx.open(b.get(), 3), int(VKM_ERR_NO_MODULE));
    QCOMPARE(VKM58_Open(b.get(), VkmdProcess::addr(), fx.vkmd().port(), "NOSUCHCRATE", 1),
             int(VKM_ERR_CRATE_NOT_FOUND));
    TVKM58 raw;
    // A record filled with 0xA5 has never passed through VKM58_Init, and Open must detect that
    // before using it.
    memset(&raw, 0xA5, sizeof raw);
    QCOMPARE(VKM58_Open(&raw, VkmdProcess::addr(), fx.vkmd().port(), Vkm58Fixture::kCrate, 1),
             VKM58_ERR_NOT_INITIALIZED);
    // Calls on a closed record say so instead of touching the network.
    uint8_t levels = 0;
    QCOMPARE(VKM58_DIAsyncIn(b.get(), &levels), VKM58_ERR_NOT_OPENED);
    QCOMPARE(VKM58_Configure(b.get()), VKM58_ERR_NOT_OPENED);
}

void tst_Vkm58ApiModule::configureChecks_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("status");
    QTest::newRow("arithmetic source 9") << "source" << VKM58_ERR_ARITH_SRC;
    QTest::newRow("range 1 on modification 2") << "range" << VKM58_ERR_RANGE;
    QTest::newRow("amplitude not a number") << "nan" << VKM58_ERR_SIGNAL_PARAMS;
    QTest::newRow("channel beyond the module's four") << "channel" << VKM58_ERR_CHANNEL;
    QTest::newRow("both inputs at the full bit rate") << "inputs" << VKM58_ERR_IN_STREAM;
    QTest::newRow("slave edge 2") << "edge" << VKM58_ERR_SYNC_START;
    QTest::newRow("correction K of 0") << "correction" << VKM58_ERR_CORRECTION;
}

void tst_Vkm58ApiModule::configureChecks()
{
    QFETCH(QString, fault);
    QFETCH(int, status);
    Vkm58Fixture fx;
    QVERIFY2(fx.start(QStringLiteral("channels = 4"), QString()), qPrintable(fx.errorString()));
    Vkm58Record rec;
    QCOMPARE(fx.open(rec.get(), fault == QLatin1String("range") ? 2 : 1), 0);
    TVKM58_CONFIG &c = rec->cfg;
    c.ch[0].enabled = 1;
    // The unchanged configuration is accepted first, so the one fault set below is what makes the
    // second Configure fail.
    QCOMPARE(VKM58_Configure(rec.get()), 0);
    if (fault == QLatin1String("source"))
        c.ch[0].source = 9;
    else if (fault == QLatin1String("range"))
        c.ch[0].range = 1;
    else if (fault == QLatin1String("nan"))
        c.ch[0].amplitude = std::nan("");
    else if (fault == QLatin1String("channel"))
        c.ch[5].enabled = 1;
    else if (fault == QLatin1String("inputs"))
        c.inStream = TVKM58_IN_STREAM_CONFIG{VKM58_IN_MODE_DIN, 0, VKM58_IN_SELECT_BOTH, 0};
    else if (fault == QLatin1String("edge"))
        c.syncStart.slaveEdge = 2;
    else if (fault == QLatin1String("correction")) {
        rec->correction.enable = 1;
        rec->correction.k[3] = 0.0;
    }
    QCOMPARE(VKM58_Configure(rec.get()), status);
    // Every configuration error must have a text of its own rather than the catch-all.
    QVERIFY(QString::fromLatin1(VKM58_GetErrorString(status)) != QLatin1String("Unknown error"));
}

// GetConfig reloads what the module holds and the module's own correction values, so that an
// application switching from hand-entered values back to the factory ones gets them back.
void tst_Vkm58ApiModule::getConfigRestoresFactoryCorrection()
{
    Vkm58Fixture fx;
    QVERIFY2(fx.start(), qPrintable(fx.errorString()));
    Vkm58Record rec;
    QCOMPARE(fx.open(rec.get()), 0);
    const TVKM58_AFC_CORRECTION factory = rec->correction;
    rec->cfg.ch[3].enabled = 1;
    rec->cfg.ch[3].range = 1;
    rec->cfg.mode = VKM58_MODE_STREAM;
    // 18432000 / 307 is 60039.1 Hz and / 308 is 59844.2 Hz, so the nearest divider is 307, the
    // value read back below.
    QCOMPARE(VKM58_FillOutFreq(&rec->cfg, 60000.0, nullptr), 0);
    rec->correction.enable = 1;
    rec->correction.f0 = 5000.0;
    for (double &k : rec->correction.k)
        k = 0.5;
    QCOMPARE(VKM58_Configure(rec.get()), 0);

    Vkm58Record other;
    // The first record is closed and a fresh one opened, so what GetConfig returns comes from the
    // module and not from memory left in the record.
    QCOMPARE(VKM58_Close(rec.get()), 0);
    QCOMPARE(fx.open(other.get()), 0);
    QCOMPARE(VKM58_GetConfig(other.get()), 0);
    QCOMPARE(int(other->cfg.ch[3].enabled), 1);
    QCOMPARE(int(other->cfg.ch[3].range), 1);
    QCOMPARE(int(other->cfg.mode), int(VKM58_MODE_STREAM));
    QCOMPARE(int(other->cfg.freqDivider), 307);
    // The hand-entered correction was switched on and changed before Configure, yet GetConfig
    // brings back the module's values with the correction off.
    QCOMPARE(int(other->correction.enable), 0);
    QCOMPARE(other->correction.f0, factory.f0);
    QCOMPARE(other->correction.k[5], factory.k[5]);
}

void tst_Vkm58ApiModule::digitalInputLevels()
{
    Vkm58Fixture fx;
    QVERIFY2(fx.start(QStringLiteral("di1 = 1\ndi2 = 0")), qPrintable(fx.errorString()));
    Vkm58Record rec;
    QCOMPARE(fx.open(rec.get()), 0);
    uint8_t levels = 0xFF;
    QCOMPARE(VKM58_DIAsyncIn(rec.get(), &levels), 0);
    // Bit 0 is input 1 and bit 1 is input 2: input 1 high and input 2 low read as 1.
    QCOMPARE(int(levels), 1);
    fx.vkmd().ctl({QStringLiteral("di"), QLatin1String(Vkm58Fixture::kCrate), QStringLiteral("1"),
                   QStringLiteral("2"), QStringLiteral("high")});
    QCOMPARE(VKM58_DIAsyncIn(rec.get(), &levels), 0);
    // Driving input 2 high sets bit 1 as well, giving 3; driving input 1 low below then leaves 2.
    QCOMPARE(int(levels), 3);
    fx.vkmd().ctl({QStringLiteral("di"), QLatin1String(Vkm58Fixture::kCrate), QStringLiteral("1"),
                   QStringLiteral("1"), QStringLiteral("low")});
    QCOMPARE(VKM58_DIAsyncIn(rec.get(), &levels), 0);
    QCOMPARE(int(levels), 2);
}

// A request of 100000 Hz gives the nearest rate of the module's clock, and the module really
// plays at it: its status and the recording's sample rate say so.
void tst_Vkm58ApiModule::rateChoice()
{
    Vkm58Fixture fx;
    QVERIFY2(fx.start(), qPrintable(fx.errorString()));
    Vkm58Record rec;
    QCOMPARE(fx.open(rec.get()), 0);
    double actual = 0.0;
    QCOMPARE(VKM58_FillOutFreq(&rec->cfg, 100000.0, &actual), 0);
    QCOMPARE(actual, 18432000.0 / 184);
    rec->cfg.ch[0].enabled = 1;
    QCOMPARE(VKM58_Configure(rec.get()), 0);
    // The simulator reports 18432000 / 184 to three decimals, confirming that the divider chosen
    // locally reached the module.
    QCOMPARE(fx.status(1, QStringLiteral("rate_hz")), QStringLiteral("100173.913"));
    QCOMPARE(fx.status(1, QStringLiteral("divider")), QStringLiteral("184"));
    QCOMPARE(VKM58_SwitchCyclePageRequest(rec.get(), 0), 0);
    QCOMPARE(VKM58_SwitchCyclePageWaitDone(rec.get(), 2000), 0);
    QVERIFY(vkm58WaitPlayed(rec.get(), 1));
    QCOMPARE(VKM58_Stop(rec.get(), 0), 0);
    WavRecording wav;
    QString error;
    QVERIFY2(fx.lastRecording(wav, error), qPrintable(error));
    // The recording's rate is a whole number, so 100173.913 Hz is written as 100174.
    QCOMPARE(wav.rateHz(), 100174u);
    QCOMPARE(wav.channels(), 9);
}

// Stop ends generation at once and reports it; a module that takes no commands any more gives a
// stop timeout within the time asked for, never a hang.
void tst_Vkm58ApiModule::stop()
{
    Vkm58Fixture fx;
    QVERIFY2(fx.start(), qPrintable(fx.errorString()));
    Vkm58Record rec;
    QCOMPARE(fx.open(rec.get()), 0);
    rec->cfg.ch[0].enabled = 1;
    QCOMPARE(VKM58_Configure(rec.get()), 0);
    QCOMPARE(VKM58_SwitchCyclePageRequest(rec.get(), 0), 0);
    QCOMPARE(VKM58_SwitchCyclePageWaitDone(rec.get(), 2000), 0);
    QCOMPARE(int(rec->state.running), 1);
    // The stop is given 1000 ms and must succeed, clearing the running flag in the record.
    QCOMPARE(VKM58_StopWithTout(rec.get(), 0, 1000), 0);
    QCOMPARE(int(rec->state.running), 0);
    TVKM58_STATUS st;
    QCOMPARE(VKM58_GetStatus(rec.get(), &st), 0);
    QCOMPARE(int(st.running), 0);
    const quint64 played = st.pointsPlayed;
    QTest::qWait(50); // a stopped module plays not one more point meanwhile
    QCOMPARE(VKM58_GetStatus(rec.get(), &st), 0);
    // An unchanged count 50 ms later shows that generation really ended rather than only being
    // reported as ended.
    QCOMPARE(st.pointsPlayed, played);

    // Generation is started again so that the stalled module has something to stop.
    QCOMPARE(VKM58_SwitchCyclePageRequest(rec.get(), 0), 0);
    QCOMPARE(VKM58_SwitchCyclePageWaitDone(rec.get(), 2000), 0);
    fx.vkmd().ctl({QStringLiteral("stall"), QLatin1String(Vkm58Fixture::kCrate),
                   QStringLiteral("1"), QStringLiteral("on")});
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(VKM58_StopWithTout(rec.get(), 0, 300), VKM58_ERR_STOP_TIMEOUT);
    // The call may run past its 300 ms limit by at most 1500 ms, which still rules out a hang.
    QVERIFY(timer.elapsed() < 300 + 1500);
}

QTEST_GUILESS_MAIN(tst_Vkm58ApiModule)
#include "tst_vkm58api_module.moc"
