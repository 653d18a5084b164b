// Cycle mode of the simulated VKM58 through the module API, checked in its recordings: the volts
// played equal the volts asked for, a page switch happens at the end of a cycle without a gap,
// and the arithmetic generators give their sine and cosine with live changes.

#include "tests/platform/tst_vkm58_fixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

double codeStep(int format, double minV, double maxV)
{
    return (maxV - minV) / (format == 1 ? 1048576.0 : 16777216.0);
}

} // namespace

class tst_Vkm58ApiCycle : public QObject
{
    Q_OBJECT

private slots:
    void recordingEqualsVolts_data();
    void recordingEqualsVolts();
    void seamlessPageSwitch();
    void correctionBlock_data();
    void correctionBlock();
    void arithmeticGenerators();
    void recordingOpensInSox();
};

void tst_Vkm58ApiCycle::recordingEqualsVolts_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("format");
    QTest::newRow("modification 1, 20-bit words") << 1 << 1;
    QTest::newRow("modification 1, 24-bit words") << 1 << 2;
    QTest::newRow("modification 2, 20-bit words") << 2 << 1;
    QTest::newRow("modification 2, 24-bit words") << 2 << 2;
}

// A cycle of 64 points on three channels with different ranges (one channel left off) and a
// digital word per point: every recorded frame equals its point within one code step, which
// holds only because the API applies the module's calibration and the module its correction.
void tst_Vkm58ApiCycle::recordingEqualsVolts()
{
    QFETCH(int, slot);
    QFETCH(int, format);
    Vkm58Fixture fx;
    QVERIFY2(fx.start(), qPrintable(fx.errorString()));
    Vkm58Record rec;
    QCOMPARE(fx.open(rec.get(), slot), 0);
    const bool mod1 = slot == 1;
    const int chans[3] = {0, 1, 3};
    double lo[3];
    double hi[3];
    for (int j = 0; j < 3; ++j) {
        TVKM58_DAC_CH_CONFIG &c = rec->cfg.ch[chans[j]];
        c.enabled = 1;
        c.range = (mod1 && j == 1) ? 1 : 0;
        lo[j] = mod1 ? (c.range ? -1.0 : -10.0) : -2.0;
        hi[j] = mod1 ? (c.range ? 1.0 : 10.0) : 20.0;
    }
    rec->cfg.dataFormat = uint8_t(format);
    QCOMPARE(VKM58_FillOutFreq(&rec->cfg, kRate, nullptr), 0);
    QCOMPARE(VKM58_Configure(rec.get()), 0);

    const int n = 64;
    QVector<double> dac;
    QVector<quint32> dout;
    for (int i = 0; i < n; ++i) {
        dac << (mod1 ? -5.0 + 10.0 * i / n : 18.0 * i / n);     // ramp
        dac << (mod1 ? 0.8 * std::sin(2 * kPi * i / n) : 19.5); // sine / near top
        dac << (mod1 ? -7.25 : -1.5);                           // constant
        dout << quint32(i * 37 % 256);
    }
    QCOMPARE(vkm58SendVolts(rec.get(), dac, dout), 0);
    QCOMPARE(VKM58_SwitchCyclePageRequest(rec.get(), 0), 0);
    QCOMPARE(VKM58_SwitchCyclePageWaitDone(rec.get(), 2000), 0);
    QVERIFY(vkm58WaitPlayed(rec.get(), 20 * n + 1));
    QCOMPARE(VKM58_Stop(rec.get(), 0), 0);

    WavRecording wav;
    QString error;
    QVERIFY2(fx.lastRecording(wav, error), qPrintable(error));
    QCOMPARE(wav.channels(), 9);
    QVERIFY2(wav.frames() > 20 * n, qPrintable(QString::number(wav.frames())));
    for (qint64 k = 0; k < wav.frames(); ++k) {
        const int i = int(k % n);
        for (int j = 0; j < 3; ++j) {
            const double want = dac[i * 3 + j];
            const double got = wav.sample(k, chans[j]);
            const double tol = codeStep(format, lo[j], hi[j]) + 2e-6;
            if (std::fabs(got - want) > tol)
                QFAIL(qPrintable(QStringLiteral("frame %1 channel %2: %3 V, asked %4 V")
                                     .arg(k)
                                     .arg(chans[j])
                                     .arg(got, 0, 'g', 9)
                                     .arg(want, 0, 'g', 9)));
        }
        QCOMPARE(wav.sample(k, 2), 0.0f); // switched off
        QCOMPARE(quint32(wav.sample(k, 8)), dout[i]);
    }
}

// Page A plays; page B is loaded meanwhile and a switch requested: the recording shows whole
// cycles of A and then B from its first point, with nothing lost, repeated or held in between.
void tst_Vkm58ApiCycle::seamlessPageSwitch()
{
    Vkm58Fixture fx;
    QVERIFY2(fx.start(), qPrintable(fx.errorString()));
    Vkm58Record rec;
    QCOMPARE(fx.open(rec.get()), 0);
    rec->cfg.ch[0].enabled = 1;
    rec->cfg.dataFormat = VKM58_DATA_FORMAT_20;
    QCOMPARE(VKM58_FillOutFreq(&rec->cfg, kRate, nullptr), 0);
    QCOMPARE(VKM58_Configure(rec.get()), 0);

    const int na = 4800; // 100 ms of output
    const int nb = 3000;
    QVector<double> a;
    QVector<quint32> aDout;
    for (int i = 0; i < na; ++i) {
        a << -4.0 + 8.0 * i / na;
        aDout << quint32(i);
    }
    QVector<double> b;
    QVector<quint32> bDout;
    for (int i = 0; i < nb; ++i) {
        b << 5.0 + 3.0 * i / nb;
        bDout << quint32(0x10000 + i);
    }
    QCOMPARE(vkm58SendVolts(rec.get(), a, aDout), 0);
    QCOMPARE(VKM58_SwitchCyclePageRequest(rec.get(), 0), 0);
    QCOMPARE(VKM58_SwitchCyclePageWaitDone(rec.get(), 2000), 0);
    // B is loaded while A plays its cycles.
    QVERIFY(vkm58WaitPlayed(rec.get(), na));
    QCOMPARE(vkm58SendVolts(rec.get(), b, bDout), 0);
    QCOMPARE(VKM58_SwitchCyclePageRequest(rec.get(), 0), 0);
    const int first = VKM58_SwitchCyclePageWaitDone(rec.get(), 0);
    QVERIFY2(first == VKM58_ERR_NOT_DONE || first == 0, qPrintable(QString::number(first)));
    QCOMPARE(VKM58_SwitchCyclePageWaitDone(rec.get(), 3000), 0);
    // The switch is behind these points: B plays more than one whole cycle before the stop.
    TVKM58_STATUS st;
    QCOMPARE(VKM58_GetStatus(rec.get(), &st), 0);
    QVERIFY(vkm58WaitPlayed(rec.get(), st.pointsPlayed + nb + 1));
    QCOMPARE(VKM58_Stop(rec.get(), 0), 0);

    WavRecording wav;
    QString error;
    QVERIFY2(fx.lastRecording(wav, error), qPrintable(error));
    qint64 k = 0;
    while (k < wav.frames() && quint32(wav.sample(k, 8)) < 0x10000)
        ++k;
    const qint64 switchAt = k;
    QVERIFY2(switchAt < wav.frames(), "page B never played");
    QVERIFY(switchAt >= na);
    QCOMPARE(switchAt % na, qint64(0));
    for (k = 0; k < wav.frames(); ++k) {
        const bool inA = k < switchAt;
        const int i = int(inA ? k % na : (k - switchAt) % nb);
        const quint32 want = inA ? aDout[i] : bDout[i];
        if (quint32(wav.sample(k, 8)) != want)
            QFAIL(qPrintable(QStringLiteral("frame %1: digital word %2, expected %3")
                                 .arg(k)
                                 .arg(quint32(wav.sample(k, 8)))
                                 .arg(want)));
        const double v = inA ? a[i] : b[i];
        QVERIFY(std::fabs(wav.sample(k, 0) - v) < 20.0 / 1048576.0 + 2e-6);
    }
    QVERIFY(wav.frames() - switchAt > nb);
}

void tst_Vkm58ApiCycle::correctionBlock_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<bool>("exact");
    QTest::newRow("factory values of the module") << "factory" << true;
    QTest::newRow("the factory values given by hand") << "manual" << true;
    QTest::newRow("F0 and FD0 swapped") << "swapped" << false;
    QTest::newRow("FD0 of another rate") << "fd0" << false;
    QTest::newRow("K of another channel") << "k" << false;
    QTest::newRow("correction off") << "off" << false;
}

// Square waves with steps of 8 V at 192 kHz, where the output stage's roll-off matters most, in
// two runs one after the other. With the right correction block every frame of both runs, the
// first included, equals its point within one code step; a block with a wrong value shows in
// the recording as an error of the steps far above that.
void tst_Vkm58ApiCycle::correctionBlock()
{
    QFETCH(QString, block);
    QFETCH(bool, exact);
    Vkm58Fixture fx;
    QVERIFY2(fx.start(QStringLiteral("afc_k = 0.16 0.15 0.17 0.18 0.19 0.2 0.21 0.22")),
             qPrintable(fx.errorString()));
    Vkm58Record rec;
    QCOMPARE(fx.open(rec.get()), 0);
    const TVKM58_AFC_CORRECTION factory = rec->correction;
    rec->cfg.ch[0].enabled = 1;
    rec->cfg.ch[1].enabled = 1;
    rec->cfg.ch[1].range = 1;
    rec->cfg.dataFormat = VKM58_DATA_FORMAT_24;
    QCOMPARE(VKM58_FillOutFreq(&rec->cfg, 192000.0, nullptr), 0);
    if (block != QLatin1String("factory") && block != QLatin1String("off")) {
        rec->correction.enable = 1;
        if (block == QLatin1String("swapped")) {
            rec->correction.f0 = factory.fd0;
            rec->correction.fd0 = factory.f0;
        } else if (block == QLatin1String("fd0")) {
            rec->correction.fd0 = factory.fd0 / 2;
        } else if (block == QLatin1String("k")) {
            std::swap(rec->correction.k[0], rec->correction.k[7]);
        }
    }
    if (block == QLatin1String("off"))
        rec->cfg.flags |= VKM58_FLAG_CORRECTION_OFF;
    QCOMPARE(VKM58_Configure(rec.get()), 0);

    const int n = 16;
    QVector<double> dac;
    for (int i = 0; i < n; ++i)
        dac << (i < n / 2 ? 4.0 : -4.0) << (i < n / 2 ? -0.5 : 0.25);
    QCOMPARE(vkm58SendVolts(rec.get(), dac, {}), 0);
    for (int run = 0; run < 2; ++run) {
        if (run == 1)
            QCOMPARE(vkm58SendVolts(rec.get(), dac, {}), 0);
        QCOMPARE(VKM58_SwitchCyclePageRequest(rec.get(), 0), 0);
        QCOMPARE(VKM58_SwitchCyclePageWaitDone(rec.get(), 2000), 0);
        QVERIFY(vkm58WaitPlayed(rec.get(), 4 * n + 1));
        QCOMPARE(VKM58_Stop(rec.get(), 0), 0);

        WavRecording wav;
        QString error;
        QVERIFY2(fx.lastRecording(wav, error), qPrintable(error));
        QVERIFY(wav.frames() > 4 * n);
        double worst = 0.0;
        qint64 worstAt = 0;
        for (qint64 k = 0; k < wav.frames(); ++k) {
            for (int ch = 0; ch < 2; ++ch) {
                const double tol = codeStep(2, ch ? -1.0 : -10.0, ch ? 1.0 : 10.0) + 2e-6;
                const double err = std::fabs(wav.sample(k, ch) - dac[int(k % n) * 2 + ch]) / tol;
                if (err > worst) {
                    worst = err;
                    worstAt = k;
                }
            }
        }
        const QString why = QStringLiteral("run %1: worst error %2 code steps at frame %3")
                                .arg(run)
                                .arg(worst, 0, 'g', 4)
                                .arg(worstAt);
        if (exact)
            QVERIFY2(worst <= 1.0, qPrintable(why));
        else
            QVERIFY2(worst > 1000.0, qPrintable(why));
    }
}

// Channels 0 and 1 play sine (source 1) and cosine (source 2) of generator 0, channel 4 the sine
// of generator 1 (source 3) on the 1:10 range, with no data at all. Then amplitude and phase step
// of generator 0's channel change while the module runs.
void tst_Vkm58ApiCycle::arithmeticGenerators()
{
    Vkm58Fixture fx;
    QVERIFY2(fx.start(), qPrintable(fx.errorString()));
    Vkm58Record rec;
    QCOMPARE(fx.open(rec.get()), 0);
    TVKM58_CONFIG &c = rec->cfg;
    QCOMPARE(VKM58_FillOutFreq(&c, kRate, nullptr), 0);
    c.ch[0] = TVKM58_DAC_CH_CONFIG{1, 0, VKM58_SRC_ARITH_SIN(0), {}, 2.0, 0.5};
    c.ch[1] = TVKM58_DAC_CH_CONFIG{1, 0, VKM58_SRC_ARITH_COS(0), {}, 2.0, 0.5};
    c.ch[4] = TVKM58_DAC_CH_CONFIG{1, 1, VKM58_SRC_ARITH_SIN(1), {}, 0.6, -0.1};
    QCOMPARE(VKM58_FillArithPhaseDegree(&c.arith[0].phase, 30.0, 0), 0);
    QCOMPARE(VKM58_FillArithPhaseDegree(&c.arith[0].phaseStep, 360.0 * 1000.0 / kRate, 0), 0);
    QCOMPARE(VKM58_FillArithPhaseDegree(&c.arith[1].phase, 0.0, 0), 0);
    QCOMPARE(VKM58_FillArithPhaseDegree(&c.arith[1].phaseStep, 360.0 * 750.0 / kRate, 0), 0);
    QCOMPARE(VKM58_Configure(rec.get()), 0);
    QCOMPARE(VKM58_SwitchCyclePageRequest(rec.get(), 0), 0);
    QCOMPARE(VKM58_SwitchCyclePageWaitDone(rec.get(), 2000), 0);
    // The start's 2000 points below are played with the first settings.
    QVERIFY(vkm58WaitPlayed(rec.get(), 2001));
    double step = 0.0;
    QCOMPARE(VKM58_FillArithPhaseDegree(&step, 360.0 * 2000.0 / kRate, 0), 0);
    QCOMPARE(VKM58_SetArithAmp(rec.get(), 0, 1.0, 0.0), 0);
    QCOMPARE(VKM58_SetArithSrcDelta(rec.get(), 0, &step), 0);
    // Both changes are answered, so in force by now: the end's 500 points below come after
    // them.
    TVKM58_STATUS st;
    QCOMPARE(VKM58_GetStatus(rec.get(), &st), 0);
    QVERIFY(vkm58WaitPlayed(rec.get(), std::max<quint64>(st.pointsPlayed + 500, 20000) + 1));
    QCOMPARE(VKM58_Stop(rec.get(), 0), 0);

    WavRecording wav;
    QString error;
    QVERIFY2(fx.lastRecording(wav, error), qPrintable(error));
    QVERIFY(wav.frames() > 20000);
    // Start: exact waveforms from the initial phases.
    for (qint64 k = 0; k < 2000; ++k) {
        const double th = 2 * kPi * (30.0 / 360.0 + k * 1000.0 / kRate);
        QVERIFY(std::fabs(wav.sample(k, 0) - (0.5 + 2.0 * std::sin(th))) < 1e-4);
        QVERIFY(std::fabs(wav.sample(k, 1) - (0.5 + 2.0 * std::cos(th))) < 1e-4);
        const double th1 = 2 * kPi * k * 750.0 / kRate;
        QVERIFY(std::fabs(wav.sample(k, 4) - (-0.1 + 0.6 * std::sin(th1))) < 1e-5);
    }
    // End: channel 0 has the new amplitude and offset; both outputs of generator 0 advance by
    // the new phase step of 15 degrees a point and stay in quadrature.
    const qint64 end = wav.frames();
    for (qint64 k = end - 500; k < end; ++k) {
        const double s = wav.sample(k, 0) / 1.0;
        const double co = (wav.sample(k, 1) - 0.5) / 2.0;
        QVERIFY(std::fabs(s * s + co * co - 1.0) < 1e-3);
        const double th = std::atan2(s, co);
        const double prev = std::atan2(wav.sample(k - 1, 0), (wav.sample(k - 1, 1) - 0.5) / 2.0);
        double d = (th - prev) * 180.0 / kPi;
        if (d < 0)
            d += 360.0;
        QVERIFY2(std::fabs(d - 15.0) < 0.01, qPrintable(QString::number(d)));
    }
}

// The recordings are for people too: sox reads one without a complaint and finds its length.
void tst_Vkm58ApiCycle::recordingOpensInSox()
{
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (sox.isEmpty())
        QSKIP("sox is not installed");
    Vkm58Fixture fx;
    QVERIFY2(fx.start(), qPrintable(fx.errorString()));
    Vkm58Record rec;
    QCOMPARE(fx.open(rec.get()), 0);
    rec->cfg.ch[0].enabled = 1;
    QCOMPARE(VKM58_FillOutFreq(&rec->cfg, kRate, nullptr), 0);
    QCOMPARE(VKM58_Configure(rec.get()), 0);
    QCOMPARE(vkm58SendVolts(rec.get(), {0.25, -0.5}, {}), 0);
    QCOMPARE(VKM58_SwitchCyclePageRequest(rec.get(), 0), 0);
    QCOMPARE(VKM58_SwitchCyclePageWaitDone(rec.get(), 2000), 0);
    QVERIFY(vkm58WaitPlayed(rec.get(), 1));
    QCOMPARE(VKM58_Stop(rec.get(), 0), 0);
    WavRecording wav;
    QString error;
    QVERIFY2(fx.lastRecording(wav, error), qPrintable(error));

    QProcess p;
    p.start(sox, {fx.recordings().last(), QStringLiteral("-n"), QStringLiteral("remix"),
                  QStringLiteral("1"), QStringLiteral("stat")});
    QVERIFY(p.waitForFinished(10000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 0);
    QVERIFY2(!out.contains(QLatin1String("WARN")) && !out.contains(QLatin1String("FAIL")),
             qPrintable(out));
    const auto figure = [&](const char *name) {
        const QRegularExpression re(QLatin1String(name) + QStringLiteral(":\\s+(-?[0-9.]+)"));
        return re.match(out).captured(1).toDouble();
    };
    QCOMPARE(qint64(figure("Samples read")), wav.frames());
    QVERIFY2(std::fabs(figure("Maximum amplitude") - 0.25) < 1e-4, qPrintable(out));
    QVERIFY2(std::fabs(figure("Minimum amplitude") + 0.5) < 1e-4, qPrintable(out));
}

QTEST_GUILESS_MAIN(tst_Vkm58ApiCycle)
#include "tst_vkm58api_cycle.moc"
