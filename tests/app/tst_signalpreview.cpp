/*
 * Checks SignalPreview::compute against the kvaro library's own output path. The libraryCycle
 * helper rebuilds one cycle the way a generation start does: it clones the signals, fits a cycle
 * length with DevOutSyncModeImplCycle::outCalcCycleSigsParams, and fills it with
 * OutRamSignalGenerator::genNextData. cycleMatchesLibrary and joinAroundRepetition compare the
 * preview's samples with that cycle value for value. Other cases cover stream mode, the caller's
 * signals left as they were, fit errors, the digital line, output converters and
 * hardware-generator channels. The last case checks the cycle limit from VKM58::cycleMaxFrames for
 * a memory page.
 */
#include "app/SignalPreview.h"

#include "kvaro/core/StdErrors.h"
#include "kvaro/out/DevOutSyncModeImplCycle.h"
#include "kvaro/out/OutRamSignalGenerator.h"
#include "kvaro/signals/AnalogSignalPulseConfig.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/signals/DiscreteSignalPulseConfig.h"
#include "kvaro/signals/SignalConverterLinear.h"
#include "kvaro/vkm58/VKM58.h"

#include <QtTest>

using SigPtr = QSharedPointer<Kvaro::SignalConfig>;

namespace {

// The second constructor argument is always passed as 0.
SigPtr sine(double ampV, double freqHz, double phaRad = 0)
{
    return SigPtr(new Kvaro::AnalogSignalSinConfig(ampV, 0, freqHz, phaRad));
}

// One cycle as a generation start computes it: the library's fit and data source on copies.
struct LibraryCycle
{
    int cycle = 0;
    // Frame k of signal i sits at k * (number of signals) + i, which is how cycleMatchesLibrary
    // indexes it.
    QVector<double> dac; // interleaved
    QVector<unsigned> dig;
    // Clones handed to the generator. The fit changes these and not the caller's shared signals.
    QList<SigPtr> sigs;
};

LibraryCycle libraryCycle(const QList<SigPtr> &dacSigs, const SigPtr &digSig, double g, int maxSize)
{
    LibraryCycle lc;
    QList<int> chs;
    QList<const Kvaro::SignalConverter *> convs;
    for (const SigPtr &s : dacSigs) {
        lc.sigs.append(SigPtr(s->clone().release()));
        // Each channel number equals its position in the list.
        chs.append(chs.size());
        convs.append(nullptr);
    }
    QList<SigPtr> dig;
    if (digSig)
        dig.append(SigPtr(digSig->clone().release()));
    Kvaro::OutRamSignalGenerator gen(lc.sigs, chs, convs, dig,
                                     dig.isEmpty() ? QList<int>{} : QList<int>{0});
    Kvaro::DevOutSyncModeImplCycle mode(nullptr, nullptr);
    Kvaro::Error err;
    mode.outCalcCycleSigsParams(gen, g, maxSize, &lc.cycle, err);
    // When the fit fails, nothing is generated and dac and dig stay empty.
    if (!err.isSuccess())
        return lc;
    // Generation must be initialised before data is asked for; the next call asks for exactly
    // lc.cycle frames.
    gen.genSignalsInit();
    gen.genNextData(lc.cycle, lc.dac, lc.dig, err);
    return lc;
}

} // namespace

class tst_SignalPreview : public QObject
{
    Q_OBJECT

private slots:
    void cycleMatchesLibrary_data();
    void cycleMatchesLibrary();
    void joinAroundRepetition();
    void streamFrequencies();
    void callerSignalsUntouched();
    void fitFailure();
    void digitalLine();
    void correctionAndHardwareGenerator();
    void cycleLimitOfThePage_data();
    void cycleLimitOfThePage();
};

void tst_SignalPreview::cycleMatchesLibrary_data()
{
    QTest::addColumn<double>("genFreq");
    QTest::addColumn<QList<double>>("freqs");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<int>("cycle");
    QTest::addColumn<QList<double>>("realFreqs");

    // 96 kHz / 1000 Hz is 96 frames exactly. At 100 kHz, 1000 Hz and 1500 Hz take 100 and 66.7
    // frames a period, so 200 frames hold 2 and 3 whole periods.
    QTest::newRow("1000 Hz at 96 kHz")
        << 96000.0 << QList<double>{1000} << 100000 << 96 << QList<double>{1000};
    QTest::newRow("1000 and 1500 Hz at 100 kHz")
        << 100000.0 << QList<double>{1000, 1500} << 100000 << 200 << QList<double>{1000, 1500};
    // 3003 frames hold 10 periods, giving 1e6 / 3003 ≈ 333.0003 Hz. Under a 1000-frame limit, 901
    // frames hold 3 periods, giving ≈ 332.963 Hz.
    QTest::newRow("333 Hz, limit 50000")
        << 100000.0 << QList<double>{333} << 50000 << 3003 << QList<double>{100000.0 * 10 / 3003};
    QTest::newRow("333 Hz, limit 1000")
        << 100000.0 << QList<double>{333} << 1000 << 901 << QList<double>{100000.0 * 3 / 901};
}

void tst_SignalPreview::cycleMatchesLibrary()
{
    QFETCH(double, genFreq);
    QFETCH(QList<double>, freqs);
    QFETCH(int, maxSize);
    QFETCH(int, cycle);
    QFETCH(QList<double>, realFreqs);

    SignalPreview::Request req;
    req.genFreqHz = genFreq;
    req.frames = 5000;
    // Replaces the limit the device would give with a fixed one.
    req.maxCycleFrames = [maxSize](const Kvaro::OutRamSignalGenerator &) {
        return maxSize;
    };
    QList<SigPtr> sigs;
    for (int i = 0; i < freqs.size(); ++i) {
        // Amplitudes 1, 2 and phases 0, 0.3 make the channels differ.
        sigs.append(sine(1.0 + i, freqs.at(i), 0.3 * i));
        // Channels 0, 2… differ from the library helper's 0, 1…, so the check at 124 shows each
        // trace keeps its requested channel.
        req.dac.append({i * 2, sigs.last(), false, nullptr});
    }
    const SignalPreview::Result res = SignalPreview::compute(req);
    QVERIFY(res.err.isSuccess());
    QCOMPARE(res.cycleSize, cycle);
    QCOMPARE(res.dac.size(), freqs.size());

    const LibraryCycle lib = libraryCycle(sigs, {}, genFreq, maxSize);
    QCOMPARE(lib.cycle, cycle);
    const int n = freqs.size();
    for (int i = 0; i < n; ++i) {
        const SignalPreview::Trace &t = res.dac.at(i);
        QCOMPARE(t.channel, i * 2);
        QCOMPARE(t.requestedHz, freqs.at(i));
        QVERIFY(qAbs(t.realHz - realFreqs.at(i)) < 1e-9 * realFreqs.at(i));
        // Deviation is (real / requested − 1) · 1e6. For 333 Hz in 901 frames that is about −110
        // ppm.
        QVERIFY(qAbs(t.deviationPpm - (realFreqs.at(i) / freqs.at(i) - 1) * 1e6) < 1e-6);
        // 5000 frames is longer than every cycle in the table, so the repetition is exercised.
        QCOMPARE(t.samples.size(), req.frames);
        // Past the cycle the module plays it again from its first frame.
        for (int k = 0; k < req.frames; ++k)
            QCOMPARE(t.samples.at(k), lib.dac.at((k % cycle) * n + i));
    }
}

void tst_SignalPreview::joinAroundRepetition()
{
    // 333 Hz in a 901-frame cycle: the cycle ends a little before a whole period.
    SignalPreview::Request req;
    req.genFreqHz = 100000;
    // The join holds the last 20 frames of the cycle, then its first 20, with joinBefore marking
    // the repetition point.
    req.joinFrames = 20;
    req.maxCycleFrames = [](const Kvaro::OutRamSignalGenerator &) {
        return 1000;
    };
    const SigPtr s = sine(2.0, 333);
    req.dac.append({0, s, false, nullptr});
    const SignalPreview::Result res = SignalPreview::compute(req);
    QVERIFY(res.err.isSuccess());
    QCOMPARE(res.cycleSize, 901);
    QCOMPARE(res.joinBefore, 20);

    const LibraryCycle lib = libraryCycle({s}, {}, 100000, 1000);
    const QVector<double> &join = res.dac.at(0).join;
    QCOMPARE(join.size(), 40);
    for (int k = 0; k < 20; ++k) {
        // One channel, so cycle frame j is lib.dac[j]; 901 − 20 + k walks the last 20 frames.
        QCOMPARE(join.at(k), lib.dac.at(901 - 20 + k));
        QCOMPARE(join.at(20 + k), lib.dac.at(k));
    }

    // A cycle shorter than the join window shows it whole on each side.
    req.dac = {{0, sine(1.0, 1000), false, nullptr}};
    // 1000 Hz at 8 kHz is an 8-frame cycle, shorter than the 50-frame window. joinBefore shrinks
    // to 8, and both halves are the same 8 frames.
    req.genFreqHz = 8000;
    req.joinFrames = 50;
    const SignalPreview::Result shortRes = SignalPreview::compute(req);
    QCOMPARE(shortRes.cycleSize, 8);
    QCOMPARE(shortRes.joinBefore, 8);
    QCOMPARE(shortRes.dac.at(0).join.size(), 16);
    QCOMPARE(shortRes.dac.at(0).join.mid(0, 8), shortRes.dac.at(0).join.mid(8));
}

void tst_SignalPreview::streamFrequencies()
{
    // A stream keeps a sine's frequency; a pulse period becomes whole samples.
    SignalPreview::Request req;
    req.genFreqHz = 100000;
    // Stream mode: no cycle is fitted, so cycleSize is 0 and there is no join.
    req.cycleMode = false;
    req.frames = 300;
    const SigPtr s = sine(1.0, 333);
    const SigPtr p(new Kvaro::AnalogSignalPulseConfig(1.0, -1.0, 30000, 0.5, 0));
    req.dac = {{0, s, false, nullptr}, {1, p, false, nullptr}};
    const SignalPreview::Result res = SignalPreview::compute(req);
    QVERIFY(res.err.isSuccess());
    QCOMPARE(res.cycleSize, 0);
    // Compared exactly, because a stream keeps the requested frequency.
    QCOMPARE(res.dac.at(0).realHz, 333.0);
    QCOMPARE(res.dac.at(0).deviationPpm, 0.0);
    // 100000 / 30000 ≈ 3.33 samples a period becomes 3, so the real frequency is 100000 / 3.
    QCOMPARE(res.dac.at(1).realHz, 100000.0 / 3);
    QVERIFY(res.dac.at(0).join.isEmpty());
    QCOMPARE(res.dac.at(0).samples.size(), 300);
    // No repetition: the sine runs on past where a cycle would end.
    for (int k = 0; k < 300; ++k)
        QVERIFY(qAbs(res.dac.at(0).samples.at(k) - std::sin(2 * M_PI * 333 * k / 100000.0)) < 1e-9);
    // Pulse of 3 samples, duty nearest(1.5) = 2.
    QCOMPARE(res.dac.at(1).samples.mid(0, 6), (QVector<double>{1, 1, -1, 1, 1, -1}));
}

void tst_SignalPreview::callerSignalsUntouched()
{
    SignalPreview::Request req;
    req.genFreqHz = 100000;
    const SigPtr s = sine(1.0, 333);
    s->setPeriodicMode(false); // the cycle fit makes every signal it fits periodic
    req.dac = {{0, s, false, nullptr}};
    SignalPreview::compute(req);
    // compute works on copies, so the caller's object keeps its frequency value and its
    // non-periodic mode.
    QCOMPARE(s->realSignalFreq(), -1.0);
    QVERIFY(!s->periodicMode());
}

void tst_SignalPreview::fitFailure()
{
    SignalPreview::Request req;
    req.genFreqHz = 100000;
    // A limit of 0 frames leaves no cycle that fits, so compute reports OutSignalTooManyPoints and
    // returns no traces.
    req.maxCycleFrames = [](const Kvaro::OutRamSignalGenerator &) {
        return 0;
    };
    req.dac = {{0, sine(1.0, 1000), false, nullptr}};
    const SignalPreview::Result res = SignalPreview::compute(req);
    QCOMPARE(res.err, Kvaro::StdErrors::OutSignalTooManyPoints());
    QVERIFY(res.dac.isEmpty());

    // A generator rate of 0 must fail as well.
    req.genFreqHz = 0;
    QVERIFY(!SignalPreview::compute(req).err.isSuccess());
}

void tst_SignalPreview::digitalLine()
{
    // 10 kHz pulse train at 100 kHz, 30 % high, starting a fifth of a period in.
    SignalPreview::Request req;
    req.genFreqHz = 100000;
    req.frames = 20;
    // At 100 kHz a period is 10 samples, with 3 of them high. A fifth of a period is 2 samples, so
    // the high samples are 2–4, as in the period checked below.
    req.digSignal = SigPtr(new Kvaro::DiscreteSignalPulseConfig(10000, 0.3, 2 * M_PI * 0.2));
    req.digLines = 4;
    const SignalPreview::Result res = SignalPreview::compute(req);
    QVERIFY(res.err.isSuccess());
    QVERIFY(res.hasDig);
    QCOMPARE(res.cycleSize, 10);
    QCOMPARE(res.dig.realHz, 10000.0);
    const QVector<double> period{0, 0, 1, 1, 1, 0, 0, 0, 0, 0};
    QCOMPARE(res.dig.samples, period + period);
    QCOMPARE(res.dig.join.size(), 20);
}

void tst_SignalPreview::correctionAndHardwareGenerator()
{
    // Channel 1 from memory through its output correction, channel 3 from a hardware generator
    // that can only be set to 2 / 3 of the frequency asked for.
    SignalPreview::Request req;
    req.genFreqHz = 96000;
    req.frames = 200;
    // Asked for 1500 Hz, the generator gives 1000 Hz, a deviation of (1000/1500 − 1) · 1e6 ≈
    // −333333 ppm.
    req.hardGenFreq = [](double f, double) {
        return f * 2 / 3;
    };
    // The expected memory samples below are 2 · v + 0.25.
    const QSharedPointer<const Kvaro::SignalConverter> gain(
        new Kvaro::SignalConverterLinear(2.0, 0.25));
    // The true flag puts the second channel on the hardware generator; it has no converter.
    req.dac = {{0, sine(1.0, 1000), false, gain}, {2, sine(1.0, 1500, 0.5), true, nullptr}};
    const SignalPreview::Result res = SignalPreview::compute(req);
    QVERIFY(res.err.isSuccess());
    QCOMPARE(res.dac.size(), 2);
    QCOMPARE(res.cycleSize, 96); // the hardware channel is not in the cycle
    const SignalPreview::Trace &mem = res.dac.at(0);
    const SignalPreview::Trace &hard = res.dac.at(1);
    QVERIFY(!mem.hardGen);
    QVERIFY(hard.hardGen);
    QCOMPARE(hard.channel, 2);
    QCOMPARE(hard.requestedHz, 1500.0);
    QCOMPARE(hard.realHz, 1000.0);
    QVERIFY(std::abs(hard.deviationPpm + 1e6 / 3) < 1e-6);
    for (int k = 0; k < req.frames; ++k) {
        const double t = k / 96000.0;
        QVERIFY(std::abs(mem.samples.at(k) - (2.0 * std::sin(2 * M_PI * 1000 * t) + 0.25)) < 1e-9);
        // The hardware trace follows the real 1000 Hz with its 0.5 rad phase and is not converted.
        QVERIFY(std::abs(hard.samples.at(k) - std::sin(2 * M_PI * 1000 * t + 0.5)) < 1e-9);
    }
}

void tst_SignalPreview::cycleLimitOfThePage_data()
{
    QTest::addColumn<qint64>("pageWords");
    QTest::addColumn<int>("wordsPerValue");
    QTest::addColumn<int>("limit");
    // Eight channels without digital ones: the leading digital word takes its room first.
    QTest::newRow("largest page, 24-bit") << qint64(0) << 2 << (4194304 - 2) / 16;
    QTest::newRow("largest page, 20-bit") << qint64(0) << 1 << (4194304 - 1) / 8;
    // The limit is (pageWords − wordsPerValue) / (8 · wordsPerValue): (1000 − 2) / 16 = 62 falls
    // below the 96 frames needed, and (1000 − 1) / 8 = 124 fits.
    QTest::newRow("1000 words, 24-bit") << qint64(1000) << 2 << 62;
    QTest::newRow("1000 words, 20-bit") << qint64(1000) << 1 << 124;
}

void tst_SignalPreview::cycleLimitOfThePage()
{
    // 1000 Hz at 96 kHz needs a cycle of 96 frames: it fits the small page only when a value
    // takes one word.
    QFETCH(qint64, pageWords);
    QFETCH(int, wordsPerValue);
    QFETCH(int, limit);
    // Checks the library limit first, then that compute applies the same page settings.
    QCOMPARE(Kvaro::VKM58::cycleMaxFrames(8, false, pageWords, wordsPerValue), limit);
    SignalPreview::Request req;
    req.genFreqHz = 96000;
    req.pageWords = pageWords;
    req.wordsPerValue = wordsPerValue;
    for (int ch = 0; ch < 8; ++ch)
        req.dac.append({ch, sine(1.0, 1000), false, nullptr});
    const SignalPreview::Result res = SignalPreview::compute(req);
    // The fit succeeds exactly when the limit reaches 96 frames; on failure cycleSize stays 0.
    QCOMPARE(res.err.isSuccess(), limit >= 96);
    QCOMPARE(res.cycleSize, limit >= 96 ? 96 : 0);
}

QTEST_GUILESS_MAIN(tst_SignalPreview)
#include "tst_signalpreview.moc"
