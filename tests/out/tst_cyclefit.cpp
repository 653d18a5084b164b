/*
 * Exercises OutCycleFit on plain signal tuples rather than signal objects. Each tuple holds a
 * frequency, a count and a strict flag, and a frequency of -1 marks a constant. Each fit row gives
 * a generation rate and a frame limit, then checks the cycle length returned, the adjusted
 * frequencies and the error. In every success row, each expected frequency equals the generation
 * rate times the whole periods held, divided by the cycle length. The refused rows check which
 * inputs fail and with which error, and the last two tests pin the rounding helpers: nearest
 * saturates, and nearestHalfToZero breaks ties toward zero.
 */
#include "kvaro/core/Error.h"
#include "kvaro/core/StdErrors.h"
#include "kvaro/out/OutCycleFit.h"

#include <QtTest>

#include <limits>

using Kvaro::Error;
using Kvaro::OutCycleFit;
using Kvaro::StdErrors;

// Both vector types travel through QTest data columns, which need them registered as metatypes.
Q_DECLARE_METATYPE(QVector<OutCycleFit::Signal>)
Q_DECLARE_METATYPE(QVector<double>)

// The cycle length search on plain numbers: the worked examples of cycle mode.
class tst_CycleFit : public QObject
{
    Q_OBJECT

private slots:
    void fit_data();
    void fit();
    void fitRefused_data();
    void fitRefused();
    void nearestSaturates_data();
    void nearestSaturates();
    void nearestHalfToZero_data();
    void nearestHalfToZero();
};

namespace {
// A sine takes a count of 2 with the strict flag clear.
OutCycleFit::Signal sine(double f)
{
    return {f, 2, false};
}
// A pulse differs from a sine only by the strict flag, which the rows below show rounds the period
// to whole samples.
OutCycleFit::Signal pulse(double f)
{
    return {f, 2, true};
}
// A constant has no frequency (-1) and a count of 1, so it fits in a single frame.
OutCycleFit::Signal constant()
{
    return {-1, 1, false};
}
} // namespace

void tst_CycleFit::fit_data()
{
    QTest::addColumn<QVector<OutCycleFit::Signal>>("sigs");
    QTest::addColumn<double>("genFreq");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("cycle");
    QTest::addColumn<QVector<double>>("realFreqs");

    using V = QVector<OutCycleFit::Signal>;
    using R = QVector<double>;
    // 1e5 / 1000 gives exactly 100 frames per period.
    QTest::newRow("sine 1000 Hz: 100 frames")
        << V{sine(1000)} << 1e5 << 1000000 << true << 100 << R{1000};
    // 200 frames hold 2 periods of 1000 Hz (100 frames each) and 3 of 1500 Hz (66.67 frames each).
    QTest::newRow("1000 + 1500 Hz: 200 frames")
        << V{sine(1000), sine(1500)} << 1e5 << 1000000 << true << 200 << R{1000, 1500};
    // A 333 Hz period is 300.3 frames, and 100000 frames hold exactly 333 periods.
    QTest::newRow("333 Hz, limit 100000")
        << V{sine(333)} << 1e5 << 100000 << true << 100000 << R{333};
    // With 100000 frames over the limit, 3003 frames holding 10 periods win, giving 1e5 * 10 /
    // 3003 = 333.0003 Hz.
    QTest::newRow("333 Hz, limit 50000")
        << V{sine(333)} << 1e5 << 50000 << true << 3003 << R{1e5 * 10 / 3003};
    // 901 frames holding 3 periods give 332.96 Hz.
    QTest::newRow("333 Hz, limit 1000")
        << V{sine(333)} << 1e5 << 1000 << true << 901 << R{1e5 * 3 / 901};
    // 1e5 / 30000 is 3.33 frames; the strict pulse takes 3 whole samples, so it plays at 33333.3
    // Hz.
    QTest::newRow("strict pulse 30000 Hz: 3 samples")
        << V{pulse(30000)} << 1e5 << 1000000 << true << 3 << R{1e5 / 3};
    // A 1.43-frame period gets 2 frames holding one period, so it plays at 50000 Hz.
    QTest::newRow("sine 70000 Hz: 2 frames")
        << V{sine(70000)} << 1e5 << 1000000 << true << 2 << R{50000};
    // A 1.25-frame period gets 2 frames holding two periods, so it plays at 1e5 Hz.
    QTest::newRow("sine 80000 Hz: 2 frames")
        << V{sine(80000)} << 1e5 << 1000000 << true << 2 << R{100000};
    QTest::newRow("constants only")
        << V{constant(), constant()} << 1e5 << 1000000 << true << 1 << R{-1, -1};
    // The constant's -1 is passed through and does not stretch the cycle.
    QTest::newRow("constant after sine keeps the cycle")
        << V{sine(1000), constant()} << 1e5 << 1000000 << true << 100 << R{1000, -1};
    // One period needs 100 frames, which is more than the limit of 50.
    QTest::newRow("limit too small") << V{sine(1000)} << 1e5 << 50 << false << 0 << R{};
    // 1000 Hz fits in 100 frames, but adding 333 Hz needs far more than 150.
    QTest::newRow("second signal over the limit")
        << V{sine(1000), sine(333)} << 1e5 << 150 << false << 0 << R{};
    QTest::newRow("limit 0 refuses a frequency") << V{sine(1000)} << 1e5 << 0 << false << 0 << R{};
    QTest::newRow("limit 0 takes constants") << V{constant()} << 1e5 << 0 << true << 1 << R{-1};
    // The count alone can exceed the limit, even without a frequency.
    QTest::newRow("constant needing more points than the limit")
        << V{OutCycleFit::Signal{-1, 7, false}} << 1e5 << 5 << false << 0 << R{};
    // 1e5 / 300000 rounds to 0 samples, yet the fit still returns 2 frames at 1e5 Hz.
    QTest::newRow("strict pulse far above the rate does not divide by zero")
        << V{pulse(300000)} << 1e5 << 1000000 << true << 2 << R{1e5};
    // 1920000 frames are 10 s at 192 kHz, holding 10 periods of 1 Hz and 11 of 1.1 Hz, below the
    // 4194304 limit.
    QTest::newRow("192 kHz, 1 Hz + 1.1 Hz")
        << V{sine(1), sine(1.1)} << 192000. << 4194304 << true << 1920000 << R{1, 1.1};
}

void tst_CycleFit::fit()
{
    QFETCH(QVector<OutCycleFit::Signal>, sigs);
    QFETCH(double, genFreq);
    QFETCH(int, maxSize);
    QFETCH(bool, ok);
    QFETCH(int, cycle);
    QFETCH(QVector<double>, realFreqs);

    Error err;
    // Holds one value, 42, so a failed fit can be shown to leave the output vector unchanged.
    QVector<double> real{42};
    const int got
        = OutCycleFit::fit(sigs, genFreq, maxSize, OutCycleFit::defaultFreqTolerance, real, err);
    QCOMPARE(err.isSuccess(), ok);
    QCOMPARE(got, cycle);
    if (!ok) {
        QCOMPARE(err, Kvaro::StdErrors::OutSignalTooManyPoints());
        QCOMPARE(real, QVector<double>{42}); // untouched on failure
        return;
    }
    // QCOMPARE on doubles is fuzzy, so computed frequencies such as 1e5 * 10 / 3003 match without
    // exact bits.
    QCOMPARE(real.size(), realFreqs.size());
    for (int i = 0; i < real.size(); ++i)
        QCOMPARE(real.at(i), realFreqs.at(i));
}

void tst_CycleFit::fitRefused_data()
{
    QTest::addColumn<QVector<OutCycleFit::Signal>>("sigs");
    QTest::addColumn<double>("genFreq");
    QTest::addColumn<Error>("expected");

    using V = QVector<OutCycleFit::Signal>;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A rate that is zero, negative, NaN or infinite is refused as a device configuration error,
    // not a size error.
    const Error badRate = StdErrors::DeviceUnsupportedConfig();
    const Error tooMany = StdErrors::OutSignalTooManyPoints();
    // A rate of 0 made the cycle 0 frames and the next signal divided by it.
    QTest::newRow("rate 0, two sines") << V{sine(1000), sine(1500)} << 0. << badRate;
    QTest::newRow("rate 0, constant only") << V{constant()} << 0. << badRate;
    QTest::newRow("negative rate") << V{sine(1000)} << -1e5 << badRate;
    QTest::newRow("NaN rate") << V{sine(1000), pulse(10)} << nan << badRate;
    QTest::newRow("infinite rate") << V{sine(1000)} << inf << badRate;
    // 1e5 / 1e-300 is far beyond any integer: the period saturates and no cycle holds it.
    QTest::newRow("strict pulse of 1e-300 Hz") << V{pulse(1e-300)} << 1e5 << tooMany;
    QTest::newRow("sine of 1e-300 Hz") << V{sine(1e-300)} << 1e5 << tooMany;
    QTest::newRow("infinite frequency") << V{sine(inf)} << 1e5 << tooMany;
    // A saturated period after a valid signal is refused as well.
    QTest::newRow("sine then strict pulse of 1e-300 Hz")
        << V{sine(1000), pulse(1e-300)} << 1e5 << tooMany;
}

void tst_CycleFit::fitRefused()
{
    QFETCH(QVector<OutCycleFit::Signal>, sigs);
    QFETCH(double, genFreq);
    QFETCH(Error, expected);

    Error err;
    QVector<double> real{42};
    // Every row uses a generous 4194304-frame limit, so only the rate or the frequency can cause
    // the refusal.
    const int got
        = OutCycleFit::fit(sigs, genFreq, 4194304, OutCycleFit::defaultFreqTolerance, real, err);
    // A refusal returns 0, carries the expected error and leaves the output vector unchanged.
    QCOMPARE(got, 0);
    QCOMPARE(err, expected);
    QCOMPARE(real, QVector<double>{42});
}

void tst_CycleFit::nearestSaturates_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("2.5") << 2.5 << qint64(3);
    // Values beyond the qint64 range clamp to its ends instead of overflowing.
    QTest::newRow("1e300") << 1e300 << std::numeric_limits<qint64>::max();
    QTest::newRow("-1e300") << -1e300 << std::numeric_limits<qint64>::min();
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity()
                              << std::numeric_limits<qint64>::max();
    // NaN has no nearest integer and maps to 0.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << qint64(0);
}

void tst_CycleFit::nearestSaturates()
{
    QFETCH(double, x);
    QFETCH(qint64, expected);
    QCOMPARE(OutCycleFit::nearest(x), expected);
}

void tst_CycleFit::nearestHalfToZero_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("expected");
    // Exact halves go toward zero in both signs: 1.5 becomes 1, -1.5 becomes -1 and 0.5 becomes 0.
    QTest::newRow("1.5") << 1.5 << 1.0;
    QTest::newRow("-1.5") << -1.5 << -1.0;
    QTest::newRow("0.5") << 0.5 << 0.0;
    // Just above a half, the value rounds normally, away from zero.
    QTest::newRow("2.50001") << 2.50001 << 3.0;
    QTest::newRow("-2.7") << -2.7 << -3.0;
    QTest::newRow("3.2") << 3.2 << 3.0;
}

void tst_CycleFit::nearestHalfToZero()
{
    QFETCH(double, x);
    QFETCH(double, expected);
    QCOMPARE(OutCycleFit::nearestHalfToZero(x), expected);
}

QTEST_GUILESS_MAIN(tst_CycleFit)
#include "tst_cyclefit.moc"
