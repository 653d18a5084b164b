#include "kvaro/core/Error.h"
#include "kvaro/out/OutRamSignalGenerator.h"
#include "kvaro/signals/AnalogSignalConstConfig.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/signals/DiscreteSignalConstConfig.h"
#include "kvaro/signals/DiscreteSignalMultiPointConfig.h"
#include "kvaro/signals/DiscreteSignalPulseConfig.h"
#include "kvaro/signals/SignalConverterLinear.h"

#include <QtTest>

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
};

void tst_OutRamGenerator::interleavesChannelsFrameByFrame()
{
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
    QTest::newRow("constants only: one frame")
        << QList<Sig>{aconst(1)} << QList<Sig>{dconst(true)} << qint64(1) << qint64(0);
    QTest::newRow("one endless signal among finite ones")
        << QList<Sig>{aconst(1), sine} << QList<Sig>{dOnce()} << qint64(-1) << qint64(-1);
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
    gen.genSignalsInit();
    QCOMPARE(gen.generatedPoints(), qint64(0));
    gen.genNextData(3, dac2, dig2, err);
    QCOMPARE(dac2, dac1);
    QCOMPARE(dig2, dig1);
    QCOMPARE(dig1, (QVector<unsigned>{0x4, 0, 0}));
    QCOMPARE(dac1.at(0), 0.0);
    QCOMPARE(dac1.at(1), 1.0);
}

void tst_OutRamGenerator::wrongClassPlaysAsZero()
{
    // A caller error (a digital signal on a DAC channel) must not crash generation.
    OutRamSignalGenerator gen({dconst(true)}, {0}, {nullptr}, {aconst(5)}, {1});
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

QTEST_GUILESS_MAIN(tst_OutRamGenerator)
#include "tst_outramgenerator.moc"
