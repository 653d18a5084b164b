// The preview against what the module then really plays: the panel set as an operator would, the
// preview read before anything is pressed, "Установить сигнал" pressed, and the preview compared
// with the values the set-up writes back and with vkmd's recording of the run.

#include "WindowRig.h"

#include "app/MainWindow.h"
#include "app/PreviewDock.h"
#include "tests/support/WavRecording.h"
#include "tests/vkm58/Vkm58Rig.h"
#include "widgets/QLedIndicator.h"

#include "kvaro/out/DevOutSyncModeImplCycle.h"
#include "kvaro/signals/SignalConfig.h"
#include "kvaro/vkm58/VKM58.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// One code step of the ±10 V range: 20 V over the 20-bit value. With the module's calibration and
// output correction (both on by default) a recorded sine equals the requested volts within it.
const double codeStep = 20.0 / (1 << 20);

} // namespace

class tst_PreviewPlayback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sineMatchesRecording_data();
    void sineMatchesRecording();
    void cycleJoinMatchesRecording();

private:
    template<typename T>
    T *child(const char *name)
    {
        return m_rig->child<T>(name);
    }
    void setSine(int ch, double freqHz, double ampMv, double phaDeg,
                 const QString &type = QStringLiteral("Sinus"));
    // The dock's result once it shows these values (the debounce and the worker are waited for).
    bool waitForPreview(double genFreqHz, const QVector<double> &freqs);

    QTemporaryDir m_settingsDir;
    std::unique_ptr<WindowRig> m_rig;
    PreviewDock *m_dock = nullptr;
};

void tst_PreviewPlayback::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    WindowRig::prepareProgram(m_settingsDir.path());
}

void tst_PreviewPlayback::init()
{
    WindowRig::removeSettingsFile(m_settingsDir.path());
    {
        // The module's frequency-response correction on, with its own values: only then does
        // the output stage play the DAC's values without its roll-off.
        QSettings settings;
        settings.setValue(QStringLiteral("DeviceConfig/Afc/Enabled"), true);
    }
    m_rig = std::make_unique<WindowRig>();
    QVERIFY2(m_rig->start(), qPrintable(m_rig->errorString()));
    m_dock = child<PreviewDock>("previewDock");
    QVERIFY(m_dock);
}

void tst_PreviewPlayback::cleanup()
{
    m_rig.reset();
}

void tst_PreviewPlayback::setSine(int ch, double freqHz, double ampMv, double phaDeg,
                                  const QString &type)
{
    const MainWindow::ChUi &row = m_rig->window().channelRows().at(ch);
    row.en->setChecked(true);
    row.sigType->setCurrentIndex(row.sigType->findText(type));
    row.range->setCurrentIndex(0);
    row.ampType->setCurrentIndex(0);
    row.amp->setValue(ampMv);
    row.offs->setValue(0);
    row.pha->setValue(phaDeg);
    row.freq->setValue(freqHz);
}

bool tst_PreviewPlayback::waitForPreview(double genFreqHz, const QVector<double> &freqs)
{
    const auto shows = [&] {
        const SignalPreview::Result &res = m_dock->result();
        if (res.genFreqHz != genFreqHz || res.dac.size() != freqs.size())
            return false;
        for (int i = 0; i < freqs.size(); ++i) {
            if (res.dac.at(i).requestedHz != freqs.at(i))
                return false;
        }
        return true;
    };
    // A change after the last computation has started may still be pending.
    QTest::qWait(100);
    return QTest::qWaitFor(shows, 5000);
}

void tst_PreviewPlayback::sineMatchesRecording_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("type");
    QTest::addColumn<double>("freqHz");
    // 96 whole frames a period, nothing to adjust.
    QTest::newRow("1000 Hz, cycle") << 1 << "Sinus" << 1000.0;
    // The cycle fit moves the frequency; the preview shows where to.
    QTest::newRow("1234.5 Hz, cycle") << 1 << "Sinus" << 1234.5;
    QTest::newRow("1000 Hz, stream") << 0 << "Sinus" << 1000.0;
    // The module's generator plays the frequency its phase step can hold.
    QTest::newRow("1234.56 Hz, hardware generator") << 1 << "Ариф.1_SIN" << 1234.56;
}

void tst_PreviewPlayback::sineMatchesRecording()
{
    QFETCH(int, mode);
    QFETCH(QString, type);
    QFETCH(double, freqHz);
    const bool hardGen = type != QLatin1String("Sinus");
    child<QComboBox>("dacModeBox")->setCurrentIndex(mode);
    child<QComboBox>("dacFreqStd")->setCurrentIndex(1); // 96 kHz
    setSine(0, freqHz, 1000, 0, type);
    QVERIFY(waitForPreview(96000, {freqHz}));
    const SignalPreview::Result before = m_dock->result();
    QVERIFY2(before.err.isSuccess(), qPrintable(before.err.msg()));
    QCOMPARE(before.cycleMode, mode == 1);
    QCOMPARE(before.dac.at(0).hardGen, hardGen);
    const double previewHz = before.dac.at(0).realHz;
    if (freqHz != 1000.0)
        QVERIFY(previewHz != freqHz);

    child<QPushButton>("setSigButton")->click();
    QVERIFY(m_rig->boxes().boxes().isEmpty());
    QVERIFY(child<QLedIndicator>("SignalLed")->isChecked());

    // The set-up plays the frequency the preview showed and writes it back to the panel.
    const QSharedPointer<Kvaro::VKM58> dev = m_rig->window().curDev();
    QCOMPARE(dev->outSyncDacGenSignalMutable(0)->realSignalFreq(), previewHz);
    QCOMPARE(m_rig->window().channelRows().at(0).freq->value(), std::round(previewHz * 100) / 100);
    if (mode == 1 && !hardGen) {
        const auto *cycle
            = dynamic_cast<const Kvaro::DevOutSyncModeImplCycle *>(dev->outSyncActiveMode());
        QVERIFY(cycle);
        QCOMPARE(cycle->cycleSize(), before.cycleSize);
    }

    QTest::qWait(300);
    WavRecording rec;
    QVERIFY2(m_rig->finishRun(rec), qPrintable(rec.errorString()));
    const QVector<double> &samples = before.dac.at(0).samples;
    QVERIFY(rec.frames() > samples.size());
    QCOMPARE(rec.rateHz(), 96000u);
    // Sample for sample from the first point: the run starts from settled 0 V and a sine has no
    // step for the output stage to round.
    double worst = 0;
    for (int k = 0; k < samples.size(); ++k)
        worst = std::max(worst, std::abs(double(rec.sample(k, 0)) - samples.at(k)));
    QVERIFY2(worst <= codeStep, qPrintable(QString::number(worst, 'g', 6)));
}

void tst_PreviewPlayback::cycleJoinMatchesRecording()
{
    child<QComboBox>("dacModeBox")->setCurrentIndex(1);
    child<QComboBox>("dacFreqStd")->setCurrentIndex(1);
    // Two channels whose common cycle the fit has to find, and the digital outputs.
    setSine(0, 1000, 1000, 30);
    setSine(2, 1500, 2000, 0);
    child<QGroupBox>("digSigGroup")->setChecked(true);
    child<QDoubleSpinBox>("digPeriod")->setValue(500);
    child<QDoubleSpinBox>("digPulseTime")->setValue(100);
    child<QDoubleSpinBox>("digDelay")->setValue(0);
    QVERIFY(waitForPreview(96000, {1000, 1500}));
    QTRY_VERIFY(m_dock->result().hasDig);
    const SignalPreview::Result before = m_dock->result();
    QVERIFY2(before.err.isSuccess(), qPrintable(before.err.msg()));
    const int cycle = before.cycleSize;
    const int j = before.joinBefore;
    QVERIFY(cycle > 0);
    QVERIFY(j > 0);

    child<QPushButton>("setSigButton")->click();
    QVERIFY(m_rig->boxes().boxes().isEmpty());
    QVERIFY(child<QLedIndicator>("SignalLed")->isChecked());
    const auto *mode = dynamic_cast<const Kvaro::DevOutSyncModeImplCycle *>(
        m_rig->window().curDev()->outSyncActiveMode());
    QVERIFY(mode);
    QCOMPARE(mode->cycleSize(), cycle);

    QTest::qWait(300);
    WavRecording rec;
    QVERIFY2(m_rig->finishRun(rec), qPrintable(rec.errorString()));
    // Around the second and the last whole repetition the recording holds: the join view's
    // frame i lies at frame r x cycle - j + i of the run.
    const qint64 lastRepetition = (rec.frames() - j) / cycle;
    QVERIFY(lastRepetition >= 2);
    const int digCh = rec.channels() - 1;
    for (qint64 r : {qint64(2), lastRepetition}) {
        const qint64 first = r * cycle - j;
        for (int t = 0; t < before.dac.size(); ++t) {
            const SignalPreview::Trace &trace = before.dac.at(t);
            QCOMPARE(trace.join.size(), 2 * j);
            for (int i = 0; i < trace.join.size(); ++i) {
                const double played = rec.sample(first + i, trace.channel);
                QVERIFY2(std::abs(played - trace.join.at(i)) <= codeStep,
                         qPrintable(QStringLiteral("channel %1, repetition %2, frame %3: %4 V "
                                                   "played, %5 V shown")
                                        .arg(trace.channel + 1)
                                        .arg(r)
                                        .arg(i - j)
                                        .arg(played, 0, 'g', 9)
                                        .arg(trace.join.at(i), 0, 'g', 9)));
            }
        }
        QCOMPARE(before.dig.join.size(), 2 * j);
        for (int i = 0; i < before.dig.join.size(); ++i) {
            const unsigned word = unsigned(rec.sample(first + i, digCh));
            QCOMPARE(double(word & 1u), before.dig.join.at(i));
        }
    }
}

QTEST_MAIN(tst_PreviewPlayback)
#include "tst_previewplayback.moc"
