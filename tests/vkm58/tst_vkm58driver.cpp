// The VKM58 driver against a real vkmd: opening, configuring, asynchronous outputs, digital
// inputs, the input stream and the slave start.

#include "Vkm58Rig.h"
#include "tests/support/WavRecording.h"

#include "kvaro/core/StdErrors.h"
#include "kvaro/signals/AnalogSignalPulseConfig.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/vkm58/VKM58.h"
#include "kvaro/vkm58/VKM58Config.h"
#include "kvaro/vkm58/VKM58Info.h"

#include <QElapsedTimer>
#include <QtTest>

#include <functional>

using namespace Kvaro;

namespace {

// A configuration of some other device class.
class OtherConfig : public DeviceConfig
{
public:
    OtherConfig() { init(); }
    QString configDevTypeName() const override { return QStringLiteral("Other"); }
    DeviceConfig *clone() const override { return new OtherConfig; }
};

} // namespace

class tst_Vkm58Driver : public QObject
{
    Q_OBJECT

private slots:
    // Each slot gets a test: identity after open, refused configurations that leave the device
    // unchanged, asynchronous outputs, digital inputs, the input stream, the slave start and the
    // correction block.
    void openRefinesIdentity();
    void configureRefusals_data();
    void configureRefusals();
    void asyncOutputs();
    void digitalInputs();
    void inputStreamWords();
    void slaveStartOnDi2Edge();
    void correctionBlock();
};

void tst_Vkm58Driver::openRefinesIdentity()
{
    Vkm58Rig rig;
    // Two modules: slot 1 with default-style keys and slot 2 with explicit serial and versions, so
    // opening slot 2 proves the driver reads the values of the slot it opened.
    QVERIFY2(rig.start({}, {"modification = 1\nchannels = 8",
                            "modification = 2\nchannels = 4\nserial = 5802002\nfpga_version = 31\n"
                            "pld_version = 7"}),
             qPrintable(rig.errorString()));
    QSharedPointer<VKM58> dev = rig.openModule(2);
    QVERIFY2(dev, qPrintable(rig.errorString()));
    QVERIFY(dev->isOpened());
    // The name is built from the slot's modification (2) and channel count (4).
    QCOMPARE(dev->modificationName(), QStringLiteral("VKM58-2-4"));
    QCOMPARE(dev->serial(), QStringLiteral("5802002"));
    QCOMPARE(dev->devspecInfo().fpgaVer(), 31);
    QCOMPARE(dev->devspecInfo().pldVerStr(), QStringLiteral("7"));
    QCOMPARE(dev->location(), QStringLiteral("Slot 2"));
    // The DAC channel count follows the module's "channels" key, not a fixed maximum of 8.
    QCOMPARE(dev->outDacConverterChannelsCnt(), 4);
    // The same object is found again by a later discovery.
    QCOMPARE(rig.openModule(2), dev);
    Error err;
    dev->close(err);
    QVERIFY(err.isSuccess());
    QVERIFY(!dev->isOpened());
}

using Prepare = std::function<void(VKM58 &, VKM58Config &)>;
// QTest data columns need a registered metatype, so the std::function alias must be declared here
// before addColumn<Prepare> can use it.
Q_DECLARE_METATYPE(Prepare)

void tst_Vkm58Driver::configureRefusals_data()
{
    QTest::addColumn<QString>("slotKeys");
    QTest::addColumn<Prepare>("prepare");
    QTest::addColumn<int>("code");
    const QString mod1;
    const QString mod2 = QStringLiteral("modification = 2\nchannels = 8");

    // Hardware generation only accepts sine signals (as the generator test uses), so a pulse is
    // refused in the driver with a standard error before the library is reached.
    QTest::newRow("pulse on a hardware channel")
        << mod1 << Prepare([](VKM58 &dev, VKM58Config &cfg) {
               cfg.out().outSyncDacSetChEnabled(0, true);
               cfg.out().outSyncDacSetChGenMode(0, DevOutSyncConfig::OutSyncChGenMode::Hard);
               Error e;
               dev.outSyncDacSetGenSignal(0, AnalogSignalPulseConfig(1, 0, 100, 0.5, 0), e);
           })
        << StdErrors::UnsupportedSignalInMode().code();
    // A hardware channel with no signal set is refused with the same code as an unsupported
    // signal.
    QTest::newRow("hardware channel without signal")
        << mod1 << Prepare([](VKM58 &, VKM58Config &cfg) {
               cfg.out().outSyncDacSetChEnabled(1, true);
               cfg.out().outSyncDacSetChGenMode(1, DevOutSyncConfig::OutSyncChGenMode::Hard);
           })
        << StdErrors::UnsupportedSignalInMode().code();
    // The driver passes source 4 on, and the library refuses it with its own error code, unlike
    // source 1 used by the generator test.
    QTest::newRow("hardware source 4") << mod1 << Prepare([](VKM58 &dev, VKM58Config &cfg) {
        cfg.out().outSyncDacSetChEnabled(0, true);
        cfg.out().outSyncDacSetChGenMode(0, DevOutSyncConfig::OutSyncChGenMode::Hard);
        cfg.out().outDacChSetHardSourceNumber(0, 4);
        Error e;
        dev.outSyncDacSetGenSignal(0, AnalogSignalSinConfig(1, 0, 100, 0), e);
    }) << int(VKM58_ERR_ARITH_SRC);
    // A negative manual rate cannot be turned into a divider, so the library refuses it.
    QTest::newRow("rate not a number") << mod1 << Prepare([](VKM58 &, VKM58Config &cfg) {
        cfg.out().outSyncSetManualGenFreqEnabled(true);
        cfg.out().outSyncSetManualGenFreq(-5);
    }) << int(VKM58_ERR_FREQ);
    // The module's type information has the ranges; one it lacks is refused by the library.
    QTest::newRow("range 1:10 on modification 2") << mod2 << Prepare([](VKM58 &, VKM58Config &cfg) {
        cfg.out().outSyncDacSetChEnabled(2, true);
        cfg.out().outDacSetChRangeNum(2, 1);
    }) << StdErrors::OutDacRangeUnsupported(2, 1, 1).code();
    QTest::newRow("range 3 on modification 1") << mod1 << Prepare([](VKM58 &, VKM58Config &cfg) {
        cfg.out().outSyncDacSetChEnabled(7, true);
        cfg.out().outDacSetChRangeNum(7, 2);
    }) << StdErrors::OutDacRangeUnsupported(7, 2, 2).code();
    // The range is checked even with synchronous generation off, so an asynchronous output cannot
    // use a range the module lacks either.
    QTest::newRow("range 1:10 as an asynchronous output on modification 2")
        << mod2 << Prepare([](VKM58 &, VKM58Config &cfg) {
               cfg.out().outSetSyncGenModeEnabled(false);
               cfg.out().outDacSetChRangeNum(0, 1);
           })
        << StdErrors::OutDacRangeUnsupported(0, 1, 1).code();
}

void tst_Vkm58Driver::configureRefusals()
{
    QFETCH(QString, slotKeys);
    QFETCH(Prepare, prepare);
    QFETCH(int, code);

    Vkm58Rig rig;
    QSharedPointer<VKM58> dev = rig.startWithModule(
        {"--clock-scale", "20"}, slotKeys.isEmpty() ? QStringList() : QStringList{slotKeys});
    QVERIFY2(dev, qPrintable(rig.errorString()));

    Error err;
    // The config type is checked first, before anything is sent to the module.
    dev->configure(OtherConfig(), err);
    QCOMPARE(err, StdErrors::InvalidConfigType());

    // A first configuration that reaches the module, recognisable by its rate.
    VKM58Config cfg;
    cfg.out().outSyncSetStdGenFreq(VKM58OutConfig::OutStdGenFreq::Freq48K);
    cfg.update();
    err = Error();
    dev->configure(cfg, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(rig.statusValue(1, "rate_hz"), QStringLiteral("48000"));
    const QSharedPointer<const DeviceConfig> applied = dev->config();

    cfg.out().outSetSyncGenModeEnabled(true);
    // 96 kHz differs from the applied 48 kHz, so any configuration that did reach the module would
    // change rate_hz.
    cfg.out().outSyncSetStdGenFreq(VKM58OutConfig::OutStdGenFreq::Freq96K);
    prepare(*dev, cfg);
    cfg.update();
    dev->configure(cfg, err);
    QCOMPARE(err.code(), code);
    // Codes below -10000 come from the module library; their message must be the library's own
    // text for that code.
    if (code < -10000) {
        QCOMPARE(err.type(), Error::Type::DeviceApi);
        QCOMPARE(err.msg(), QString::fromLatin1(VKM58_GetErrorString(code)));
    }
    if (code == StdErrors::OutDacRangeUnsupported(0, 0, 0).code())
        QVERIFY2(err.msg().startsWith("DAC channel "), qPrintable(err.msg()));
    // Nothing reached the module, and the device keeps its previous configuration.
    QCOMPARE(rig.statusValue(1, "rate_hz"), QStringLiteral("48000"));
    QCOMPARE(dev->config(), applied);
}

void tst_Vkm58Driver::asyncOutputs()
{
    Vkm58Rig rig;
    QSharedPointer<VKM58> dev = rig.startWithModule({"--clock-scale", "20"});
    QVERIFY2(dev, qPrintable(rig.errorString()));
    VKM58Config cfg;
    // Without synchronous generation every channel is an asynchronous output, whatever its
    // generation mode says.
    cfg.out().outSyncDacSetChGenMode(3, DevOutSyncConfig::OutSyncChGenMode::Hard);
    cfg.update();
    Error err;
    dev->configure(cfg, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    // Without synchronous generation the module streams the asynchronous output values.
    QCOMPARE(rig.statusValue(1, "mode"), QStringLiteral("stream"));

    dev->outAsyncDac(2, 1.25, err);
    dev->outAsyncDac(5, -0.5, err);
    // Bit 0 set, every other line kept; then bit 1 cleared, every other line kept.
    dev->outAsyncDigAll(0x3, ~0x1u, err);
    dev->outAsyncDigAll(0x0, ~0x2u, err);
    // Worked trace of value and keep-mask: 0x1 after the first call, still 0x1 after clearing bit
    // 1, then bit 2 set gives 0x5.
    dev->outAsyncDigAll(0x4, ~0x4u, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(rig.statusValue(1, "dout"), QStringLiteral("0x00000005"));
    QCOMPARE(rig.statusValue(1, "state"), QStringLiteral("running_async_stream"));

    // Channels run 0 to 7 on this module, so 8 is out of range and the library's channel error
    // comes back.
    dev->outAsyncDac(8, 1, err);
    QCOMPARE(err.code(), int(VKM58_ERR_CHANNEL));

    // The recording grows while the outputs hold their values.
    WavRecording wav;
    // Loaded repeatedly because the file keeps growing while the module runs; retried until more
    // than 100 frames exist.
    QTRY_VERIFY_WITH_TIMEOUT(wav.load(rig.lastRecording()) && wav.frames() > 100, 10000);
    const qint64 last = wav.frames() - 1;
    const double step = 20. / (1 << 24); // one 24-bit code of the -10..10 V range
    QVERIFY(qAbs(wav.sample(last, 2) - 1.25) <= step);
    QVERIFY(qAbs(wav.sample(last, 5) + 0.5) <= step);
    // Channel 0 was never written and holds 0 V.
    QVERIFY(qAbs(wav.sample(last, 0)) <= step);
    // Recording channel 8 holds the digital output word as a number, here the 0x5 set above.
    QCOMPARE(wav.sample(last, 8), 5.f);
}

void tst_Vkm58Driver::digitalInputs()
{
    Vkm58Rig rig;
    QSharedPointer<VKM58> dev = rig.startWithModule();
    QVERIFY2(dev, qPrintable(rig.errorString()));
    const struct
    {
        const char *di1;
        const char *di2;
        unsigned levels;
    } cases[] = {{"low", "low", 0}, {"high", "low", 1}, {"low", "high", 2}, {"high", "high", 3}};
    for (const auto &c : cases) {
        rig.ctl({"di", Vkm58Rig::crateSerial(), "1", "1", c.di1});
        rig.ctl({"di", Vkm58Rig::crateSerial(), "1", "2", c.di2});
        // 99 is none of the expected levels, so a call that leaves value unwritten fails the
        // compare.
        unsigned value = 99;
        Error err;
        dev->inAsyncDig(value, err);
        QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
        QCOMPARE(value, c.levels);
    }
}

void tst_Vkm58Driver::inputStreamWords()
{
    Vkm58Rig rig;
    QSharedPointer<VKM58> dev = rig.startWithModule();
    QVERIFY2(dev, qPrintable(rig.errorString()));
    rig.ctl({"di", Vkm58Rig::crateSerial(), "1", "1", "high"});
    rig.ctl({"di", Vkm58Rig::crateSerial(), "1", "2", "low"});

    const struct
    {
        VKM58InConfig::InMode mode;
        quint32 select;
        // The select bits go in 24 and 25 of a word, above the 24 sample bits.
        quint32 samples; // the 24 sample bits of a word, for DI1 high and DI2 low
    } cases[] = {        // Both inputs: DI1 in the even bits, DI2 in the odd ones.
                 {VKM58InConfig::InMode::DI2DI1, 3, 0x555555},
                 {VKM58InConfig::InMode::DI1, 1, 0xFFFFFF},
                 {VKM58InConfig::InMode::DI2, 2, 0}};
    for (const auto &c : cases) {
        VKM58Config cfg;
        cfg.in().inSetMode(c.mode);
        cfg.in().inSetDivPow(10);
        cfg.update();
        Error err;
        dev->configure(cfg, err);
        // The input stream runs while the module plays; an asynchronous output starts it.
        dev->outAsyncDac(0, 0, err);
        QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
        quint32 words[64];
        int checked = 0;
        QElapsedTimer timer;
        timer.start();
        // Reads until 10 words have been checked or 5 s pass; each receive waits up to 1000 ms for
        // up to 64 words.
        while (checked < 10 && timer.elapsed() < 5000) {
            const int n = dev->rawWordsReceive(words, 64, 1000);
            // A negative count is an error code, turned into text by the device.
            QVERIFY2(n >= 0, qPrintable(dev->errorString(n)));
            for (int i = 0; i < n; ++i) {
                // Every input-stream word has 0x9 in its top four bits.
                QCOMPARE(words[i] >> 28, 0x9u);
                // From the very first word: words of the previous setting are dropped by the
                // configure and the start.
                const quint32 select = (words[i] >> 24) & 3u;
                QCOMPARE(select, c.select);
                QVERIFY2((words[i] & 0xFFFFFFu) == c.samples,
                         qPrintable(QString::number(words[i], 16)));
                ++checked;
            }
        }
        QVERIFY(checked >= 10);
    }
}

void tst_Vkm58Driver::slaveStartOnDi2Edge()
{
    Vkm58Rig rig;
    QSharedPointer<VKM58> dev = rig.startWithModule();
    QVERIFY2(dev, qPrintable(rig.errorString()));
    // DI2 starts low so that the later "rise" is a real edge.
    rig.ctl({"di", Vkm58Rig::crateSerial(), "1", "2", "low"});

    VKM58Config cfg;
    cfg.out().outSetSyncGenModeEnabled(true);
    cfg.out().outSyncDacSetChEnabled(0, true);
    cfg.sync().setSyncStartMode(VKM58SyncConfig::SyncStartMode::Slave);
    cfg.update();
    Error err;
    dev->configure(cfg, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    dev->outSyncDacSetGenSignal(0, AnalogSignalSinConfig(1, 0, 1000, 0), err);
    dev->outSyncGenStartRequest(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    for (int i = 0; i < 5; ++i) {
        // Each wait returns false after 50 ms: five in a row show generation held back while DI2
        // has no edge.
        QVERIFY(!dev->outSyncGenStartWaitDone(50, err));
        QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    }
    QCOMPARE(rig.statusValue(1, "state"), QStringLiteral("waiting"));

    rig.ctl({"di", Vkm58Rig::crateSerial(), "1", "2", "rise"});
    QElapsedTimer timer;
    timer.start();
    bool started = false;
    // Stops on start, on error, or after 3 s.
    while (!started && timer.elapsed() < 3000 && err.isSuccess())
        started = dev->outSyncGenStartWaitDone(50, err);
    QVERIFY2(started, qPrintable(err.msg()));
    QVERIFY(dev->outSyncGenRunning());
    dev->outSyncGenStop(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QVERIFY(!dev->outSyncGenRunning());
}

// The correction block the next configure sends: the module's own values after open, hand-entered
// ones checked as the module would check them, the module's own again after reading back, which
// waits for generation to stop.
void tst_Vkm58Driver::correctionBlock()
{
    Vkm58Rig rig;
    QSharedPointer<VKM58> dev = rig.startWithModule(
        {}, {"modification = 1\nchannels = 8\nafc_f0 = 12500\nafc_fd0 = 96000\n"
             "afc_k = 0.2, 0.21, 0.22, 0.23, 0.24, 0.25, 0.26, 0.27"});
    QVERIFY2(dev, qPrintable(rig.errorString()));
    TVKM58_AFC_CORRECTION cor = dev->afcCorrection();
    // The values are read on open, but the correction starts disabled.
    QCOMPARE(cor.enable, quint8(0));
    QCOMPARE(cor.f0, 12500.0);
    QCOMPARE(cor.k[7], 0.27);
    QCOMPARE(dev->moduleInfo().modification, quint8(1));
    QCOMPARE(dev->moduleInfo().dacChCnt, quint8(8));

    // k[4] is 0, which the check refuses; the device then keeps its previous values (f0 still
    // 12500).
    double k[VKM58_DAC_CH_MAX] = {0.5, 0.5, 0.5, 0.5, 0, 0.5, 0.5, 0.5};
    Error err;
    dev->setAfcCorrection(48000, 15000, k, err);
    QCOMPARE(err.code(), int(VKM58_ERR_CORRECTION));
    QCOMPARE(dev->afcCorrection().f0, 12500.0);
    k[4] = 0.5;
    err = Error();
    dev->setAfcCorrection(48000, 15000, k, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    cor = dev->afcCorrection();
    // Accepted hand-entered values enable the correction.
    QCOMPARE(cor.enable, quint8(1));
    QCOMPARE(cor.fd0, 48000.0);
    QCOMPARE(cor.f0, 15000.0);
    QCOMPARE(cor.k[4], 0.5);

    VKM58Config cfg;
    cfg.out().outSetSyncGenModeEnabled(true);
    cfg.out().outSyncDacSetChEnabled(0, true);
    cfg.update();
    dev->configure(cfg, err);
    dev->outSyncDacSetGenSignal(0, AnalogSignalSinConfig(1, 0, 1000, 0), err);
    dev->outSyncGenStart(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    dev->readModuleConfig(err);
    // Reading back is refused while generation runs, and the hand-entered correction stays.
    QCOMPARE(err, StdErrors::OutGenRunning());
    QCOMPARE(dev->afcCorrection().enable, quint8(1));

    err = Error();
    dev->outSyncGenStop(err);
    // After the stop the read succeeds and replaces the hand-entered values with the module's own:
    // disabled, f0 12500, fd0 96000.
    dev->readModuleConfig(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    cor = dev->afcCorrection();
    QCOMPARE(cor.enable, quint8(0));
    QCOMPARE(cor.f0, 12500.0);
    QCOMPARE(cor.fd0, 96000.0);
}

QTEST_GUILESS_MAIN(tst_Vkm58Driver)
#include "tst_vkm58driver.moc"
