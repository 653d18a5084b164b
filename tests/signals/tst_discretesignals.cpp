/*
 * Qt Test cases for the discrete constant, pulse, single-pulse-burst and multi-point configs.
 * Expected outputs are written as strings of 1 and 0 and turned into bool vectors by bits, then
 * compared with the samples from SignalSamples::discrete. Pulse and burst rows pin the rounded
 * period, width and delay counts along with the output and totalGenPoints. The multi-point cases
 * also check insert positions, edit signals seen through QSignalSpy, and a save/load round trip
 * through JSON.
 */
#include "SignalSamples.h"

#include "kvaro/signals/DiscreteSignalConstConfig.h"
#include "kvaro/signals/DiscreteSignalMultiPointConfig.h"
#include "kvaro/signals/DiscreteSignalPulseConfig.h"
#include "kvaro/signals/DiscreteSignalSinglePulseBurstConfig.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

using namespace Kvaro;
using DPoint = DiscreteSignalMultiPointConfig::Point;

namespace {

// "1100" → {true, true, false, false}, repeated.
QVector<bool> bits(const QString &pattern, int times = 1)
{
    // Any character other than '1' gives false. An empty pattern or a times of zero or less gives
    // an empty vector.
    QVector<bool> out;
    for (int i = 0; i < times; ++i) {
        for (QChar c : pattern)
            out.append(c == QLatin1Char('1'));
    }
    return out;
}

} // namespace

class tst_DiscreteSignals : public QObject
{
    Q_OBJECT

private slots:
    void pointRules();
    void constant();
    void pulse_data();
    void pulse();
    void burst_data();
    void burst();
    void burstLongTotal();
    void multiPoint_data();
    void multiPoint();
    void multiPointEditing();
};

// A multi-point config has no frequency until it has points. Once it has them, the last point's
// time is the period: 8 ms gives 1000 / 8 = 125 Hz.
void tst_DiscreteSignals::pointRules()
{
    const DiscreteSignalConstConfig c(true);
    const DiscreteSignalPulseConfig p(100, 0.5, 0);
    const DiscreteSignalSinglePulseBurstConfig b(200, 0.5, 0, 3);
    DiscreteSignalMultiPointConfig m;
    QCOMPARE(c.signalFreq(), -1.0);
    QCOMPARE(p.signalFreq(), 100.0);
    QCOMPARE(b.signalFreq(), 200.0);
    QCOMPARE(m.signalFreq(), -1.0);
    m.addPoint(0, true);
    m.addPoint(8, false);
    QCOMPARE(m.signalFreq(), 125.0);
    QCOMPARE(c.signalMinPoints(), 1);
    QCOMPARE(p.signalMinPoints(), 2);
    QCOMPARE(b.signalMinPoints(), 2);
    QCOMPARE(m.signalMinPoints(), 1);
    QVERIFY(!c.signalStrictPoints());
    QVERIFY(p.signalStrictPoints());
    QVERIFY(b.signalStrictPoints());
    QVERIFY(m.signalStrictPoints());
}

// No real parameters are set. Three samples are drawn although the total is 1, which shows the
// level holding past the total.
void tst_DiscreteSignals::constant()
{
    DiscreteSignalConstConfig cfg(true);
    QCOMPARE(SignalSamples::discrete(cfg, 3), bits("111"));
    QCOMPARE(cfg.createDiscreteGenerator()->totalGenPoints(), qint64(1));
}

// The phase is in radians and becomes a delay of nearest(phase / 2π × n) samples: π/2 on 10
// samples is 2.5, which rounds to 3, and 1.6π gives 8.
void tst_DiscreteSignals::pulse_data()
{
    QTest::addColumn<double>("g");
    QTest::addColumn<double>("f");
    QTest::addColumn<double>("duty");
    QTest::addColumn<double>("phase");
    QTest::addColumn<qint64>("n");
    QTest::addColumn<qint64>("w");
    QTest::addColumn<qint64>("d");
    QTest::addColumn<QString>("period");

    QTest::newRow("D = nearest(2.5) = 3") << 1000.0 << 100.0 << 0.5 << M_PI / 2 << qint64(10)
                                          << qint64(5) << qint64(3) << "0001111100";
    // A delay of 8 with a width of 5 lights only samples 8 and 9, cut at the period's end.
    QTest::newRow("cut at the period end") << 1000.0 << 100.0 << 0.5 << 1.6 * M_PI << qint64(10)
                                           << qint64(5) << qint64(8) << "0000000011";
    QTest::newRow("no phase") << 1000.0 << 250.0 << 0.5 << 0.0 << qint64(4) << qint64(2)
                              << qint64(0) << "1100";
    QTest::newRow("duty rounds half up")
        << 1000.0 << 100.0 << 0.25 << 0.0 << qint64(10) << qint64(3) << qint64(0) << "1110000000";
}

void tst_DiscreteSignals::pulse()
{
    QFETCH(double, g);
    QFETCH(double, f);
    QFETCH(double, duty);
    QFETCH(double, phase);
    QFETCH(qint64, n);
    QFETCH(qint64, w);
    QFETCH(qint64, d);
    QFETCH(QString, period);

    DiscreteSignalPulseConfig cfg(f, duty, phase);
    cfg.setRealParams(f, g);
    QCOMPARE(cfg.realPeriodPoints(), n);
    QCOMPARE(cfg.realDutyPoints(), w);
    QCOMPARE(cfg.realDelayPoints(), d);
    QCOMPARE(cfg.realDutyCycle(), double(w) / double(n));
    // The real cycles are the rounded counts over the period. The first row asks for a quarter
    // turn but gets 3/10 = 0.3.
    QCOMPARE(cfg.realDelayCycle(), double(d) / double(n));
    QCOMPARE(SignalSamples::discrete(cfg, 3 * period.size()), bits(period, 3));
    QCOMPARE(cfg.createDiscreteGenerator()->totalGenPoints(), qint64(-1));
}

// At 250 Hz and 1000 samples/s each period is 4 samples, 2 of them high at duty 0.5. The total is
// pulses × 4, and a zero or negative count gives no pulses and a total of 0.
void tst_DiscreteSignals::burst_data()
{
    QTest::addColumn<int>("pulses");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<qint64>("total");

    // After the 12 samples of three pulses the output stays low.
    QTest::newRow("three pulses") << 3 << "110011001100000000" << qint64(12);
    QTest::newRow("one pulse") << 1 << "11000000" << qint64(4);
    QTest::newRow("no pulses") << 0 << "00000000" << qint64(0);
    QTest::newRow("negative count") << -2 << "00000000" << qint64(0);
}

void tst_DiscreteSignals::burst()
{
    QFETCH(int, pulses);
    QFETCH(QString, expected);
    QFETCH(qint64, total);

    DiscreteSignalSinglePulseBurstConfig cfg(250, 0.5, 0, pulses);
    cfg.setRealParams(250, 1000);
    QCOMPARE(cfg.realPeriodPoints(), qint64(4));
    QCOMPARE(SignalSamples::discrete(cfg, expected.size()), bits(expected));
    QCOMPARE(cfg.createDiscreteGenerator()->totalGenPoints(), total);

    // Rewinding starts the burst again.
    std::unique_ptr<DiscreteSignalGenerator> gen = cfg.createDiscreteGenerator();
    gen->signalGenInit();
    for (int i = 0; i < 40; ++i)
        gen->signalGenNextPoint();
    gen->signalGenInit();
    // Right after a rewind the first sample is high exactly when at least one pulse is due.
    QCOMPARE(gen->signalGenNextPoint(), pulses > 0);
}

// 100000 × 100000 = 10^10, above 2^31, so the product must be formed in 64 bits.
void tst_DiscreteSignals::burstLongTotal()
{
    // 100000 periods of 100000 samples: the total does not wrap at 32 bits.
    DiscreteSignalSinglePulseBurstConfig cfg(1, 0.5, 0, 100000);
    cfg.setRealParams(1, 100000);
    QCOMPARE(cfg.createDiscreteGenerator()->totalGenPoints(), qint64(10000000000));
}

// At 1000 samples/s each millisecond is one sample. In periodic mode the last point's time ends
// the period, so its own value never appears: points at 0, 1 and 2 ms give a 2-sample period. In
// the one-shot rows the total is one past the last point's sample, for example 3 for the points
// {0, 1, 2} and 4 for the points {1, 3}.
void tst_DiscreteSignals::multiPoint_data()
{
    QTest::addColumn<QVector<double>>("times");
    QTest::addColumn<QString>("values");
    QTest::addColumn<bool>("periodic");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<qint64>("total");

    QTest::newRow("periodic") << QVector<double>{0, 1, 2} << "100" << true << "10101010"
                              << qint64(-1);
    QTest::newRow("once") << QVector<double>{0, 1, 2} << "100" << false << "10000000" << qint64(3);
    // Before the first point the level is 0. A period of 7 samples puts the high samples at 5, 6,
    // 12 and 13.
    QTest::newRow("first point at 5 ms")
        << QVector<double>{5, 7} << "10" << true << "000001100000110" << qint64(-1);
    QTest::newRow("last level holds once")
        << QVector<double>{1, 3} << "01" << false << "0001111" << qint64(4);
    QTest::newRow("two points at one time") << QVector<double>{1, 1, 3} << "010" << true
                                            << "0"
                                               "1"
                                               "1"
                                               "0"
                                               "1"
                                               "1"
                                            << qint64(-1);
    QTest::newRow("no points") << QVector<double>{} << "" << false << "0000" << qint64(1);
    // A period of no samples would restart for ever: the last level holds instead.
    QTest::newRow("every point at 0 ms")
        << QVector<double>{0, 0} << "01" << true << "1111" << qint64(-1);
}

void tst_DiscreteSignals::multiPoint()
{
    QFETCH(QVector<double>, times);
    QFETCH(QString, values);
    QFETCH(bool, periodic);
    QFETCH(QString, expected);
    QFETCH(qint64, total);

    DiscreteSignalMultiPointConfig cfg;
    std::vector<std::unique_ptr<DPoint>> pts;
    for (int i = 0; i < times.size(); ++i)
        pts.push_back(std::make_unique<DPoint>(DPoint{times[i], values[i] == QLatin1Char('1')}));
    cfg.addPointsList(std::move(pts));
    cfg.setPeriodicMode(periodic);
    // The real frequency passed in is the config's own, which is -1 for the row without points.
    cfg.setRealParams(cfg.signalFreq(), 1000);
    QCOMPARE(SignalSamples::discrete(cfg, expected.size()), bits(expected));
    QCOMPARE(cfg.createDiscreteGenerator()->totalGenPoints(), total);
}

void tst_DiscreteSignals::multiPointEditing()
{
    DiscreteSignalMultiPointConfig cfg;
    QSignalSpy appended(&cfg, &DiscreteSignalMultiPointConfig::pointAppend);
    QSignalSpy moved(&cfg, &DiscreteSignalMultiPointConfig::pointMoved);
    QSignalSpy changed(&cfg, &DiscreteSignalMultiPointConfig::pointConfigChanged);
    QSignalSpy removed(&cfg, &DiscreteSignalMultiPointConfig::pointRemoved);
    QVERIFY(appended.isValid() && moved.isValid() && changed.isValid() && removed.isValid());

    // addPoint returns the index where the point landed in time order.
    QCOMPARE(cfg.addPoint(2, true), 0);
    QCOMPARE(cfg.addPoint(4, false), 1);
    QCOMPARE(cfg.addPoint(2, false), 0); // before the point already at 2 ms
    QCOMPARE(appended.count(), 3);
    QCOMPARE(appended.last().at(0).value<const DPoint *>(), cfg.point(0));
    // Inserting at index 0 pushed the first true point to index 1.
    QCOMPARE(cfg.point(1)->value, true);

    // After the inserts the times are 2, 2 and 4 ms, so index 2 moving to 3.5 ms stays behind both
    // points at 2 ms.
    cfg.setPointTime(2, 3.5); // keeps its place: no signal
    QCOMPARE(moved.count() + changed.count(), 0);
    const DPoint *pt = cfg.point(0);
    // The point at index 0 moving to 10 ms goes past the last point. The times are then 2, 3.5 and
    // 10.
    cfg.setPointTime(0, 10);
    QCOMPARE(cfg.pointPos(pt), 2);
    QCOMPARE(moved.count(), 1);
    QCOMPARE(changed.count(), 1);
    cfg.setPointValue(2, true);
    QCOMPARE(changed.count(), 2);
    // With -1 the index comes from the time alone: 3 ms goes between 2 and 3.5. With a second
    // argument of 0 the result here is 0.
    QCOMPARE(cfg.getNewPointIdx(3, -1), 1);
    QCOMPARE(cfg.getNewPointIdx(3, 0), 0);

    // Order and levels survive saving and loading.
    QJsonObject json;
    cfg.save(json);
    DiscreteSignalMultiPointConfig loaded;
    QSignalSpy rebuilt(&loaded, &DiscreteSignalMultiPointConfig::pointListReconstructed);
    // load rebuilds the point list and announces it with pointListReconstructed at least once.
    loaded.load(json);
    QVERIFY(rebuilt.count() >= 1);
    QVERIFY(loaded.isEqual(cfg));
    QCOMPARE(loaded.point(2)->timeMs, 10.0);

    // The loaded config owns separate points, so removing from cfg leaves it unchanged and the two
    // now differ.
    cfg.removePoint(1);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(cfg.pointsCount(), 2);
    QVERIFY(!loaded.isEqual(cfg));
}

QTEST_GUILESS_MAIN(tst_DiscreteSignals)
#include "tst_discretesignals.moc"
