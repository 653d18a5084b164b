// Cycle mode and the arithmetic generators of the VKM58 driver against a real vkmd, checked in
// what the simulated module recorded.

#include "Vkm58Expect.h"
#include "Vkm58Rig.h"
#include "tests/support/WavRecording.h"

#include "kvaro/out/DevOutSyncModeImplCycle.h"
#include "kvaro/out/OutRamSignalGenerator.h"
#include "kvaro/signals/AnalogSignalPulseConfig.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/signals/DiscreteSignalPulseConfig.h"
#include "kvaro/signals/SignalConverter.h"
#include "kvaro/vkm/VKMModuleRawWordsTracker.h"
#include "kvaro/vkm58/VKM58.h"
#include "kvaro/vkm58/VKM58Config.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Kvaro;

namespace {

// One code of the two-word (24-bit) format in the -10..10 V range, and room for the float
// recording of values around 1 V.
const double codeStep24 = 20. / (1 << 24);
const double tolerance = codeStep24 + 1e-7;

// The tests need the module's data, not real-time pacing.
const QStringList kFast{QStringLiteral("--clock-scale"), QStringLiteral("4")};

// Synchronous generation from the module's memory; a test adds its rate and channels.
VKM58Config syncGenConfig()
{
    VKM58Config cfg;
    cfg.out().outSetSyncGenModeEnabled(true);
    return cfg;
}

// The same on the first dacChannels DAC channels, one word a value (20 bits) or two (24 bits).
VKM58Config channelsConfig(bool oneWord, int dacChannels)
{
    VKM58Config cfg = syncGenConfig();
    if (oneWord)
        cfg.out().outDacSetDataFormat(VKM58OutConfig::OutDataFormat::Fmt20);
    for (int ch = 0; ch < dacChannels; ++ch)
        cfg.out().outSyncDacSetChEnabled(ch, true);
    return cfg;
}

int cycleSizeOf(VKM58 &dev)
{
    auto *mode = qobject_cast<DevOutSyncModeImplCycle *>(dev.outSyncActiveMode());
    return mode ? mode->cycleSize() : 0;
}

} // namespace

class tst_Vkm58Cycle : public QObject
{
    Q_OBJECT

private slots:
    void cycleAndSeamlessUpdate();
    void hardwareGenerators();
    void largestCycleFitsThePage_data();
    void largestCycleFitsThePage();
    void loadConvertsWhileGenerating_data();
    void loadConvertsWhileGenerating();
    void largestCycleOverSlowLink();
};

void tst_Vkm58Cycle::cycleAndSeamlessUpdate()
{
    Vkm58Rig rig;
    QSharedPointer<VKM58> dev = rig.startWithModule(kFast);
    QVERIFY2(dev, qPrintable(rig.errorString()));

    VKM58Config cfg = syncGenConfig();
    cfg.out().outSyncSetManualGenFreqEnabled(true);
    cfg.out().outSyncSetManualGenFreq(100000);
    for (int ch : {0, 1, 3})
        cfg.out().outSyncDacSetChEnabled(ch, true);
    cfg.update();
    const double rate = cfg.out().outSyncGenFreq();
    QCOMPARE(rate, 18432000. / 184); // the divider nearest to 100000 Hz

    Error err;
    dev->configure(cfg, err);
    dev->outSyncDacSetGenSignal(0, AnalogSignalSinConfig(1.5, 0.25, 1000, 0), err);
    dev->outSyncDacSetGenSignal(1, AnalogSignalSinConfig(0.8, -0.1, 1500, 0.5), err);
    // A period of exactly 256 points at the module's rate.
    dev->outSyncDacSetGenSignal(3, AnalogSignalPulseConfig(2, -1, rate / 256, 0.25, 0.1), err);
    dev->outSyncGenStart(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(rig.statusValue(1, "rate_hz"), QStringLiteral("100173.913"));

    const QSharedPointer<OutRamSignalGenerator> genA = dev->outSyncGenerator();
    QVERIFY(genA);
    const int sizeA = cycleSizeOf(*dev);
    // 23 periods of 1000 Hz and 34.5 of 1500 Hz at 18432000 / 184 Hz need 4608 points.
    QCOMPARE(sizeA, 4608);
    QCOMPARE(genA->dacSignals().at(0)->realSignalFreq(), 1000.);
    const ExpectedFrames a(*genA, sizeA);

    // Several whole cycles of the first signals before the update.
    QTRY_VERIFY_WITH_TIMEOUT(rig.framesPlayed() >= 3 * sizeA, 10000);
    // The update: new amplitudes and another frequency, switched at the end of a cycle.
    dev->outSyncDacSetGenSignal(0, AnalogSignalSinConfig(0.5, 0, 2000, 0), err);
    dev->outSyncGenUpdate(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    const QSharedPointer<OutRamSignalGenerator> genB = dev->outSyncGenerator();
    const ExpectedFrames b(*genB, cycleSizeOf(*dev));
    // The switch comes within a cycle of the update; then two cycles of the new signals.
    const qint64 wanted = rig.framesPlayed() + sizeA + 2 * b.frames();
    QTRY_VERIFY_WITH_TIMEOUT(rig.framesPlayed() >= wanted, 10000);
    dev->outSyncGenStop(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));

    WavRecording wav;
    QVERIFY2(wav.loadFinished(rig.lastRecording()), qPrintable(wav.errorString()));
    QCOMPARE(wav.rateHz(), quint32(std::lround(rate)));
    QCOMPARE(wav.channels(), 9);

    // Every frame from the first on: a run starts from settled outputs.
    QString why;
    const qint64 change = a.firstMismatch(wav, 0, wav.frames(), 0, tolerance, &why);
    QVERIFY2(change >= 2 * sizeA, qPrintable(why)); // several whole cycles of the first signals
    QVERIFY2(change < wav.frames(), "the update never reached the module");
    QVERIFY2(change % sizeA == 0, qPrintable(QStringLiteral("switched inside a cycle: ") + why));
    QCOMPARE(b.firstMismatch(wav, change, wav.frames(), 0, tolerance, &why), wav.frames());
    QVERIFY(wav.frames() - change >= 2 * b.frames());
}

void tst_Vkm58Cycle::hardwareGenerators()
{
    Vkm58Rig rig;
    QSharedPointer<VKM58> dev = rig.startWithModule(kFast);
    QVERIFY2(dev, qPrintable(rig.errorString()));

    VKM58Config cfg = syncGenConfig();
    cfg.out().outSyncSetStdGenFreq(VKM58OutConfig::OutStdGenFreq::Freq96K);
    for (int ch : {2, 6}) {
        cfg.out().outSyncDacSetChEnabled(ch, true);
        cfg.out().outSyncDacSetChGenMode(ch, DevOutSyncConfig::OutSyncChGenMode::Hard);
        cfg.out().outDacChSetHardSourceNumber(ch, 1);
    }
    cfg.out().outDacChSetHardSourceOutput(6, VKM58OutConfig::HardSrcOutput::Cos);
    cfg.update();

    Error err;
    dev->setHardGenParams(1, 1200, 0, err);
    dev->outSyncDacSetGenSignal(2, AnalogSignalSinConfig(2, 0, 1200, 0), err);
    dev->outSyncDacSetGenSignal(6, AnalogSignalSinConfig(2, 0, 1200, 0), err);
    dev->configure(cfg, err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    dev->outSyncGenStart(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QVERIFY(!dev->outSyncGenerator()); // no channel plays from memory
    // The generator's 32-bit phase step: 1200 / 96000 of a turn is 53687091.2 steps of 2^-32,
    // rounded to 53687091.
    QCOMPARE(dev->outSyncDacGenSignalMutable(2)->realSignalFreq(), 53687091. * 96000 / 4294967296.);
    QCOMPARE(VKM58::hardGenRealFreq(1200, 96000), 53687091. * 96000 / 4294967296.);
    QTRY_VERIFY_WITH_TIMEOUT(rig.framesPlayed() > 9600, 10000);
    dev->outSyncGenStop(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));

    WavRecording wav;
    QVERIFY2(wav.loadFinished(rig.lastRecording()), qPrintable(wav.errorString()));
    QVERIFY(wav.frames() > 9600);
    // sin and cos of one generator: their squares add up to the amplitude squared, the cosine
    // leads by a quarter period, and the frequency is the generator's.
    const double dphi = 2 * M_PI * 1200 / 96000;
    int crossings = 0;
    for (qint64 k = 10; k + 1 < wav.frames(); ++k) {
        const double s = wav.sample(k, 2);
        const double c = wav.sample(k, 6);
        QVERIFY2(std::abs(std::hypot(s, c) - 2) < 1e-3,
                 qPrintable(QStringLiteral("frame %1: %2 %3").arg(k).arg(s).arg(c)));
        const double sNext = s * std::cos(dphi) + c * std::sin(dphi);
        QVERIFY(std::abs(wav.sample(k + 1, 2) - sNext) < 1e-3);
        if (s < 0 && wav.sample(k + 1, 2) >= 0)
            ++crossings;
    }
    const double seconds = double(wav.frames()) / 96000;
    QVERIFY(std::abs(crossings / seconds - 1200) < 2 / seconds);
    QCOMPARE(wav.sample(wav.frames() / 2, 0), 0.f); // channels not enabled stay at 0 V
}

void tst_Vkm58Cycle::largestCycleFitsThePage_data()
{
    QTest::addColumn<bool>("oneWord");
    QTest::addColumn<int>("dacChannels");
    QTest::addColumn<bool>("digital");
    QTest::addColumn<int>("expectedSize");

    // 3 periods in 524288 points at 192000 Hz: 524288 points of one-word values fill a page of
    // 4194304 words exactly with 7 DAC channels and the digital word; with two words a value
    // only half as many points fit, so the fit takes its previous convergent, 174763 points.
    QTest::newRow("one word, 7 DAC and digital") << true << 7 << true << 524288;
    QTest::newRow("two words, 8 DAC") << false << 8 << false << 174763;
}

void tst_Vkm58Cycle::largestCycleFitsThePage()
{
    QFETCH(bool, oneWord);
    QFETCH(int, dacChannels);
    QFETCH(bool, digital);
    QFETCH(int, expectedSize);

    Vkm58Rig rig;
    QSharedPointer<VKM58> dev = rig.startWithModule(kFast);
    QVERIFY2(dev, qPrintable(rig.errorString()));
    VKM58Config cfg = channelsConfig(oneWord, dacChannels);
    cfg.out().outSyncDigSetChEnabled(0, digital);
    cfg.update();
    Error err;
    dev->configure(cfg, err);
    const double freq = 3 * 192000. / 524288;
    for (int ch = 0; ch < dacChannels; ++ch)
        dev->outSyncDacSetGenSignal(ch, AnalogSignalSinConfig(1, 0, freq, 0), err);
    dev->outSyncGenStart(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    QCOMPARE(cycleSizeOf(*dev), expectedSize);
    dev->outSyncGenStop(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
}

// The largest cycle (a whole page: one-word values of 7 DAC channels and the digital word) over a
// link of 8 MB/s: the module gets the cycle only as fast as the link brings it, so the first send,
// which waits for nothing, leaves almost all of it deferred; the load sends the rest in steps
// within its budget, and the module plays exactly that cycle.
void tst_Vkm58Cycle::largestCycleOverSlowLink()
{
    const qint64 rate = 8000000;
    Vkm58Rig rig;
    QSharedPointer<VKM58> dev = rig.startWithModule(
        {"--clock-scale", "4", "--link-rate", QString::number(rate), "--link-latency", "3"});
    QVERIFY2(dev, qPrintable(rig.errorString()));
    VKM58Config cfg = syncGenConfig();
    cfg.out().outDacSetDataFormat(VKM58OutConfig::OutDataFormat::Fmt20);
    for (int ch = 0; ch < 7; ++ch)
        cfg.out().outSyncDacSetChEnabled(ch, true);
    cfg.out().outSyncDigSetChEnabled(0, true);
    cfg.update();
    Error err;
    dev->configure(cfg, err);
    const double freq = 3 * 192000. / 524288;
    for (int ch = 0; ch < 7; ++ch)
        dev->outSyncDacSetGenSignal(ch, AnalogSignalSinConfig(1 + 0.1 * ch, 0, freq, ch), err);
    QElapsedTimer timer;
    timer.start();
    dev->outSyncGenStart(err);
    const qint64 loadMs = timer.elapsed();
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    const int size = cycleSizeOf(*dev);
    QCOMPARE(size, 524288);
    // A page of 4194304 words of 4 bytes: the link needs this long for it.
    const qint64 linkMs = 4194304LL * 4 * 1000 / rate;
    QVERIFY2(loadMs >= linkMs * 9 / 10, qPrintable(QString::number(loadMs)));
    const QSharedPointer<OutRamSignalGenerator> gen = dev->outSyncGenerator();
    QTRY_VERIFY_WITH_TIMEOUT(rig.framesPlayed() > size, 10000); // more than a cycle
    dev->outSyncGenStop(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));

    WavRecording wav;
    QVERIFY2(wav.loadFinished(rig.lastRecording()), qPrintable(wav.errorString()));
    QVERIFY(wav.frames() > size);
    const ExpectedFrames expected(*gen, size);
    QString why;
    const double tolerance20 = 20. / (1 << 20) + 1e-7;
    QCOMPARE(expected.firstMismatch(wav, 0, wav.frames(), 0, tolerance20, &why), wav.frames());
}

void tst_Vkm58Cycle::loadConvertsWhileGenerating_data()
{
    QTest::addColumn<bool>("oneWord");
    QTest::addColumn<int>("dacChannels");
    QTest::addColumn<bool>("digital");
    QTest::newRow("one word, 3 DAC and digital") << true << 3 << true;
    QTest::newRow("two words, 8 DAC") << false << 8 << false;
    QTest::newRow("one word, digital only") << true << 0 << true;
}

// A cycle load generates and converts piece by piece; the module gets word for word what
// generating the whole cycle and then converting it would give.
void tst_Vkm58Cycle::loadConvertsWhileGenerating()
{
    QFETCH(bool, oneWord);
    QFETCH(int, dacChannels);
    QFETCH(bool, digital);

    Vkm58Rig rig;
    QSharedPointer<VKM58> dev = rig.startWithModule(kFast);
    QVERIFY2(dev, qPrintable(rig.errorString()));
    struct Tap : VKMModuleRawWordsTracker
    {
        std::vector<quint32> sent;
        void rawWordsReceived(const quint32 *, const quint32 *, int) override {}
        void rawWordsSent(const quint32 *words, int count) override
        {
            sent.insert(sent.end(), words, words + count);
        }
    } tap;
    dev->setRawWordsTracker(&tap);

    VKM58Config cfg = channelsConfig(oneWord, dacChannels);
    cfg.out().outSyncDigSetChEnabled(0, digital);
    cfg.out().outSyncDigSetChEnabled(3, digital);
    cfg.update();
    Error err;
    dev->configure(cfg, err);
    // 3 periods in 50000 points: many pieces, and values all over the range (and beyond it).
    const double freq = 3 * cfg.out().outSyncGenFreq() / 50000;
    for (int ch = 0; ch < dacChannels; ++ch)
        dev->outSyncDacSetGenSignal(ch, AnalogSignalSinConfig(12, 0.5 * ch, freq, 0.7 * ch), err);
    if (digital) {
        dev->outSyncDigSetGenSignal(0, DiscreteSignalPulseConfig(freq, 0.5, 0), err);
        dev->outSyncDigSetGenSignal(3, DiscreteSignalPulseConfig(7 * freq, 0.25, 0.1), err);
    }
    dev->outSyncGenPrepare(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    dev->setRawWordsTracker(nullptr);
    const QSharedPointer<OutRamSignalGenerator> gen = dev->outSyncGenerator();
    const int frames = int(gen->generatedPoints());
    // More than one piece of the conversion (at most 16384 values each).
    QVERIFY2(frames > 16384, qPrintable(QString::number(frames)));

    // The same frames in one pass, converted at once by the module API on a record of its own.
    QList<const SignalConverter *> converters;
    for (const SignalConverter *c : gen->dacConverters())
        converters.append(c);
    OutRamSignalGenerator again(gen->dacSignals(), gen->dacChannels(), converters,
                                gen->digSignals(), gen->digChannels());
    again.genSignalsInit();
    QVector<double> dac;
    QVector<unsigned> dig;
    again.genNextData(frames, dac, dig, err);
    dev->close(err);
    QVERIFY2(err.isSuccess(), qPrintable(err.msg()));
    TVKM58 rec;
    VKM58_Init(&rec);
    QCOMPARE(VKM58_Open(&rec, VkmdProcess::addr(), rig.vkmd().port(), Vkm58Rig::crateSerial(), 1),
             0);
    QCOMPARE(VKM58_GetConfig(&rec), 0);
    std::vector<quint32> words(size_t(frames) * size_t(dacChannels + (digital ? 1 : 0)) * 2);
    int nDac = dac.size();
    int nDig = dig.size();
    int count = int(words.size());
    const int st = VKM58_PrepareData(&rec, dac.constData(), &nDac, dig.constData(), &nDig,
                                     VKM58_PREPARE_VOLTS, words.data(), &count);
    VKM58_Close(&rec);
    QCOMPARE(st, 0);
    words.resize(size_t(count));
    QVERIFY(count > 0);
    QVERIFY(tap.sent.size() >= words.size());
    QVERIFY(std::equal(words.begin(), words.end(), tap.sent.end() - long(words.size())));
}

QTEST_GUILESS_MAIN(tst_Vkm58Cycle)
#include "tst_vkm58cycle.moc"
