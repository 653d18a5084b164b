/*
 * Tests OutRamSignalGenerator, which turns analog and digital signal configs into frames. Each
 * frame holds one value per DAC channel, followed by one word whose bits are the digital lines.
 * Callers call genSignalsInit before genNextData, and the generator counts generated frames and
 * the points still remaining. The tests check the frame layout, how line numbers map to bits, that
 * converters are copied, the remaining-length rules, restart, wrongly classed signals, and the
 * refusal of an oversized request. They also check that large requests match frame-by-frame
 * generation exactly.
 */
#include "kvaro/core/Error.h"
#include "kvaro/core/StdErrors.h"
#include "kvaro/out/OutRamSignalGenerator.h"
#include "kvaro/signals/AnalogSignalConstConfig.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/signals/DiscreteSignalConstConfig.h"
#include "kvaro/signals/DiscreteSignalMultiPointConfig.h"
#include "kvaro/signals/DiscreteSignalPulseConfig.h"
#include "kvaro/signals/SignalConverterLinear.h"

#include <QtTest>

#include <limits>

using namespace Kvaro;

namespace {
using Sig = QSharedPointer<SignalConfig>;

Sig aconst(double v)
{
    return Sig(new AnalogSignalConstConfig(v));
}
Sig dconst(bool v)
{
    return Sig(new DiscreteSignalConstConfig(v));
}
// A digital curve that plays once: high for 1 ms, low for 1 ms, ending at 2 ms (3 samples at
// 1 kHz).
Sig dOnce()
{
    auto *mp = new DiscreteSignalMultiPointConfig;
    mp->addPoint(0, true);
    mp->addPoint(1, false);
    mp->addPoint(2, false);
    mp->setPeriodicMode(false);
    mp->setRealParams(mp->signalFreq(), 1000);
    return Sig(mp);
}
} // namespace

// The multi-channel data source: frame layout, line words, converters, and the remaining-length
// bookkeeping.
class tst_OutRamGenerator : public QObject
{
    Q_OBJECT

private slots:
    void interleavesChannelsFrameByFrame();
    void digitalLinesBecomeBitsOfOneWord();
    void convertersAreClonedAndApplied();
    void remainingPoints_data();
    void remainingPoints();
    void initRestartsEverySignal();
    void wrongClassPlaysAsZero();
    void largeBlocksEqualFrameByFrame_data();
    void largeBlocksEqualFrameByFrame();
    void oversizedRequestIsRefused();
};

// Frames times channels beyond what a vector holds: refused with -7 before any allocation,
// instead of wrapping around into a negative size and writing past the buffer.
void tst_OutRamGenerator::oversizedRequestIsRefused()
{
    QList<Sig> sigs;
    QList<int> chs;
    QList<const SignalConverter *> convs;
    // Eight analog channels plus one digital line make the frame count times the channel count
    // exceed int.
    for (int ch = 0; ch < 8; ++ch) {
        sigs << aconst(ch);
        chs << ch;
        convs << nullptr;
    }
    OutRamSignalGenerator gen(sigs, chs, convs, {dconst(true)}, {0});
    gen.genSignalsInit();
    QVector<double> dac{5};
    QVector<unsigned> dig{6};
    Error err;
    // INT_MAX / 4 frames times 8 channels is about 4.3e9 values.
    gen.genNextData(std::numeric_limits<int>::max() / 4, dac, dig, err);
    QCOMPARE(err, StdErrors::OutSignalTooManyPoints());
    // The preset vectors and the frame count stay as they were, so nothing was partly generated.
    QCOMPARE(dac, QVector<double>{5});
    QCOMPARE(dig, QVector<unsigned>{6});
    QCOMPARE(gen.generatedPoints(), qint64(0));
}

void tst_OutRamGenerator::interleavesChannelsFrameByFrame()
{
    // Constants 1 and 2 on channels 0 and 3 give frames of two values each.
    OutRamSignalGenerator gen({aconst(1), aconst(2)}, {0, 3}, {nullptr, nullptr}, {}, {});
    gen.genSignalsInit();
    QVector<double> dac;
    QVector<unsigned> dig{7, 7};
    Error err;
    gen.genNextData(3, dac, dig, err);
    QVERIFY(err.isSuccess());
    QCOMPARE(dac, (QVector<double>{1, 2, 1, 2, 1, 2}));
    QVERIFY(dig.isEmpty()); // no digital signals: emptied
    QCOMPARE(gen.generatedPoints(), qint64(3));
    QCOMPARE(gen.allSignals().size(), 2);
}

void tst_OutRamGenerator::digitalLinesBecomeBitsOfOneWord()
{
    Sig pulse(new DiscreteSignalPulseConfig(250, 0.5, 0)); // 4 samples at 1 kHz: 1,1,0,0
    pulse->setRealParams(250, 1000);
    OutRamSignalGenerator gen({}, {}, {}, {dconst(true), dconst(true), pulse}, {0, 5, 33});
    gen.genSignalsInit();
    // The DAC vector starts non-empty to show that a frame without analog channels clears it.
    QVector<double> dac{1.0};
    QVector<unsigned> dig;
    Error err;
    gen.genNextData(4, dac, dig, err);
    QVERIFY(dac.isEmpty());
    // Line 33 is bit 33 mod 32 = 1.
    QCOMPARE(dig, (QVector<unsigned>{0x23, 0x23, 0x21, 0x21}));
}

void tst_OutRamGenerator::convertersAreClonedAndApplied()
{
    SignalConverterLinear conv(2, -1);
    OutRamSignalGenerator gen({aconst(3), aconst(3)}, {0, 1}, {&conv, nullptr}, {}, {});
    // The first channel still gives 3 * 2 - 1 = 5 instead of using the new factor, and the second
    // passes 3 through.
    conv.setK(100); // the data source holds its own clone
    gen.genSignalsInit();
    QVector<double> dac;
    QVector<unsigned> dig;
    Error err;
    gen.genNextData(2, dac, dig, err);
    QCOMPARE(dac, (QVector<double>{5, 3, 5, 3}));
}

void tst_OutRamGenerator::remainingPoints_data()
{
    QTest::addColumn<QList<Sig>>("dacSigs");
    QTest::addColumn<QList<Sig>>("digSigs");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("remainAfterOne");

    Sig sine(new AnalogSignalSinConfig(1, 0, 10));
    sine->setRealParams(10, 1000);
    // Constants alone take one frame.
    QTest::newRow("constants only: one frame")
        << QList<Sig>{aconst(1)} << QList<Sig>{dconst(true)} << qint64(1) << qint64(0);
    // A periodic sine never ends, so the total is -1 and stays -1 after generating.
    QTest::newRow("one endless signal among finite ones")
        << QList<Sig>{aconst(1), sine} << QList<Sig>{dOnce()} << qint64(-1) << qint64(-1);
    // The longest finite signal decides the total: dOnce's 3 samples.
    QTest::newRow("the longest finite signal")
        << QList<Sig>{aconst(1)} << QList<Sig>{dOnce()} << qint64(3) << qint64(2);
    QTest::newRow("no signals") << QList<Sig>{} << QList<Sig>{} << qint64(0) << qint64(0);
}

void tst_OutRamGenerator::remainingPoints()
{
    QFETCH(QList<Sig>, dacSigs);
    QFETCH(QList<Sig>, digSigs);
    QFETCH(qint64, total);
    QFETCH(qint64, remainAfterOne);

    QList<int> dacChs, digChs;
    QList<const SignalConverter *> convs;
    for (int i = 0; i < dacSigs.size(); ++i) {
        dacChs << i;
        convs << nullptr;
    }
    for (int i = 0; i < digSigs.size(); ++i)
        digChs << i;
    OutRamSignalGenerator gen(dacSigs, dacChs, convs, digSigs, digChs);
    gen.genSignalsInit();
    QCOMPARE(gen.totalPoints(), total);
    QCOMPARE(gen.remainingSigPoint(), total);
    QVector<double> dac;
    QVector<unsigned> dig;
    Error err;
    gen.genNextData(1, dac, dig, err);
    QCOMPARE(gen.remainingSigPoint(), remainAfterOne);
    gen.genNextData(5, dac, dig, err);
    // Asking for more frames than remain clamps the count at 0.
    QCOMPARE(gen.remainingSigPoint(), total < 0 ? qint64(-1) : qint64(0)); // never negative
}

void tst_OutRamGenerator::initRestartsEverySignal()
{
    Sig sine(new AnalogSignalSinConfig(1, 0, 250)); // 4 samples per period
    sine->setRealParams(250, 1000);
    OutRamSignalGenerator gen({sine}, {0}, {nullptr}, {dOnce()}, {2});
    gen.genSignalsInit();
    QVector<double> dac1, dac2;
    QVector<unsigned> dig1, dig2;
    Error err;
    gen.genNextData(3, dac1, dig1, err);
    // A second init restarts every signal and resets the frame count, so the next 3 frames repeat
    // the first 3.
    gen.genSignalsInit();
    QCOMPARE(gen.generatedPoints(), qint64(0));
    gen.genNextData(3, dac2, dig2, err);
    QCOMPARE(dac2, dac1);
    QCOMPARE(dig2, dig1);
    QCOMPARE(dig1, (QVector<unsigned>{0x4, 0, 0}));
    // At 4 samples per period, the sine starts at 0 and reaches its peak of 1 at the second
    // sample.
    QCOMPARE(dac1.at(0), 0.0);
    QCOMPARE(dac1.at(1), 1.0);
}

void tst_OutRamGenerator::wrongClassPlaysAsZero()
{
    // A caller error (a digital signal on a DAC channel) must not crash generation.
    OutRamSignalGenerator gen({dconst(true)}, {0}, {nullptr}, {aconst(5)}, {1});
    // Each wrongly classed signal logs a warning and plays as 0.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("non-analog"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("non-discrete"));
    gen.genSignalsInit();
    QVector<double> dac;
    QVector<unsigned> dig;
    Error err;
    gen.genNextData(2, dac, dig, err);
    QCOMPARE(dac, (QVector<double>{0, 0}));
    QCOMPARE(dig, (QVector<unsigned>{0, 0}));
}

void tst_OutRamGenerator::largeBlocksEqualFrameByFrame_data()
{
    QTest::addColumn<QList<int>>("blocks");

    // Large requests are generated in internal sub-blocks; their seams must not show.
    QTest::newRow("one frame at a time vs 5000 at once") << QList<int>{5000};
    QTest::newRow("uneven sizes across seams") << QList<int>{1023, 1, 1025, 2047, 904};
    QTest::newRow("exact sub-block multiples") << QList<int>{1024, 2048, 1928};
}

void tst_OutRamGenerator::largeBlocksEqualFrameByFrame()
{
    QFETCH(QList<int>, blocks);

    // Sines of unrelated periods, a pulse with a converter, a line pulse and a line curve that
    // plays once and ends inside a sub-block.
    const auto makeSignals = [] {
        Sig sine1(new AnalogSignalSinConfig(2, 0.5, 997));
        // A 997 Hz sine at 96 kHz has a non-integer period, so sample values vary across block
        // boundaries.
        sine1->setRealParams(997, 96000);
        Sig sine2(new AnalogSignalSinConfig(1, 0, 12345, 0.3));
        sine2->setRealParams(12345, 96000);
        // A period of 37 samples at 96 kHz.
        Sig pulse(new DiscreteSignalPulseConfig(96000.0 / 37, 0.3, 0));
        pulse->setRealParams(96000.0 / 37, 96000);
        auto *once = new DiscreteSignalMultiPointConfig;
        once->addPoint(0, true);
        once->addPoint(10, false);
        once->addPoint(20, false);
        once->setPeriodicMode(false);
        once->setRealParams(once->signalFreq(), 96000);
        return std::make_pair(QList<Sig>{sine1, sine2, aconst(0.25)}, QList<Sig>{pulse, Sig(once)});
    };
    const SignalConverterLinear conv(1.5, -0.125);
    const auto [dacA, digA] = makeSignals();
    const auto [dacB, digB] = makeSignals();
    OutRamSignalGenerator bulk(dacA, {0, 3, 7}, {nullptr, &conv, nullptr}, digA, {1, 4});
    // Both generators use the same channels and converter, so any difference comes only from the
    // request sizes.
    OutRamSignalGenerator single(dacB, {0, 3, 7}, {nullptr, &conv, nullptr}, digB, {1, 4});
    bulk.genSignalsInit();
    single.genSignalsInit();

    Error err;
    QVector<double> dac, oneDac;
    QVector<unsigned> dig, oneDig;
    int frame = 0;
    for (int count : blocks) {
        bulk.genNextData(count, dac, dig, err);
        QCOMPARE(dac.size(), count * 3);
        QCOMPARE(dig.size(), count);
        for (int i = 0; i < count; ++i, ++frame) {
            single.genNextData(1, oneDac, oneDig, err);
            for (int ch = 0; ch < 3; ++ch) {
                // Values are compared exactly, not fuzzily, and printed with 17 digits so any
                // difference shows in the failure.
                if (dac.at(i * 3 + ch) != oneDac.at(ch))
                    QFAIL(qPrintable(QString("frame %1 channel %2: %3 vs %4")
                                         .arg(frame)
                                         .arg(ch)
                                         .arg(dac.at(i * 3 + ch), 0, 'g', 17)
                                         .arg(oneDac.at(ch), 0, 'g', 17)));
            }
            if (dig.at(i) != oneDig.at(0))
                QFAIL(qPrintable(QString("frame %1: word %2 vs %3")
                                     .arg(frame)
                                     .arg(dig.at(i))
                                     .arg(oneDig.at(0))));
        }
    }
    QVERIFY(err.isSuccess());
    QCOMPARE(bulk.generatedPoints(), qint64(frame));
    // After all 5000 frames, the remaining count must agree with frame-by-frame generation.
    QCOMPARE(bulk.remainingSigPoint(), single.remainingSigPoint());
}

QTEST_GUILESS_MAIN(tst_OutRamGenerator)
#include "tst_outramgenerator.moc"
