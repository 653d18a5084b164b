// "Установить сигнал" against a real vkmd that records what the module plays: the panel set as
// an operator would, the button pressed, the recording checked.

#include "WindowRig.h"

#include "app/ChannelPanel.h"
#include "app/MainWindow.h"
#include "app/RunStatusLine.h"
#include "app/WaitDialog.h"
#include "app/run/GenerationController.h"
#include "app/run/RunWatch.h"
#include "tests/support/WavRecording.h"
#include "tests/vkm58/Vkm58Rig.h"
#include "widgets/QLedIndicator.h"

#include "kvaro/log/Log.h"
#include "kvaro/log/LogMessage.h"
#include "kvaro/out/DevOutSyncModeImplCycle.h"
#include "kvaro/out/DevOutSyncStatusTracker.h"
#include "kvaro/signals/SignalConfig.h"
#include "kvaro/vkm58/VKM58.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// One channel row's settings as an operator enters them; setRow copies every field into that row's
// widgets. Unset fields default to 1000 Hz, zero phase and a duty of 2.
struct Row
{
    QString type;
    double amp = 0;  // mV
    double offs = 0; // mV
    double freq = 1000;
    double pha = 0;
    double duty = 2;
    // Picks index 1 of the amplitude-type box when set, and index 0 otherwise;
    // rmsQuadratureAndRange relies on index 1 giving a peak √2 times the amplitude.
    bool rms = false;
    // Index into the row's range box, copied as it stands; rmsQuadratureAndRange uses 1, the 1:10
    // range spanning ±1 V.
    int range = 0;
};

// Enables the channel first and then fills every field, so each test needs only the rows it uses;
// channel numbers are row indices counted from 0.
void setRow(MainWindow &w, int ch, const Row &r)
{
    const MainWindow::ChUi &ui = w.channelRows().at(ch);
    ui.en->setChecked(true);
    // The type is looked up by its displayed text; a text the box lacks gives -1, which leaves no
    // type selected.
    ui.sigType->setCurrentIndex(ui.sigType->findText(r.type));
    ui.range->setCurrentIndex(r.range);
    ui.ampType->setCurrentIndex(r.rms ? 1 : 0);
    ui.amp->setValue(r.amp);
    ui.offs->setValue(r.offs);
    ui.freq->setValue(r.freq);
    ui.pha->setValue(r.pha);
    ui.duty->setValue(r.duty);
}

// Upward zero crossings a second of one channel around its mean.
double measuredFreq(const WavRecording &rec, int ch)
{
    // The mean is taken first so that signals with an offset still cross their own centre line,
    // not zero.
    double mean = 0;
    for (qint64 i = 0; i < rec.frames(); ++i)
        mean += rec.sample(i, ch);
    mean /= double(rec.frames());
    // Counting starts at the first crossing and the rate is taken over whole periods from there,
    // so the partial period before it does not skew the result.
    qint64 first = -1, last = -1;
    int crossings = 0;
    for (qint64 i = 1; i < rec.frames(); ++i) {
        if (rec.sample(i - 1, ch) < mean && rec.sample(i, ch) >= mean) {
            if (first < 0)
                first = i;
            else
                ++crossings;
            last = i;
        }
    }
    // For example, at 48000 Hz a 1000 Hz sine crosses every 48 frames, so 100 crossings after the
    // first span 4800 frames and give 100 × 48000 / 4800 = 1000 Hz. With fewer than two crossings
    // the result is 0.
    return crossings > 0 ? crossings * double(rec.rateHz()) / double(last - first) : 0;
}

// Starts far below any output level so the first sample always replaces it.
float maxOf(const WavRecording &rec, int ch)
{
    float m = -1e9f;
    for (qint64 i = 0; i < rec.frames(); ++i)
        m = std::max(m, rec.sample(i, ch));
    return m;
}

} // namespace

// Each test function and each data row gets a fresh WindowRig from init(), destroyed in cleanup(),
// while the temporary settings directory lasts for the whole run.
class tst_SignalSetup : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls initTestCase once, and init and cleanup around every test function and every
    // data row.
    void initTestCase();
    void init();
    void cleanup();

    void cycleSinesAndPulse();
    void rmsQuadratureAndRange();
    void streamChannelLimit_data();
    void streamChannelLimit();
    void streamWithEchoPlaysWithoutUnderflow();
    void refusedSetups_data();
    void refusedSetups();
    void frequencyLimitFollowsRate();
    void slaveStartWaitsForEdge();
    void slaveStartCancelled();
    void slaveWaitFails();
    void digitalOutputs_data();
    void digitalOutputs();
    void serverDiesDuringStream();

private:
    MainWindow &window() { return m_rig->window(); }
    template<typename T>
    T *child(const char *name)
    {
        return m_rig->child<T>(name);
    }
    bool led() { return m_rig->led(); }
    void press() { m_rig->press(); }
    // Index 0 of the mode box is the stream mode and index 1 the cycle mode, as the digitalOutputs
    // rows name them.
    void setMode(int mode) { child<QComboBox>("dacModeBox")->setCurrentIndex(mode); }

    QTemporaryDir m_settingsDir;
    std::unique_ptr<WindowRig> m_rig;
};

void tst_SignalSetup::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    // Prepares the program once, with its settings kept under the temporary directory rather than
    // the user's.
    WindowRig::prepareProgram(m_settingsDir.path());
}

void tst_SignalSetup::init()
{
    // Removing the settings file first keeps one test's panel state from reaching the next window.
    WindowRig::removeSettingsFile(m_settingsDir.path());
    m_rig = std::make_unique<WindowRig>();
    QVERIFY2(m_rig->start(), qPrintable(m_rig->errorString()));
}

void tst_SignalSetup::cleanup()
{
    // Destroys the rig before the next init() builds a new one.
    m_rig.reset();
}

// Three channels in cycle mode: two sines at 1000 and 1500 Hz of 1000 mV, and a pulse of 1000 mV
// with a 500 mV offset. No message box and a lit LED mean the setup was accepted; the recording
// then checks the frequencies, the sine peak and the pulse levels.
void tst_SignalSetup::cycleSinesAndPulse()
{
    setMode(1);
    Row sine{"Sinus", 1000, 0, 1000};
    setRow(window(), 0, sine);
    sine.freq = 1500;
    setRow(window(), 1, sine);
    setRow(window(), 2, Row{"Pulse", 1000, 500, 1000, 0, 2});
    press();
    QVERIFY(m_rig->boxes().boxes().isEmpty());
    QVERIFY(led());

    const QSharedPointer<Kvaro::VKM58> dev = window().curDev();
    // The cast fails, and the check below stops the test, if the module's active mode is not the
    // cycle implementation.
    const auto *cycle
        = dynamic_cast<const Kvaro::DevOutSyncModeImplCycle *>(dev->outSyncActiveMode());
    QVERIFY(cycle);
    QVERIFY(cycle->cycleSize() > 0);
    // The label must report 3 channels and the cycle length the module actually holds.
    QCOMPARE(child<QLabel>("cycleInfo")->text(),
             ChannelPanel::cycleInfoText(3, cycle->cycleSize()));
    // After the press each sine row shows the frequency the module realised, rounded to
    // hundredths; a realised 1499.997 Hz, say, shows as 1500.00.
    for (int ch : {0, 1}) {
        const double real = dev->outSyncDacGenSignalMutable(ch)->realSignalFreq();
        QCOMPARE(window().channelRows().at(ch).freq->value(), std::round(real * 100) / 100);
    }
    const double shown0 = window().channelRows().at(0).freq->value();
    const double shown1 = window().channelRows().at(1).freq->value();

    // Lets the module play for a while before the run is ended and its recording fetched.
    QTest::qWait(300);
    WavRecording rec;
    QVERIFY2(m_rig->finishRun(rec), qPrintable(rec.errorString()));
    QVERIFY(rec.frames() > 20000);
    // The tolerance is 0.2 % of the shown value, which is 3 Hz at 1500 Hz.
    QVERIFY(std::abs(measuredFreq(rec, 0) - shown0) < shown0 * 0.002);
    QVERIFY(std::abs(measuredFreq(rec, 1) - shown1) < shown1 * 0.002);
    // An amplitude of 1000 mV peaks at 1.0 in the recording, which is in volts.
    QVERIFY(std::abs(maxOf(rec, 0) - 1.0f) < 1e-3f);
    // The module's output settles within a few points after each step; the pulse channel sits
    // at 1.5 V and -0.5 V, half the time each.
    int high = 0, low = 0;
    for (qint64 i = 0; i < rec.frames(); ++i) {
        const float v = rec.sample(i, 2);
        if (std::abs(v - 1.5f) < 1e-4f)
            ++high;
        else if (std::abs(v + 0.5f) < 1e-4f)
            ++low;
        // Every sample, settling points included, must stay within 0.1 V of the two pulse levels.
        QVERIFY2(v > -0.6f && v < 1.6f, qPrintable(QString::number(v)));
    }
    // At least 90 % of frames must sit exactly on one level; the rest are the settling points
    // after each step.
    QVERIFY2(high + low > rec.frames() * 0.9,
             qPrintable(QStringLiteral("%1 %2").arg(high).arg(low)));
    // A duty of 2 means half the period high, so the two counts may differ by less than 5 % of all
    // frames.
    QVERIFY(std::abs(high - low) < rec.frames() / 20);
}

// Channel 0 is an RMS sine, channels 1 and 2 are the SIN and COS outputs of arithmetic generator
// 1, and channel 3 is a 123.456 mV constant on range 1.
void tst_SignalSetup::rmsQuadratureAndRange()
{
    setMode(1);
    setRow(window(), 0, Row{"Sinus", 1000, 0, 1000, 0, 2, true});
    setRow(window(), 1, Row{"Ариф.1_SIN", 1000, 0, 1000});
    setRow(window(), 2, Row{"Ариф.1_COS", 1000, 0, 1000});
    setRow(window(), 3, Row{"Constant", 0, 123.456, 1000, 0, 2, false, 1});
    press();
    QVERIFY(m_rig->boxes().boxes().isEmpty());
    QVERIFY(led());
    QTest::qWait(300);
    WavRecording rec;
    QVERIFY2(m_rig->finishRun(rec), qPrintable(rec.errorString()));

    // An RMS amplitude of 1000 mV peaks at 1000 × √2 mV, 1.41421 V.
    QVERIFY2(std::abs(maxOf(rec, 0) - 1.41421f) < 2e-4f,
             qPrintable(QString::number(maxOf(rec, 0))));
    // Quadrature: the products average out, and the COS output leads by a quarter period.
    double cross = 0, power = 0;
    for (qint64 i = 0; i < rec.frames(); ++i) {
        cross += double(rec.sample(i, 1)) * rec.sample(i, 2);
        power += double(rec.sample(i, 1)) * rec.sample(i, 1);
    }
    QVERIFY(power > 0);
    // Over whole periods sin·cos averages to zero while sin² does not, so the ratio stays near 0
    // only if the outputs are in quadrature.
    QVERIFY2(std::abs(cross / power) < 0.01, qPrintable(QString::number(cross / power)));
    // Past the output's settling at the start of the run.
    const qint64 settled = 64;
    bool checked = false;
    for (qint64 i = settled; i < rec.frames() && !checked; ++i) {
        // At an upward zero crossing of the SIN output, the COS output must be at its peak of 1 V,
        // a quarter period ahead.
        if (rec.sample(i - 1, 1) < 0 && rec.sample(i, 1) >= 0) {
            QVERIFY2(rec.sample(i, 2) > 0.99f, qPrintable(QString::number(rec.sample(i, 2))));
            checked = true;
        }
    }
    QVERIFY(checked);
    // 1:10 spans ±1 V; one code step of the 20-bit value is 2 V / 2^20.
    const double step = 2.0 / (1 << 20);
    // Every 97th sample after settling must equal 0.123456 V, that is 123.456 mV, within one step.
    for (qint64 i = settled; i < rec.frames(); i += 97)
        QVERIFY2(std::abs(rec.sample(i, 3) - 0.123456) <= step,
                 qPrintable(QString::number(rec.sample(i, 3), 'g', 9)));
}

void tst_SignalSetup::streamChannelLimit_data()
{
    QTest::addColumn<int>("rateIndex");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("digital");
    QTest::addColumn<bool>("accepted");
    // Rate index 0 is 192 kHz and index 1 is 96 kHz: 192 kHz takes two channels but not three, nor
    // two plus the digital outputs; 96 kHz takes five.
    QTest::newRow("192 kHz, two channels") << 0 << 2 << false << true;
    QTest::newRow("192 kHz, three channels") << 0 << 3 << false << false;
    QTest::newRow("192 kHz, two channels and the digital outputs") << 0 << 2 << true << false;
    QTest::newRow("96 kHz, five channels") << 1 << 5 << false << true;
}

void tst_SignalSetup::streamChannelLimit()
{
    QFETCH(int, rateIndex);
    QFETCH(int, channels);
    QFETCH(bool, digital);
    QFETCH(bool, accepted);
    setMode(0);
    child<QComboBox>("dacFreqStd")->setCurrentIndex(rateIndex);
    for (int ch = 0; ch < channels; ++ch)
        setRow(window(), ch, Row{"Sinus", 500, 0, 100.0 * (ch + 1)});
    // A hardware generator channel does not count.
    setRow(window(), 7, Row{"Ариф.4_SIN", 500, 0, 1000});
    child<QGroupBox>("digSigGroup")->setChecked(digital);
    press();
    if (accepted) {
        QVERIFY(m_rig->boxes().boxes().isEmpty());
        QVERIFY(led());
        QVERIFY(m_rig->rig().statusValue(1, "state").startsWith("running"));
        return;
    }
    // A refused setup shows exactly one box with this title and text, and the server neither runs
    // nor records anything.
    QCOMPARE(m_rig->boxes().boxes().size(), 1);
    QCOMPARE(m_rig->boxes().boxes().at(0).title, QStringLiteral("Ошибка установки сигнала"));
    QCOMPARE(m_rig->boxes().boxes().at(0).text,
             QStringLiteral("Не удалось установить сигнал: Превышено максимальное количество "
                            "каналов в потоковом режиме!"));
    QVERIFY(!led());
    QVERIFY(!m_rig->rig().statusValue(1, "state").startsWith("running"));
    QVERIFY(m_rig->rig().lastRecording(1).isEmpty());
}

// Five channels in stream mode at 96 kHz with echo on, played for three seconds, with no underflow
// seen by the window or by the server.
void tst_SignalSetup::streamWithEchoPlaysWithoutUnderflow()
{
    setMode(0);
    child<QComboBox>("dacFreqStd")->setCurrentIndex(1);
    child<QCheckBox>("echoEn")->setChecked(true);
    for (int ch = 0; ch < 5; ++ch)
        setRow(window(), ch, Row{"Sinus", 1000, 0, 500.0 * (ch + 1)});
    const QSharedPointer<Kvaro::VKM58> dev = window().curDev();
    // The spy exists before the press so that underflows during start-up are counted too.
    QSignalSpy underflows(dev->outSyncStatusTracker(),
                          &Kvaro::DevOutSyncStatusTracker::underflowOccured);
    press();
    QVERIFY(m_rig->boxes().boxes().isEmpty());
    QVERIFY(led());
    QTest::qWait(3000);
    QVERIFY(led());
    QCOMPARE(underflows.count(), 0);
    QCOMPARE(m_rig->rig().statusValue(1, "underflows"), QStringLiteral("0"));
    QVERIFY(m_rig->rig().statusValue(1, "state").startsWith("running"));
}

void tst_SignalSetup::refusedSetups_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("told"); // what the box says after "Не удалось установить сигнал: "
    QTest::newRow("pulse delay beyond the pause")
        << "pulse" << QString::fromUtf8("Канал 2: фаза 300° не помещается в паузу импульса");
    QTest::newRow("one generator, two frequencies")
        << "generator" << QString::fromUtf8("Канал 3: арифметический генератор 2 уже задан");
    QTest::newRow("1 kHz pulse of duty 1000: 1 µs, shorter than a point")
        << "short pulse" << QString::fromUtf8("Канал 2: импульс длится 1,0000 мкс");
    QTest::newRow("1 µs digital pulse in 100 µs")
        << "digital" << QString::fromUtf8("Цифровые выходы: импульс длится 1,0000 мкс");
    QTest::newRow("no channel enabled") << "none" << QString::fromUtf8("Ни один канал не включён");
}

// A set-up the module cannot play as the panel shows it is refused before anything is written,
// in words that name the channel: the module stops and nothing else plays.
void tst_SignalSetup::refusedSetups()
{
    QFETCH(QString, refusal);
    QFETCH(QString, told);
    // A valid sine is set and playing first, so each case also shows that a refused press stops a
    // running generator.
    setMode(1);
    setRow(window(), 0, Row{"Sinus", 1000, 0, 1000});
    press();
    QVERIFY(led());
    QVERIFY(window().curDev()->outSyncGenRunning());

    if (refusal == QLatin1String("pulse")) {
        // A pulse with a phase of 300° at a duty of 4.
        setRow(window(), 1, Row{"Pulse", 1000, 0, 1000, 300, 4});
    } else if (refusal == QLatin1String("generator")) {
        setRow(window(), 1, Row{"Ариф.2_SIN", 1000, 0, 1000});
        setRow(window(), 2, Row{"Ариф.2_COS", 1000, 0, 1000});
        // A state the panel itself prevents: one generator's rows at different frequencies.
        const QSignalBlocker block(window().channelRows().at(2).freq);
        window().channelRows().at(2).freq->setValue(1001);
    } else if (refusal == QLatin1String("short pulse")) {
        // At 1 kHz the period is 1000 µs, and a duty of 1000 leaves a 1 µs pulse.
        setRow(window(), 1, Row{"Pulse", 1000, 0, 1000, 0, 1000});
    } else if (refusal == QLatin1String("digital")) {
        child<QGroupBox>("digSigGroup")->setChecked(true);
        child<QDoubleSpinBox>("digPeriod")->setValue(100);
        child<QDoubleSpinBox>("digPulseTime")->setValue(1);
    } else {
        // Unchecking the all-channels row and the digital group leaves nothing enabled.
        window().allChannelsRow().en->setCheckState(Qt::Unchecked);
        child<QGroupBox>("digSigGroup")->setChecked(false);
    }
    press();
    // Exactly one critical box whose text starts with the shared prefix and the case's own words;
    // the LED goes off, and the generator and the server stop.
    QCOMPARE(m_rig->boxes().boxes().size(), 1);
    QCOMPARE(m_rig->boxes().boxes().at(0).icon, QMessageBox::Critical);
    const QString text = m_rig->boxes().boxes().at(0).text;
    QVERIFY2(text.startsWith(QStringLiteral("Не удалось установить сигнал: ") + told),
             qPrintable(text));
    QVERIFY(!led());
    QVERIFY(!window().curDev()->outSyncGenRunning());
    QVERIFY(!m_rig->rig().statusValue(1, "state").startsWith("running"));
}

// The channels' frequency limit follows the rate as soon as it is chosen: a 30000 Hz sine
// becomes 24000 Hz when 48 kHz is chosen, and that is what plays, not an alias.
void tst_SignalSetup::frequencyLimitFollowsRate()
{
    setMode(1);
    QComboBox *rate = child<QComboBox>("dacFreqStd");
    rate->setCurrentIndex(1); // 96 kHz
    // A 30000 Hz sine entered while 96 kHz is chosen, which is within the 48000 Hz maximum at that
    // rate.
    setRow(window(), 0, Row{"Sinus", 1000, 0, 30000, 90});
    QDoubleSpinBox *freq = window().channelRows().at(0).freq;
    QCOMPARE(freq->value(), 30000.);
    // At 48 kHz the limit is half the rate, so the box shows 24000 Hz at once.
    rate->setCurrentIndex(2); // 48 kHz
    QCOMPARE(freq->value(), 24000.);
    QCOMPARE(freq->maximum(), 24000.);
    press();
    QVERIFY(m_rig->boxes().boxes().isEmpty());
    QVERIFY(led());
    const double shown = freq->value();
    QTest::qWait(300);
    WavRecording rec;
    QVERIFY2(m_rig->finishRun(rec), qPrintable(rec.errorString()));
    // The recording runs at the chosen 48 kHz, and the measured frequency must match the clamped
    // 24000 Hz, not a folded alias.
    QCOMPARE(rec.rateHz(), 48000u);
    QVERIFY2(std::abs(measuredFreq(rec, 0) - shown) < shown * 0.002,
             qPrintable(QStringLiteral("%1 %2").arg(measuredFreq(rec, 0)).arg(shown)));
    // The rate back up shows the frequency as entered again: the limit never replaced it.
    rate->setCurrentIndex(0);
    // Index 0, 192 kHz, raises the maximum to 96000 and brings back the 30000 Hz that was entered.
    QCOMPARE(freq->maximum(), 96000.);
    QCOMPARE(freq->value(), 30000.);
}

void tst_SignalSetup::slaveStartWaitsForEdge()
{
    setMode(0);
    // Index 2 of the start-mode box makes the module wait for a start edge, with index 0 chosen as
    // the edge's source.
    child<QComboBox>("syncStartMode")->setCurrentIndex(2);
    child<QComboBox>("slaveSyncSrc")->setCurrentIndex(0);
    setRow(window(), 0, Row{"Sinus", 1000, 0, 1000});
    bool cancelShown = false;
    QString waitText;
    // The edge comes once the module waits for it, a while later.
    bool running = true;
    // 200 ms after the wait begins, the handler records the wait dialog's text and cancel button,
    // checks that the server is not yet running, then sends the edge. The checks after press()
    // read these values, so the timer has to fire while the press is still waiting.
    connect(&window().generationController(), &GenerationController::waitingForStart, this, [&] {
        QTimer::singleShot(200, this, [&] {
            if (auto *wait = m_rig->window().findChild<WaitDialog *>()) {
                cancelShown = wait->findChild<QPushButton *>("cancelBtn")->isVisible();
                waitText = wait->findChild<QLabel *>("label")->text();
            }
            running = m_rig->rig().statusValue(1, "state").startsWith("running");
            m_rig->rig().ctl({"di", Vkm58Rig::crateSerial(), "1", "2", "rise"});
        });
    });
    press();
    QVERIFY(!running);
    QCOMPARE(waitText, QStringLiteral("Ожидание сигнала синхронного старта"));
    QVERIFY(cancelShown);
    QVERIFY(m_rig->boxes().boxes().isEmpty());
    QVERIFY(led());
    QVERIFY(window().curDev()->outSyncGenRunning());
    QVERIFY(m_rig->rig().statusValue(1, "state").startsWith("running"));
}

void tst_SignalSetup::slaveStartCancelled()
{
    setMode(0);
    child<QComboBox>("syncStartMode")->setCurrentIndex(2);
    setRow(window(), 0, Row{"Sinus", 1000, 0, 1000});
    QElapsedTimer sinceCancel;
    // A QVERIFY failure here only leaves the lambda; sinceCancel then stays invalid, and the check
    // after the press fails the test.
    QTimer::singleShot(400, this, [&] {
        auto *wait = m_rig->window().findChild<WaitDialog *>();
        QVERIFY(wait);
        sinceCancel.start();
        wait->findChild<QPushButton *>("cancelBtn")->click();
    });
    press();
    QVERIFY(sinceCancel.isValid());
    // The wait polls every 50 ms; the stop that follows is quick.
    QVERIFY2(sinceCancel.elapsed() < 1000, qPrintable(QString::number(sinceCancel.elapsed())));
    // A cancel is no error, so no message box appears, and the LED stays off with nothing running.
    QVERIFY(m_rig->boxes().boxes().isEmpty());
    QVERIFY(!led());
    QVERIFY(!window().curDev()->outSyncGenRunning());
    QVERIFY(!m_rig->rig().statusValue(1, "state").startsWith("running"));
}

// The server goes away while the module waits for its start: the wait ends, a message box says
// why and the LED stays off.
void tst_SignalSetup::slaveWaitFails()
{
    setMode(0);
    child<QComboBox>("syncStartMode")->setCurrentIndex(2);
    setRow(window(), 0, Row{"Sinus", 1000, 0, 1000});
    bool waited = false;
    // Kills the server 200 ms into the wait, after recording whether the wait dialog was open.
    connect(&window().generationController(), &GenerationController::waitingForStart, this, [&] {
        QTimer::singleShot(200, this, [&] {
            waited = window().findChild<WaitDialog *>() != nullptr;
            m_rig->rig().vkmd().kill();
        });
    });
    QElapsedTimer sincePress;
    sincePress.start();
    press();
    QVERIFY(waited);
    // The press must return within 10 s, with the dialog closed and one critical box shown.
    QVERIFY2(sincePress.elapsed() < 10000, qPrintable(QString::number(sincePress.elapsed())));
    QVERIFY(!window().findChild<WaitDialog *>());
    QCOMPARE(m_rig->boxes().boxes().size(), 1);
    QCOMPARE(m_rig->boxes().boxes().at(0).icon, QMessageBox::Critical);
    QVERIFY2(m_rig->boxes().boxes().at(0).text.startsWith(
                 QStringLiteral("Не удалось установить сигнал: ")),
             qPrintable(m_rig->boxes().boxes().at(0).text));
    QVERIFY(!led());
}

void tst_SignalSetup::digitalOutputs_data()
{
    QTest::addColumn<bool>("single");
    QTest::newRow("pulse train, cycle") << false;
    QTest::newRow("single pulse, stream") << true;
}

void tst_SignalSetup::digitalOutputs()
{
    QFETCH(bool, single);
    // The single pulse runs in stream mode and the pulse train in cycle mode, each alongside a 100
    // mV constant on channel 0.
    setMode(single ? 0 : 1);
    setRow(window(), 0, Row{"Constant", 0, 100});
    child<QGroupBox>("digSigGroup")->setChecked(true);
    child<QCheckBox>("digSinglePulseCheck")->setChecked(single);
    child<QDoubleSpinBox>("digPeriod")->setValue(100);
    child<QDoubleSpinBox>("digPulseTime")->setValue(30);
    child<QDoubleSpinBox>("digDelay")->setValue(20);
    press();
    QVERIFY(m_rig->boxes().boxes().isEmpty());
    QVERIFY(led());
    // The values are read back after the press, since the panel then shows the times the module
    // plays.
    const double period = child<QDoubleSpinBox>("digPeriod")->value();
    const double pulse = child<QDoubleSpinBox>("digPulseTime")->value();
    const double delay = child<QDoubleSpinBox>("digDelay")->value();
    // The times the module really plays are whole points of 1 / 192000 s.
    const double pointUs = 1e6 / 192000;
    for (double t : {period, pulse, delay})
        QVERIFY2(std::abs(t / pointUs - std::round(t / pointUs)) < 0.01,
                 qPrintable(QString::number(t)));
    QVERIFY(std::abs(period - 100) < pointUs);

    QTest::qWait(300);
    WavRecording rec;
    QVERIFY2(m_rig->finishRun(rec), qPrintable(rec.errorString()));
    // The digital outputs are the recording's last channel; bit 0 of each sample, taken as an
    // unsigned integer, is the output checked.
    const int dig = rec.channels() - 1;
    const auto bit = [&](qint64 i) {
        return (quint32(rec.sample(i, dig)) & 1u) != 0;
    };
    int rises = 0;
    qint64 firstRise = -1, firstFall = -1;
    for (qint64 i = 1; i < rec.frames(); ++i) {
        if (!bit(i - 1) && bit(i)) {
            ++rises;
            if (firstRise < 0)
                firstRise = i;
        }
        // Only the fall that ends the first pulse is kept, so the width below is that pulse's
        // width.
        if (bit(i - 1) && !bit(i) && firstRise >= 0 && firstFall < 0)
            firstFall = i;
    }
    if (single) {
        QCOMPARE(rises, 1);
    } else {
        // Over a recording of more than a few hundred milliseconds, a 100 µs period gives well
        // over 100 pulses.
        QVERIFY(rises > 100);
    }
    QVERIFY(firstFall > firstRise);
    // The pulse is as many frames wide as it has whole points; 6 points, 31.25 µs, must be 6
    // frames.
    QCOMPARE(double(firstFall - firstRise), std::round(pulse / pointUs));
}

void tst_SignalSetup::serverDiesDuringStream()
{
    // The spy exists before the run starts, so the error logged on losing the server is caught.
    QSignalSpy log(&Kvaro::Log::instance(), &Kvaro::Log::message);
    setMode(0);
    // Stream mode at index 2, 48 kHz.
    child<QComboBox>("dacFreqStd")->setCurrentIndex(2);
    setRow(window(), 0, Row{"Sinus", 1000, 0, 1000});
    press();
    QVERIFY(led());
    m_rig->rig().vkmd().kill();
    // The window notices the lost server by itself and the LED goes out within 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(!led(), 10000);
    // One error line says why, with the crate API's error attached.
    const QString reason = RunWatch::lossText(Kvaro::VKM58Supervisor::Loss::ConnectionLost);
    int logged = 0;
    for (const QList<QVariant> &args : qAsConst(log)) {
        const auto msg = args.at(0).value<QSharedPointer<Kvaro::LogMessage>>();
        // Only error-level lines that carry a failed API status and the connection-lost reason
        // count, and exactly one such line is expected.
        if (msg->level().number() == Kvaro::LogLevel::Error && !msg->err().isSuccess()
            && msg->text().contains(reason))
            ++logged;
    }
    QCOMPARE(logged, 1);
    QVERIFY(!window().curDev()->outSyncGenRunning());
    // Still usable: "Сброс" looks for the module again, and the status line names the server
    // that does not answer.
    child<QPushButton>("resetButton")->click();
    // After the reset no module is found, and the status line names the local server's port as not
    // answering.
    QVERIFY(!window().curDev());
    const QString line = child<RunStatusLine>("runStatusLine")->text();
    QVERIFY2(line.contains(QStringLiteral("127.0.0.1:%1").arg(m_rig->rig().vkmd().port()))
                 && line.contains(QStringLiteral("не отвечают")),
             qPrintable(line));
}

QTEST_MAIN(tst_SignalSetup)
#include "tst_signalsetup.moc"
