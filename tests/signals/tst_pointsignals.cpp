/*
 * Qt Test cases for the analog multi-point config, whose points each carry a connector that
 * computes the curve up to that point, and for the analog time-sequence config, whose steps each
 * hold a cloned signal for a length of time. Sample checks draw through SignalSamples::analog
 * after setting the real frequencies from the config itself or through fixRealParams. Further
 * cases cover loading through SignalFabric, the edit methods and the Qt signals they emit, and
 * copies owning their own points or step signals. Non-finite times and discrete step signals are
 * refused with a "SOFT ASSERT" warning. Each such warning is declared with QTest::ignoreMessage,
 * which also fails the test if the warning never comes.
 */
#include "SignalSamples.h"

#include "kvaro/signals/AnalogSignalConstConfig.h"
#include "kvaro/signals/AnalogSignalMultiPointConfig.h"
#include "kvaro/signals/AnalogSignalMultiPointConnector.h"
#include "kvaro/signals/AnalogSignalMultiPointConnectors.h"
#include "kvaro/signals/AnalogSignalRampConfig.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/signals/AnalogSignalTimeSeqConfig.h"
#include "kvaro/signals/DiscreteSignalConstConfig.h"
#include "kvaro/signals/SignalFabric.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

using namespace Kvaro;
using SignalSamples::firstMismatch;
using MPoint = AnalogSignalMultiPointConfig::Point;
using Step = AnalogSignalTimeSeqConfig::Step;

// Unlike an expansion that reuses the argument, this copies each argument once, so an expression
// that draws samples runs a single time. On failure both whole vectors are logged.
#define COMPARE_SAMPLES(actual, expected, tol)                                                     \
    do {                                                                                           \
        const QVector<double> a_ = (actual);                                                       \
        const QVector<double> e_ = (expected);                                                     \
        const int bad_ = firstMismatch(a_, e_, tol);                                               \
        if (bad_ >= 0) {                                                                           \
            qWarning() << "actual" << a_ << "expected" << e_;                                      \
            QFAIL(qPrintable(QString("samples differ at %1").arg(bad_)));                          \
        }                                                                                          \
    } while (false)

namespace {

// One point of a data row: its time in ms, its value, and whether it uses the linear connector or
// the step connector.
struct PointSpec
{
    double timeMs;
    double value;
    bool linear;
};

// Points are added one by one through addPoint, so points at equal times get addPoint's placement,
// before the one already there.
void fill(AnalogSignalMultiPointConfig &cfg, const QVector<PointSpec> &points)
{
    for (const PointSpec &p : points) {
        cfg.addPoint(p.timeMs, p.value,
                     p.linear ? *AnalogSignalMultiPointConnectors::linear()
                              : *AnalogSignalMultiPointConnectors::step());
    }
}

QVector<double> repeat(const QVector<double> &v, int times)
{
    QVector<double> out;
    for (int i = 0; i < times; ++i)
        out += v;
    return out;
}

// A connector of a third kind: the point's value doubled, whatever the time.
class DoubleConnector : public AnalogSignalMultiPointConnector
{
public:
    QString id() const override { return QStringLiteral("test_double"); }
    QString displayName() const override { return QStringLiteral("Double"); }
    // Uses neither the time nor the other points, so the curve is flat at twice the value of point
    // idx.
    double calcPoint(double, int idx, const QList<const Point *> &pts) const override
    {
        return 2 * pts.at(idx)->value;
    }
};

} // namespace

// Needed so that QTest::addColumn and QFETCH can carry the custom vector type.
Q_DECLARE_METATYPE(QVector<PointSpec>)

class tst_PointSignals : public QObject
{
    Q_OBJECT

private slots:
    void connectors();
    void multiPointSequence_data();
    void multiPointSequence();
    void multiPointFrequency();
    void multiPointOwnConnector();
    void multiPointLoadUnknownConnector();
    void multiPointInsertAndSignals();
    void multiPointSetTime();
    void multiPointListAndClear();
    void multiPointRefusesNonFiniteTime();

    void timeSeqSequence_data();
    void timeSeqSequence();
    void timeSeqStepsAdvanceOnlyWhilePlaying();
    void timeSeqRealParamsReachSteps();
    void timeSeqFrequency();
    void timeSeqLoadSkipsBadSteps();
    void timeSeqEditing();
    void timeSeqMoveSteps_data();
    void timeSeqMoveSteps();
    void timeSeqRefusesDiscreteSteps();
};

// calcPoint(t, idx, pts) gives the curve at time t on the stretch that ends at point idx. Before
// the first point the curve starts from (0, 0).
void tst_PointSignals::connectors()
{
    const AnalogSignalMultiPointConnector *step = AnalogSignalMultiPointConnectors::step();
    const AnalogSignalMultiPointConnector *linear = AnalogSignalMultiPointConnectors::linear();
    QCOMPARE(step->id(), QStringLiteral("con_step"));
    QCOMPARE(linear->id(), QStringLiteral("con_linear"));
    QCOMPARE(step->displayName(), QStringLiteral("Step"));
    QCOMPARE(linear->displayName(), QStringLiteral("Linear"));
    QCOMPARE(AnalogSignalMultiPointConfig::supportedConnectors(),
             (QList<const AnalogSignalMultiPointConnector *>{step, linear}));
    QCOMPARE(AnalogSignalMultiPointConfig::getConnector("con_linear"), linear);
    QCOMPARE(AnalogSignalMultiPointConfig::getConnector("con_spline"), nullptr);

    const MPoint a{2, 1, step};
    const MPoint b{6, 3, linear};
    const QList<const MPoint *> pts{&a, &b};
    QCOMPARE(step->calcPoint(1, 0, pts), 0.0);   // before the first point: 0
    QCOMPARE(step->calcPoint(2, 0, pts), 1.0);   // at the point: its value
    QCOMPARE(step->calcPoint(5, 1, pts), 1.0);   // before: the previous value
    QCOMPARE(linear->calcPoint(1, 0, pts), 0.5); // from (0, 0)
    // Linear: 1 + (4 - 2) / (6 - 2) × (3 - 1) = 2.
    QCOMPARE(linear->calcPoint(4, 1, pts), 2.0); // halfway from (2, 1) to (6, 3)
}

// Rows at 1000 samples/s step one millisecond per sample. In periodic mode the period ends at the
// last point and the curve restarts before reaching that point's value. A one-shot signal reaches
// the value and then holds it.
void tst_PointSignals::multiPointSequence_data()
{
    QTest::addColumn<QVector<PointSpec>>("points");
    QTest::addColumn<bool>("periodic");
    QTest::addColumn<double>("g");
    QTest::addColumn<QVector<double>>("expected");
    QTest::addColumn<qint64>("total");

    const QVector<double> ramp10{0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9};
    // A linear ramp from 0 to 1 over 10 ms rises 0.1 per sample. Sample 10 is the restart, so 1
    // never appears.
    QTest::newRow("linear, periodic") << QVector<PointSpec>{{0, 0, true}, {10, 1, true}} << true
                                      << 1000.0 << repeat(ramp10, 3) << qint64(-1);
    QTest::newRow("linear, once") << QVector<PointSpec>{{0, 0, true}, {10, 1, true}} << false
                                  << 1000.0 << ramp10 + QVector<double>{1, 1, 1} << qint64(10);
    // A step to 1 would take effect only at 10 ms, which is the period's end, so only 0 is ever
    // produced.
    QTest::newRow("step, periodic") << QVector<PointSpec>{{0, 0, false}, {10, 1, false}} << true
                                    << 1000.0 << QVector<double>(25, 0.0) << qint64(-1);
    QTest::newRow("step, once") << QVector<PointSpec>{{0, 0, false}, {10, 1, false}} << false
                                << 1000.0 << QVector<double>(10, 0.0) + QVector<double>(5, 1.0)
                                << qint64(10);
    QTest::newRow("first point at 5 ms ramps from 0")
        << QVector<PointSpec>{{5, 1, true}} << true << 1000.0 << repeat({0, 0.2, 0.4, 0.6, 0.8}, 2)
        << qint64(-1);
    // Period of 4 samples: 0 before 1 ms, 2 from 1 ms, -1 from 3 ms. The value 5 at 4 ms falls on
    // the restart.
    QTest::newRow("steps between points")
        << QVector<PointSpec>{{1, 2, false}, {3, -1, false}, {4, 5, false}} << true << 1000.0
        << repeat({0, 2, 2, -1}, 3) << qint64(-1);
    // At 4000 samples/s, 0.5 ms is sample 2 and 1.5 ms is sample 6, so the period is 6 samples,
    // high from sample 2.
    QTest::newRow("period not a whole number of ms")
        << QVector<PointSpec>{{0.5, 1, false}, {1.5, 0, false}} << true << 4000.0
        << repeat({0, 0, 1, 1, 1, 1}, 3) << qint64(-1);
    // 2.5 ms is 2.5 samples, which gives a total of 3. Sample 2 at 2 ms is still before the point,
    // and sample 3 holds 1.
    QTest::newRow("one-shot total rounds up")
        << QVector<PointSpec>{{2.5, 1, false}} << false << 1000.0 << QVector<double>{0, 0, 0, 1, 1}
        << qint64(3);
    QTest::newRow("no points") << QVector<PointSpec>{} << true << 1000.0 << QVector<double>(4, 0.0)
                               << qint64(-1);
    QTest::newRow("no points, once")
        << QVector<PointSpec>{} << false << 1000.0 << QVector<double>(4, 0.0) << qint64(1);
    // A period of no length would restart for ever: the curve holds its last value instead
    // (the second point added at 0 ms went before the first).
    QTest::newRow("every point at 0 ms") << QVector<PointSpec>{{0, 1, true}, {0, 2, true}} << true
                                         << 1000.0 << QVector<double>(4, 1.0) << qint64(-1);
}

void tst_PointSignals::multiPointSequence()
{
    QFETCH(QVector<PointSpec>, points);
    QFETCH(bool, periodic);
    QFETCH(double, g);
    QFETCH(QVector<double>, expected);
    QFETCH(qint64, total);

    AnalogSignalMultiPointConfig cfg;
    fill(cfg, points);
    cfg.setPeriodicMode(periodic);
    // signalFreq is -1 for a config without points or with all points at 0 ms.
    cfg.setRealParams(cfg.signalFreq(), g);
    COMPARE_SAMPLES(SignalSamples::analog(cfg, expected.size()), expected, 1e-12);
    QCOMPARE(cfg.createAnalogGenerator()->totalGenPoints(), total);
}

void tst_PointSignals::multiPointFrequency()
{
    AnalogSignalMultiPointConfig cfg;
    QCOMPARE(cfg.signalFreq(), -1.0);
    QCOMPARE(cfg.signalMinPoints(), 1);
    QVERIFY(cfg.signalStrictPoints());
    cfg.addPoint(0, 1, *AnalogSignalMultiPointConnectors::step());
    QCOMPARE(cfg.signalFreq(), -1.0); // a period of no length has no frequency
    cfg.addPoint(4, 1, *AnalogSignalMultiPointConnectors::step());
    // The last point at 4 ms sets a period of 4 ms, which is 250 Hz.
    QCOMPARE(cfg.signalFreq(), 250.0);
}

void tst_PointSignals::multiPointOwnConnector()
{
    // Point stores its connector as a pointer, so the connector is static to outlive cfg. Samples
    // 0 and 1, before the point at 2 ms, are also 3.0, so the connector is used there as well.
    static const DoubleConnector twice;
    AnalogSignalMultiPointConfig cfg;
    cfg.addPoint(2, 1.5, twice);
    cfg.setRealParams(cfg.signalFreq(), 1000);
    COMPARE_SAMPLES(SignalSamples::analog(cfg, 4), QVector<double>(4, 3.0), 0);
}

void tst_PointSignals::multiPointLoadUnknownConnector()
{
    const QJsonObject json{
        {"Class", "Analog"},
        {"SignalType", "MultiPoint"},
        {"Points", QJsonArray{QJsonObject{{"TimeMS", 4},
                                          {"Value", 1},
                                          {"Connector", QJsonObject{{"ID", "con_spline"}}}},
                              QJsonObject{{"TimeMS", 2}, {"Value", 3}},
                              QJsonObject{{"TimeMS", 6},
                                          {"Value", 2},
                                          {"Connector", QJsonObject{{"ID", "con_linear"}}}}}}};
    // createConfig picks the class from Class and SignalType. qobject_cast yields null if another
    // class came back, which QVERIFY then catches.
    std::unique_ptr<SignalConfig> base = SignalFabric::instance().createConfig(json);
    auto *cfg = qobject_cast<AnalogSignalMultiPointConfig *>(base.get());
    QVERIFY(cfg);
    QCOMPARE(cfg->pointsCount(), 3);
    // Sorted by time on load; unknown or missing connectors become steps.
    QCOMPARE(cfg->point(0)->timeMs, 2.0);
    QCOMPARE(cfg->point(0)->connector, AnalogSignalMultiPointConnectors::step());
    QCOMPARE(cfg->point(1)->timeMs, 4.0);
    QCOMPARE(cfg->point(1)->connector, AnalogSignalMultiPointConnectors::step());
    QCOMPARE(cfg->point(2)->connector, AnalogSignalMultiPointConnectors::linear());
}

// Each insert reports, through pointAppend, the new point's address and its index.
void tst_PointSignals::multiPointInsertAndSignals()
{
    AnalogSignalMultiPointConfig cfg;
    QSignalSpy appended(&cfg, &AnalogSignalMultiPointConfig::pointAppend);
    QSignalSpy removed(&cfg, &AnalogSignalMultiPointConfig::pointRemoved);
    QSignalSpy changed(&cfg, &AnalogSignalMultiPointConfig::pointConfigChanged);
    QVERIFY(appended.isValid() && removed.isValid() && changed.isValid());

    const auto &step = *AnalogSignalMultiPointConnectors::step();
    QCOMPARE(cfg.addPoint(5, 1, step), 0);
    QCOMPARE(cfg.addPoint(1, 2, step), 0);
    // The first two inserts give times 1, 5, and then 9 goes to index 2.
    QCOMPARE(cfg.addPoint(9, 3, step), 2);
    // A point at an existing time goes before the existing one.
    QCOMPARE(cfg.addPoint(5, 4, step), 1);
    QCOMPARE(cfg.point(1)->value, 4.0);
    QCOMPARE(cfg.point(2)->value, 1.0);
    QCOMPARE(appended.count(), 4);
    QCOMPARE(appended.last().at(0).value<const MPoint *>(), cfg.point(1));
    QCOMPARE(appended.last().at(1).toInt(), 1);

    // getNewPointIdx follows addPoint's rule, so 5 ms goes before the existing point at 5 ms. With
    // a second argument of 3 the result here is 3.
    QCOMPARE(cfg.getNewPointIdx(5, -1), 1);
    QCOMPARE(cfg.getNewPointIdx(100, -1), 4);
    QCOMPARE(cfg.getNewPointIdx(100, 3), 3);
    QCOMPARE(cfg.pointPos(cfg.point(2)), 2);
    // A point the config does not own has no position.
    const MPoint stranger{};
    QCOMPARE(cfg.pointPos(&stranger), -1);

    cfg.setPointValue(0, -2);
    cfg.setPointConnector(0, *AnalogSignalMultiPointConnectors::linear());
    // Each of the two edits emits one pointConfigChanged.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(cfg.point(0)->connector, AnalogSignalMultiPointConnectors::linear());

    const MPoint *victim = cfg.point(2);
    cfg.removePoint(2);
    QCOMPARE(removed.count(), 1);
    // The removed point is identified only by the address saved before removePoint.
    QCOMPARE(removed.first().at(0).value<const MPoint *>(), victim);
    QCOMPARE(cfg.pointsCount(), 3);

    // Bad indices are refused, not fatal.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SOFT ASSERT"));
    cfg.removePoint(7);
    QCOMPARE(cfg.pointsCount(), 3);
}

// Times 1, 2 and 3 ms. setPointTime reorders the list only when the new time passes a neighbour.
void tst_PointSignals::multiPointSetTime()
{
    AnalogSignalMultiPointConfig cfg;
    const auto &step = *AnalogSignalMultiPointConnectors::step();
    cfg.addPoint(1, 1, step);
    cfg.addPoint(2, 2, step);
    cfg.addPoint(3, 3, step);
    QSignalSpy moved(&cfg, &AnalogSignalMultiPointConfig::pointMoved);
    QSignalSpy changed(&cfg, &AnalogSignalMultiPointConfig::pointConfigChanged);
    QSignalSpy order(&cfg, SIGNAL(pointMoved(const Kvaro::AnalogSignalMultiPointConfig::Point *)));

    // Keeping its place: only the time changes, nothing is emitted.
    cfg.setPointTime(1, 2.5);
    QCOMPARE(cfg.point(1)->timeMs, 2.5);
    QCOMPARE(moved.count(), 0);
    QCOMPARE(changed.count(), 0);

    // Moving past the last point.
    const MPoint *pt = cfg.point(0);
    // The moved point emits one pointMoved and one pointConfigChanged. Times become 2.5, 3 and 10,
    // with values 2, 3 and 1.
    cfg.setPointTime(0, 10);
    QCOMPARE(cfg.pointPos(pt), 2);
    QCOMPARE(moved.count(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(moved.first().at(0).value<const MPoint *>(), pt);
    QCOMPARE(cfg.point(0)->value, 2.0);
    QCOMPARE(cfg.point(1)->value, 3.0);

    // To a time already present: before the point that has it.
    cfg.setPointTime(2, 2.5);
    QCOMPARE(cfg.pointPos(pt), 0);
}

// addPointsList sorts by time, drops the point with a NaN time, turns a null connector into step,
// and emits pointListReconstructed once. From 3, 1, NaN and 2 the order becomes 1, 2, 3, with
// values 2, 3 and 1.
void tst_PointSignals::multiPointListAndClear()
{
    AnalogSignalMultiPointConfig cfg;
    QSignalSpy rebuilt(&cfg, &AnalogSignalMultiPointConfig::pointListReconstructed);
    std::vector<std::unique_ptr<MPoint>> pts;
    pts.push_back(std::make_unique<MPoint>(MPoint{3, 1, nullptr}));
    pts.push_back(
        std::make_unique<MPoint>(MPoint{1, 2, AnalogSignalMultiPointConnectors::linear()}));
    pts.push_back(std::make_unique<MPoint>(MPoint{NAN, 9, nullptr}));
    pts.push_back(std::make_unique<MPoint>(MPoint{2, 3, nullptr}));
    cfg.addPointsList(std::move(pts));
    QCOMPARE(rebuilt.count(), 1);
    QCOMPARE(cfg.pointsCount(), 3); // the point without a finite time is dropped
    QCOMPARE(cfg.point(0)->value, 2.0);
    QCOMPARE(cfg.point(1)->value, 3.0);
    QCOMPARE(cfg.point(2)->value, 1.0);
    QCOMPARE(cfg.point(2)->connector, AnalogSignalMultiPointConnectors::step());

    // A copy owns its own points.
    AnalogSignalMultiPointConfig copy(cfg);
    QVERIFY(copy.point(0) != cfg.point(0));
    QVERIFY(copy.isEqual(cfg));

    cfg.clear();
    QCOMPARE(rebuilt.count(), 2);
    QCOMPARE(cfg.pointsCount(), 0);
    QCOMPARE(copy.pointsCount(), 3);
}

void tst_PointSignals::multiPointRefusesNonFiniteTime()
{
    AnalogSignalMultiPointConfig cfg;
    QSignalSpy appended(&cfg, &AnalogSignalMultiPointConfig::pointAppend);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SOFT ASSERT"));
    // An infinite time is refused with -1, emits no pointAppend, and sends one warning.
    QCOMPARE(cfg.addPoint(INFINITY, 1, *AnalogSignalMultiPointConnectors::step()), -1);
    cfg.addPoint(1, 1, *AnalogSignalMultiPointConnectors::step());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SOFT ASSERT"));
    // A NaN time is refused as well, and the point keeps 1 ms.
    cfg.setPointTime(0, NAN);
    QCOMPARE(cfg.point(0)->timeMs, 1.0);
    QCOMPARE(appended.count(), 1);
}

// Steps of 2 ms at level 1 and 3 ms at level 2, at 1000 samples/s, make a 5-sample period. Once it
// ends, a one-shot sequence holds the last step's level and reports a total of 5.
void tst_PointSignals::timeSeqSequence_data()
{
    QTest::addColumn<bool>("periodic");
    QTest::addColumn<QVector<double>>("expected");
    QTest::addColumn<qint64>("total");

    QTest::newRow("periodic") << true << repeat({1, 1, 2, 2, 2}, 3) << qint64(-1);
    QTest::newRow("once") << false << QVector<double>{1, 1, 2, 2, 2, 2, 2, 2} << qint64(5);
}

void tst_PointSignals::timeSeqSequence()
{
    QFETCH(bool, periodic);
    QFETCH(QVector<double>, expected);
    QFETCH(qint64, total);

    AnalogSignalTimeSeqConfig cfg;
    cfg.addStep(AnalogSignalConstConfig(1), 2);
    cfg.addStep(AnalogSignalConstConfig(2), 3);
    cfg.setPeriodicMode(periodic);
    // With the steps adding to 5 ms, signalFreq is 200 Hz, and fixRealParams applies the
    // stream-mode rounding to it.
    SignalSamples::fixRealParams(cfg, 1000);
    COMPARE_SAMPLES(SignalSamples::analog(cfg, expected.size()), expected, 0);
    QCOMPARE(cfg.createAnalogGenerator()->totalGenPoints(), total);
}

void tst_PointSignals::timeSeqStepsAdvanceOnlyWhilePlaying()
{
    // A 4-sample ramp for 6 ms, then a constant for 2 ms: the ramp goes on where it stopped
    // only within its step, and starts again when the sequence does.
    AnalogSignalTimeSeqConfig cfg;
    cfg.addStep(AnalogSignalRampConfig(0, 3, 250), 6);
    cfg.addStep(AnalogSignalConstConfig(9), 2);
    SignalSamples::fixRealParams(cfg, 1000);
    // The 250 Hz ramp has a 4-sample period. Its 6 ms step shows 0, 1, 2, 3, 0, 1, then level 9
    // for 2 samples, and the next period starts the ramp at 0 again.
    const QVector<double> expected = repeat({0, 1, 2, 3, 0, 1, 9, 9}, 2) + QVector<double>{0, 1};
    COMPARE_SAMPLES(SignalSamples::analog(cfg, 18), expected, 1e-15);

    // Steps that are not a whole number of samples still give whole periods over the sequence.
    AnalogSignalTimeSeqConfig odd;
    // Each step lasts 1.5 samples. Samples 0 and 1 fall before 1.5 ms and sample 2 after it,
    // giving a 3-sample period of 1, 1, 2.
    odd.addStep(AnalogSignalConstConfig(1), 1.5);
    odd.addStep(AnalogSignalConstConfig(2), 1.5);
    odd.setRealParams(odd.signalFreq(), 1000);
    COMPARE_SAMPLES(SignalSamples::analog(odd, 9), repeat({1, 1, 2}, 3), 0);
}

void tst_PointSignals::timeSeqRealParamsReachSteps()
{
    AnalogSignalTimeSeqConfig cfg;
    cfg.addStep(AnalogSignalSinConfig(1, 0, 50, 0), 10);
    cfg.addStep(AnalogSignalConstConfig(1), 10);
    // The sequence takes the real frequency given to it and passes the generation rate down to
    // each step.
    cfg.setRealParams(40, 48000);
    QCOMPARE(cfg.realSignalFreq(), 40.0);
    QCOMPARE(cfg.realGenFreq(), 48000.0);
    // Steps keep their requested frequency.
    QCOMPARE(cfg.step(0)->signal().realSignalFreq(), 50.0);
    QCOMPARE(cfg.step(0)->signal().realGenFreq(), 48000.0);
    QCOMPARE(cfg.step(1)->signal().realSignalFreq(), -1.0);
    QCOMPARE(cfg.step(1)->signal().realGenFreq(), 48000.0);
}

// The frequency comes from the sum of the positive step times: 4 + 6 = 10 ms gives 100 Hz. A
// single 0 ms step gives -1.
void tst_PointSignals::timeSeqFrequency()
{
    AnalogSignalTimeSeqConfig cfg;
    QCOMPARE(cfg.signalFreq(), -1.0);
    cfg.addStep(AnalogSignalConstConfig(1), 0);
    QCOMPARE(cfg.signalFreq(), -1.0);
    cfg.addStep(AnalogSignalConstConfig(1), 4);
    cfg.addStep(AnalogSignalConstConfig(1), -3);
    cfg.addStep(AnalogSignalConstConfig(1), 6);
    QCOMPARE(cfg.signalFreq(), 100.0); // only positive times count
}

void tst_PointSignals::timeSeqLoadSkipsBadSteps()
{
    QJsonObject good;
    AnalogSignalConstConfig(3).save(good);
    QJsonObject discrete;
    DiscreteSignalConstConfig(true).save(discrete);
    const QJsonObject unknown{{"Class", "Analog"}, {"SignalType", "Noise"}};
    // Of the nine steps only {2, good} and {4.5, good} survive. The zero time, the negative time,
    // the text time, the missing time, the missing signal, the unknown type and the discrete
    // signal are all dropped.
    const QJsonObject json{
        {"Class", "Analog"},
        {"SignalType", "TimeSeq"},
        {"PeriodicMode", false},
        {"Steps",
         QJsonArray{QJsonObject{{"TimeMS", 0}, {"Signal", good}},
                    QJsonObject{{"TimeMS", 2}, {"Signal", unknown}},
                    QJsonObject{{"TimeMS", 2}, {"Signal", good}},
                    QJsonObject{{"TimeMS", -1}, {"Signal", good}},
                    QJsonObject{{"TimeMS", 2}, {"Signal", discrete}},
                    QJsonObject{{"TimeMS", "7"}, {"Signal", good}}, QJsonObject{{"Signal", good}},
                    QJsonObject{{"TimeMS", 5}}, QJsonObject{{"TimeMS", 4.5}, {"Signal", good}}}}};
    std::unique_ptr<SignalConfig> base = SignalFabric::instance().createConfig(json);
    auto *cfg = qobject_cast<AnalogSignalTimeSeqConfig *>(base.get());
    QVERIFY(cfg);
    QVERIFY(!cfg->periodicMode());
    QCOMPARE(cfg->stepsCount(), 2);
    QCOMPARE(cfg->step(0)->timeMs(), 2.0);
    QCOMPARE(cfg->step(1)->timeMs(), 4.5);
    QVERIFY(cfg->step(1)->signal().isEqual(AnalogSignalConstConfig(3)));

    // Loading replaces the steps held before.
    QSignalSpy rebuilt(cfg, &AnalogSignalTimeSeqConfig::stepListReconstructed);
    // An object without a Steps key leaves none, and the rebuild is announced.
    cfg->load(QJsonObject{{"Class", "Analog"}, {"SignalType", "TimeSeq"}});
    QCOMPARE(cfg->stepsCount(), 0);
    QVERIFY(rebuilt.count() >= 1);
}

void tst_PointSignals::timeSeqEditing()
{
    AnalogSignalTimeSeqConfig cfg;
    QSignalSpy appended(&cfg, &AnalogSignalTimeSeqConfig::stepAppend);
    QSignalSpy removed(&cfg, &AnalogSignalTimeSeqConfig::stepRemoved);
    QSignalSpy changed(&cfg, &AnalogSignalTimeSeqConfig::stepConfigChanged);
    QVERIFY(appended.isValid() && removed.isValid() && changed.isValid());

    AnalogSignalConstConfig one(1);
    // The third argument of addStep is the insert position. 1 puts the step between the others,
    // and 99 lands at the end, index 3.
    QCOMPARE(cfg.addStep(one, 1), 0);
    QCOMPARE(cfg.addStep(AnalogSignalConstConfig(3), 3), 1);
    QCOMPARE(cfg.addStep(AnalogSignalConstConfig(2), 2, 1), 1);
    QCOMPARE(cfg.addStep(AnalogSignalConstConfig(4), 4, 99), 3);
    QCOMPARE(appended.count(), 4);
    QCOMPARE(appended.at(2).at(0).value<const Step *>(), cfg.step(1));
    QCOMPARE(appended.at(2).at(1).toInt(), 1);

    // The step holds a clone.
    one.setAmplitude(7);
    QVERIFY(cfg.step(0)->signal().isEqual(AnalogSignalConstConfig(1)));

    cfg.setStepTime(2, 30);
    QCOMPARE(cfg.step(2)->timeMs(), 30.0);
    cfg.setStepSignal(2, AnalogSignalSinConfig(1, 0, 10, 0));
    // setStepTime and setStepSignal each emit one stepConfigChanged, the second carrying the
    // edited step.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.last().at(0).value<const Step *>(), cfg.step(2));
    QVERIFY(cfg.step(2)->signal().isEqual(AnalogSignalSinConfig(1, 0, 10, 0)));

    const Step *victim = cfg.step(0);
    QCOMPARE(cfg.stepPos(victim), 0);
    cfg.removeStep(0);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().at(0).value<const Step *>(), victim);
    QCOMPARE(cfg.stepsCount(), 3);

    // The copy clones the step signals, so their addresses differ while their content is equal.
    AnalogSignalTimeSeqConfig copy(cfg);
    QVERIFY(copy.isEqual(cfg));
    QVERIFY(&copy.step(0)->signal() != &cfg.step(0)->signal());

    QSignalSpy rebuilt(&cfg, &AnalogSignalTimeSeqConfig::stepListReconstructed);
    cfg.clear();
    QCOMPARE(rebuilt.count(), 1);
    QCOMPARE(cfg.stepsCount(), 0);
}

// Steps start with times 1, 2 and 3. dest is the index where the first moved step ends up: moving
// index 0 to dest 2 gives 2, 3, 1.
void tst_PointSignals::timeSeqMoveSteps_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("dest");
    QTest::addColumn<int>("count");
    QTest::addColumn<QVector<double>>("order"); // step amplitudes after the move
    QTest::addColumn<QVector<double>>("moved");

    QTest::newRow("first to the end")
        << 0 << 2 << 1 << QVector<double>{2, 3, 1} << QVector<double>{1};
    QTest::newRow("two to the front")
        << 1 << 0 << 2 << QVector<double>{2, 3, 1} << QVector<double>{2, 3};
    QTest::newRow("last to the middle")
        << 2 << 1 << 1 << QVector<double>{1, 3, 2} << QVector<double>{3};
    // Nothing changes order, yet stepsMoved is still expected once.
    QTest::newRow("in place") << 1 << 1 << 2 << QVector<double>{1, 2, 3} << QVector<double>{2, 3};
}

void tst_PointSignals::timeSeqMoveSteps()
{
    QFETCH(int, first);
    QFETCH(int, dest);
    QFETCH(int, count);
    QFETCH(QVector<double>, order);
    QFETCH(QVector<double>, moved);

    AnalogSignalTimeSeqConfig cfg;
    for (double amp : {1.0, 2.0, 3.0})
        cfg.addStep(AnalogSignalConstConfig(amp), amp);
    const QList<const Step *> before = cfg.steps();
    QSignalSpy spy(&cfg, &AnalogSignalTimeSeqConfig::stepsMoved);
    cfg.moveSteps(first, dest, count);

    QVector<double> actual;
    for (const Step *step : cfg.steps())
        actual.append(step->timeMs());
    QCOMPARE(actual, order);
    QCOMPARE(spy.count(), 1);
    // stepsMoved carries the moved steps in their new order, and they must be the original
    // objects.
    const auto movedSteps = spy.first().at(0).value<QList<const Step *>>();
    QVector<double> movedTimes;
    for (const Step *step : movedSteps) {
        QVERIFY(before.contains(step)); // the same step objects, not copies
        movedTimes.append(step->timeMs());
    }
    QCOMPARE(movedTimes, moved);
}

// Each refused call must send exactly the warning declared before it, and the single analog step
// must stay as it was.
void tst_PointSignals::timeSeqRefusesDiscreteSteps()
{
    AnalogSignalTimeSeqConfig cfg;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SOFT ASSERT"));
    QCOMPARE(cfg.addStep(DiscreteSignalConstConfig(true), 1), -1);
    cfg.addStep(AnalogSignalConstConfig(1), 1);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SOFT ASSERT"));
    cfg.setStepSignal(0, DiscreteSignalConstConfig(true));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SOFT ASSERT"));
    // With one step, moving it to index 1 is refused.
    cfg.moveSteps(0, 1, 1);
    QCOMPARE(cfg.stepsCount(), 1);
    QVERIFY(cfg.step(0)->signal().isEqual(AnalogSignalConstConfig(1)));
}

QTEST_GUILESS_MAIN(tst_PointSignals)
#include "tst_pointsignals.moc"
