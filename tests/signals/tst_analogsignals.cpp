/*
 * Qt Test cases that check the analog constant, sine, pulse and ramp configs by the samples their
 * generators produce. Each case fixes the real frequencies with setRealParams before drawing
 * samples through SignalSamples::analog, which creates a fresh generator and calls signalGenInit.
 * Sine samples are compared against a reference built from exactPhase, which reduces the phase in
 * long double arithmetic. The _data slots feed rows to their matching test slot through QFETCH,
 * and pulse rows also pin the rounded period, delay and width counts.
 */
#include "SignalSamples.h"

#include "kvaro/signals/AnalogSignalConstConfig.h"
#include "kvaro/signals/AnalogSignalPulseConfig.h"
#include "kvaro/signals/AnalogSignalRampConfig.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "kvaro/signals/AnalogSignalSinGenerator.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace Kvaro;
using SignalSamples::firstMismatch;

// Reports the first bad index with both values printed to 17 significant digits, enough to show a
// difference in the last bit. The actual argument is expanded twice, so an expression such as a
// call to SignalSamples::analog runs again to build the message. On a size mismatch firstMismatch
// gives 0, and value() yields 0 for an index out of range.
#define COMPARE_SAMPLES(actual, expected, tol)                                                     \
    do {                                                                                           \
        const int bad_ = firstMismatch(actual, expected, tol);                                     \
        if (bad_ >= 0) {                                                                           \
            QFAIL(qPrintable(QString("sample %1 is %2, expected %3")                               \
                                 .arg(bad_)                                                        \
                                 .arg(actual.value(bad_), 0, 'g', 17)                              \
                                 .arg(expected.value(bad_), 0, 'g', 17)));                         \
        }                                                                                          \
    } while (false)

namespace {

// 2π to more digits than a double holds, so the reference phase keeps long double precision.
constexpr long double twoPiL = 6.283185307179586476925286766559L;

// The exact phase after k samples, radians in [0, 2π), from extended-precision arithmetic.
long double exactPhase(double phase, double f, double g, quint64 k)
{
    // Whole cycles of the start phase drop out first, so large phases keep their precision.
    long double start = static_cast<long double>(phase) / twoPiL;
    // Keeps only the fraction of a turn, in [0, 1), even for negative phases: -7.5 rad is about
    // -1.194 turns, floor is -2, leaving about 0.806.
    start -= std::floor(start);
    // Turns advanced per sample are f/g. For example, f = 250 and g = 1000 after k = 3 samples
    // from a zero phase gives 0.75 turns.
    const long double cycles
        = start + static_cast<long double>(k) * (static_cast<long double>(f) / g);
    // Drops whole turns before scaling back: 1.25 turns leaves 0.25, which is π/2.
    return (cycles - std::floor(cycles)) * twoPiL;
}

// The smallest distance between two angles, radians.
double angleDistance(long double a, long double b)
{
    // Works on the absolute difference reduced to one turn, then takes the shorter way round:
    // angles 0.1 and 2π - 0.1 give d = 2π - 0.2, and the result is 0.2.
    long double d = std::fmod(std::fabs(a - b), twoPiL);
    return double(std::min(d, twoPiL - d));
}

} // namespace

class tst_AnalogSignals : public QObject
{
    Q_OBJECT

private slots:
    void pointRules();
    void constant();
    void sineQuarterRate();
    void sineMatchesReference_data();
    void sineMatchesReference();
    void sineRestartsAtInit();
    void sineAdvanceEqualsStepping();
    void sinePhaseExactAfterLongRun_data();
    void sinePhaseExactAfterLongRun();
    void sineWithoutRate();
    void pulse_data();
    void pulse();
    void ramp_data();
    void ramp();
};

// Pins the three rules that fixRealParams reads from a config: its frequency (-1 for none), its
// minimum points per period, and whether a period must be a whole number of samples.
void tst_AnalogSignals::pointRules()
{
    const AnalogSignalConstConfig c(1);
    const AnalogSignalSinConfig s(1, 0, 50, 0);
    const AnalogSignalPulseConfig p(1, 0, 60, 0.5, 0);
    const AnalogSignalRampConfig r(0, 1, 70);
    QCOMPARE(c.signalFreq(), -1.0);
    QCOMPARE(s.signalFreq(), 50.0);
    QCOMPARE(p.signalFreq(), 60.0);
    QCOMPARE(r.signalFreq(), 70.0);
    QCOMPARE(c.signalMinPoints(), 1);
    QCOMPARE(s.signalMinPoints(), 2);
    QCOMPARE(p.signalMinPoints(), 2);
    QCOMPARE(r.signalMinPoints(), 2);
    QVERIFY(!c.signalStrictPoints());
    QVERIFY(!s.signalStrictPoints());
    QVERIFY(p.signalStrictPoints());
    QVERIFY(r.signalStrictPoints());

    // Only the constant ends (after one sample); the others are endless.
    QCOMPARE(c.createAnalogGenerator()->totalGenPoints(), qint64(1));
    QCOMPARE(s.createAnalogGenerator()->totalGenPoints(), qint64(-1));
    QCOMPARE(p.createAnalogGenerator()->totalGenPoints(), qint64(-1));
    QCOMPARE(r.createAnalogGenerator()->totalGenPoints(), qint64(-1));
}

// A real signal frequency of -1 matches what fixRealParams sets for a signal without a frequency.
// A tolerance of 0 demands identical samples.
void tst_AnalogSignals::constant()
{
    AnalogSignalConstConfig cfg(-2.75);
    cfg.setRealParams(-1, 96000);
    COMPARE_SAMPLES(SignalSamples::analog(cfg, 4), QVector<double>(4, -2.75), 0);
}

void tst_AnalogSignals::sineQuarterRate()
{
    AnalogSignalSinConfig cfg(1, 0, 250, 0);
    // 250 Hz at 1000 samples/s is a quarter turn per sample, giving sin(kπ/2). The 1e-15 tolerance
    // is there because sin(π) is not exactly 0 in doubles.
    cfg.setRealParams(250, 1000);
    COMPARE_SAMPLES(SignalSamples::analog(cfg, 5), (QVector<double>{0, 1, 0, -1, 0}), 1e-15);

    // Amplitude, offset and phase as given: 2 × sin(π/2 + k·π/2) + 0.5.
    AnalogSignalSinConfig shifted(2, 0.5, 250, M_PI / 2);
    shifted.setRealParams(250, 1000);
    COMPARE_SAMPLES(SignalSamples::analog(shifted, 5), (QVector<double>{2.5, 0.5, -1.5, 0.5, 2.5}),
                    1e-15);
}

// Rows cover a step above one turn per sample (96100 / 96000 ≈ 1.001 turns), a negative frequency,
// phases outside [0, 2π) and a very small step.
void tst_AnalogSignals::sineMatchesReference_data()
{
    QTest::addColumn<double>("amplitude");
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("phase");
    QTest::addColumn<double>("f");
    QTest::addColumn<double>("g");

    QTest::newRow("1 kHz at 96 kHz") << 10.0 << 0.0 << 0.0 << 1000.0 << 96000.0;
    QTest::newRow("odd frequency, phase") << 3.3 << -1.0 << 1.0 << 1234.567 << 192000.0;
    QTest::newRow("near Nyquist") << 1.0 << 0.0 << 0.3 << 47999.0 << 96000.0;
    QTest::newRow("above the rate") << 1.0 << 0.0 << 0.0 << 96100.0 << 96000.0;
    QTest::newRow("negative frequency") << 1.0 << 0.0 << 0.5 << -500.0 << 48000.0;
    QTest::newRow("negative phase") << 1.0 << 0.0 << -7.5 << 50.0 << 48000.0;
    QTest::newRow("large phase") << 1.0 << 0.0 << 1e6 << 50.0 << 48000.0;
    QTest::newRow("very low frequency") << 5.0 << 0.0 << 0.0 << 0.001 << 192000.0;
}

void tst_AnalogSignals::sineMatchesReference()
{
    QFETCH(double, amplitude);
    QFETCH(double, offset);
    QFETCH(double, phase);
    QFETCH(double, f);
    QFETCH(double, g);

    AnalogSignalSinConfig cfg(amplitude, offset, f, phase);
    // The sine is not strict, so the requested frequency is used as the real one unchanged.
    cfg.setRealParams(f, g);
    const int count = 20000;
    const QVector<double> samples = SignalSamples::analog(cfg, count);
    QVector<double> expected;
    // The reference is built with long double sin and then rounded to double, so it carries no
    // accumulated phase error.
    for (int k = 0; k < count; ++k)
        expected.append(double(amplitude * std::sin(exactPhase(phase, f, g, quint64(k))) + offset));
    // A few units in the last place, plus the phase step's rounding (below 2^-64 cycle a sample)
    // built up over the stretch.
    const double stepDrift = count * 6.283185307179586 * std::ldexp(1.0, -64);
    // For the first row, 10 × 20000 × 2π × 2^-64 ≈ 6.8e-14, plus 1e-15 × 10, allows about 7.8e-14
    // per sample.
    COMPARE_SAMPLES(samples, expected,
                    1e-15 * (std::fabs(amplitude) + std::fabs(offset))
                        + std::fabs(amplitude) * stepDrift);
}

void tst_AnalogSignals::sineRestartsAtInit()
{
    AnalogSignalSinConfig cfg(1, 0, 1000, 0.25);
    cfg.setRealParams(1000, 48000);
    std::unique_ptr<AnalogSignalGenerator> gen = cfg.createAnalogGenerator();
    gen->signalGenInit();
    const double first = gen->signalGenNextPoint();
    for (int i = 0; i < 1000; ++i)
        gen->signalGenNextPoint();
    // A second init must put the phase back to its start, so sample 0 repeats after 1001 samples.
    // QCOMPARE on doubles compares fuzzily, not bit for bit.
    gen->signalGenInit();
    QCOMPARE(gen->signalGenNextPoint(), first);
    QCOMPARE(first, std::sin(0.25));
}

void tst_AnalogSignals::sineAdvanceEqualsStepping()
{
    AnalogSignalSinConfig cfg(1, 0, 1234.567, 0.5);
    cfg.setRealParams(1234.567, 96000);
    // Generators are built directly rather than through createAnalogGenerator, so that advance and
    // currentPhase can be reached.
    AnalogSignalSinGenerator stepped(cfg);
    AnalogSignalSinGenerator jumped(cfg);
    stepped.signalGenInit();
    jumped.signalGenInit();
    const quint64 n = 1000003;
    for (quint64 i = 0; i < n; ++i)
        stepped.signalGenNextPoint();
    // Jumping n samples at once must land where n single steps do, and the next 10 samples must
    // agree too.
    jumped.advance(n);
    QCOMPARE(jumped.currentPhase(), stepped.currentPhase());
    for (int i = 0; i < 10; ++i)
        QCOMPARE(jumped.signalGenNextPoint(), stepped.signalGenNextPoint());
}

void tst_AnalogSignals::sinePhaseExactAfterLongRun_data()
{
    QTest::addColumn<double>("f");
    QTest::addColumn<double>("g");
    QTest::addColumn<double>("phase");
    QTest::addColumn<double>("hours");

    QTest::newRow("1 kHz at 96 kHz, a day") << 1000.0 << 96000.0 << 0.0 << 24.0;
    QTest::newRow("odd frequency at 96 kHz, a day") << 1234.567 << 96000.0 << 0.7 << 24.0;
    QTest::newRow("near Nyquist at 192 kHz, a week") << 95999.9 << 192000.0 << 0.0 << 168.0;
    QTest::newRow("1 kHz at 1 kHz rate multiple, an hour") << 1000.0 << 48000.0 << 0.0 << 1.0;
}

void tst_AnalogSignals::sinePhaseExactAfterLongRun()
{
    QFETCH(double, f);
    QFETCH(double, g);
    QFETCH(double, phase);
    QFETCH(double, hours);

    AnalogSignalSinConfig cfg(10, 0, f, phase);
    cfg.setRealParams(f, g);
    AnalogSignalSinGenerator gen(cfg);
    gen.signalGenInit();
    // A day at 96 kHz is 86400 × 96000 = 8,294,400,000 samples, beyond 32 bits, hence the quint64
    // count.
    const quint64 samples = quint64(hours * 3600 * g);
    gen.advance(samples);
    const long double exact = exactPhase(phase, f, g, samples);
    // After billions of samples the phase may stray at most 1e-6 rad from the exact one. On
    // failure the message prints the distance.
    QVERIFY2(angleDistance(gen.currentPhase(), exact) <= 1e-6,
             qPrintable(QString::number(angleDistance(gen.currentPhase(), exact))));
    // The value follows the phase: 10 V amplitude, so 1e-6 rad is 1e-5 V.
    QVERIFY(std::fabs(gen.signalGenNextPoint() - double(10 * std::sin(exact))) <= 1e-5);
}

// The last two cases check only that the output stays put or finite, not a particular phase.
void tst_AnalogSignals::sineWithoutRate()
{
    // Real parameters not fixed (or a zero rate): the phase does not move, no NaN comes out.
    AnalogSignalSinConfig unset(1, 0.5, 100, 1.0);
    COMPARE_SAMPLES(SignalSamples::analog(unset, 3), QVector<double>(3, std::sin(1.0) + 0.5),
                    1e-15);
    AnalogSignalSinConfig zeroRate(1, 0, 100, 0);
    // A zero generation rate must keep the phase at its start, so every sample is sin(0) = 0.
    zeroRate.setRealParams(100, 0);
    COMPARE_SAMPLES(SignalSamples::analog(zeroRate, 3), QVector<double>(3, 0.0), 0);
    AnalogSignalSinConfig nanPhase(1, 0, 100, std::numeric_limits<double>::quiet_NaN());
    nanPhase.setRealParams(100, 1000);
    for (double v : SignalSamples::analog(nanPhase, 20))
        QVERIFY(std::isfinite(v));
}

// n, d and w are the period, the delay and the pulse width in samples. From the first row: 1000 /
// 100 = 10 samples, 0.5 × 10 = 5 samples of delay, and 0.3 × 10 = 3 high samples.
void tst_AnalogSignals::pulse_data()
{
    QTest::addColumn<double>("g");
    QTest::addColumn<double>("f");
    QTest::addColumn<double>("duty");
    QTest::addColumn<double>("delay");
    QTest::addColumn<qint64>("n");
    QTest::addColumn<qint64>("d");
    QTest::addColumn<qint64>("w");
    QTest::addColumn<QVector<double>>("period"); // 1 = pulse, 0 = pause

    QTest::newRow("N=10 D=5 W=3") << 1000.0 << 100.0 << 0.3 << 0.5 << qint64(10) << qint64(5)
                                  << qint64(3) << QVector<double>{0, 0, 0, 0, 0, 1, 1, 1, 0, 0};
    // A delay of 8 with a width of 5 lights only samples 8 and 9. The pulse does not spill into
    // the next period.
    QTest::newRow("cut at the period end")
        << 1000.0 << 100.0 << 0.5 << 0.8 << qint64(10) << qint64(8) << qint64(5)
        << QVector<double>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
    QTest::newRow("half a point goes up")
        << 1000.0 << 100.0 << 0.25 << 0.0 << qint64(10) << qint64(0) << qint64(3)
        << QVector<double>{1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    // 1000 / 400 = 2.5 samples rounds to 3, and half of 3 is 1.5, which rounds to 2 high samples.
    QTest::newRow("period of 2.5 samples goes up")
        << 1000.0 << 400.0 << 0.5 << 0.0 << qint64(3) << qint64(0) << qint64(2)
        << QVector<double>{1, 1, 0};
    QTest::newRow("no duty") << 1000.0 << 200.0 << 0.0 << 0.2 << qint64(5) << qint64(1) << qint64(0)
                             << QVector<double>{0, 0, 0, 0, 0};
    QTest::newRow("full duty") << 1000.0 << 200.0 << 1.0 << 0.0 << qint64(5) << qint64(0)
                               << qint64(5) << QVector<double>{1, 1, 1, 1, 1};
}

void tst_AnalogSignals::pulse()
{
    QFETCH(double, g);
    QFETCH(double, f);
    QFETCH(double, duty);
    QFETCH(double, delay);
    QFETCH(qint64, n);
    QFETCH(qint64, d);
    QFETCH(qint64, w);
    QFETCH(QVector<double>, period);

    // The first two arguments act as the high and low levels here: a level of 1 in the row maps to
    // 5, and 0 maps to -5.
    AnalogSignalPulseConfig cfg(5, -5, f, duty, delay);
    cfg.setRealParams(f, g);
    QCOMPARE(cfg.realPeriodPoints(), n);
    QCOMPARE(cfg.realDelayPoints(), d);
    QCOMPARE(cfg.realDutyPoints(), w);
    // The real duty cycle is the rounded width over the rounded period, for example 2/3 rather
    // than the requested 0.5 for the 2.5-sample row.
    QCOMPARE(cfg.realDutyCycle(), double(w) / double(n));

    QVector<double> expected;
    // Three periods in a row show that the pattern repeats without drifting.
    for (int rep = 0; rep < 3; ++rep) {
        for (double level : period)
            expected.append(level > 0 ? 5 : -5);
    }
    COMPARE_SAMPLES(SignalSamples::analog(cfg, expected.size()), expected, 0);
}

// The period is N = g/f samples, and the ramp goes from ampInit to ampEnd in N - 1 equal steps,
// touching both ends. For N = 5 the step is 1/4 = 0.25.
void tst_AnalogSignals::ramp_data()
{
    QTest::addColumn<double>("ampInit");
    QTest::addColumn<double>("ampEnd");
    QTest::addColumn<double>("f");
    QTest::addColumn<double>("g");
    QTest::addColumn<QVector<double>>("expected");

    QTest::newRow("N=5") << 0.0 << 1.0 << 200.0 << 1000.0
                         << QVector<double>{0, 0.25, 0.5, 0.75, 1, 0, 0.25, 0.5, 0.75, 1, 0};
    QTest::newRow("N=1 holds ampInit")
        << 3.0 << 7.0 << 1000.0 << 1000.0 << QVector<double>{3, 3, 3, 3};
    QTest::newRow("N=2 falling") << 1.0 << -1.0 << 500.0 << 1000.0
                                 << QVector<double>{1, -1, 1, -1, 1};
}

void tst_AnalogSignals::ramp()
{
    QFETCH(double, ampInit);
    QFETCH(double, ampEnd);
    QFETCH(double, f);
    QFETCH(double, g);
    QFETCH(QVector<double>, expected);

    // Each row's f divides g evenly, so the requested frequency can be used as the real one
    // without fixRealParams.
    AnalogSignalRampConfig cfg(ampInit, ampEnd, f);
    cfg.setRealParams(f, g);
    COMPARE_SAMPLES(SignalSamples::analog(cfg, expected.size()), expected, 1e-15);
}

// The class is declared in this .cpp with Q_OBJECT, so its moc output is included here.
QTEST_GUILESS_MAIN(tst_AnalogSignals)
#include "tst_analogsignals.moc"
