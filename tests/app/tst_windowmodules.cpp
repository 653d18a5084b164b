// The panel follows the open module on a real vkmd: every modification the simulator offers gets
// its own ranges, rows and digital outputs, and plays what the panel says; the user's entries
// survive a switch to a module with narrower limits and back, and are what is saved.

#include "WindowRig.h"

#include "app/PreviewDock.h"
#include "tests/support/WavRecording.h"

#include "kvaro/log/Log.h"
#include "kvaro/log/LogMessage.h"
#include "kvaro/signals/SignalConfig.h"
#include "kvaro/vkm58/VKM58.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Slots 1 to 4 of the crate.
const QStringList slotKeys{QStringLiteral("modification = 1\nchannels = 8"),
                           QStringLiteral("modification = 2\nchannels = 8"),
                           QStringLiteral("modification = 1\nchannels = 4"),
                           QStringLiteral("modification = 3")};

QStringList items(const QComboBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

void setConstant(const MainWindow::ChUi &row, double offsMv)
{
    row.en->setChecked(true);
    row.sigType->setCurrentIndex(row.sigType->findText(QStringLiteral("Constant")));
    row.offs->setValue(offsMv);
}

} // namespace

class tst_WindowModules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void panelFollowsModule_data();
    void panelFollowsModule();
    void entriesSurviveModuleSwitch();
    void previewAndSetupFromOnePlan();

private:
    MainWindow &window() { return m_rig->window(); }

    QTemporaryDir m_settingsDir;
    std::unique_ptr<WindowRig> m_rig;
};

void tst_WindowModules::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    WindowRig::prepareProgram(m_settingsDir.path());
}

void tst_WindowModules::init()
{
    WindowRig::removeSettingsFile(m_settingsDir.path());
    m_rig = std::make_unique<WindowRig>();
    QVERIFY2(m_rig->start(slotKeys), qPrintable(m_rig->errorString()));
}

void tst_WindowModules::cleanup()
{
    m_rig.reset();
}

void tst_WindowModules::panelFollowsModule_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("modification");
    QTest::addColumn<QStringList>("ranges");
    QTest::addColumn<int>("dacChannels");
    QTest::addColumn<double>("levelMv"); // played on the last channel
    QTest::addColumn<double>("spanV");   // of the range, for the code step
    QTest::newRow("slot 1: modification 1, 8 channels")
        << 1 << "VKM58-1-8" << QStringList{"1:1", "1:10"} << 8 << -4321.5 << 20.;
    QTest::newRow("slot 2: modification 2, one range -2..20 V")
        << 2 << "VKM58-2-8" << QStringList{"1:1"} << 8 << 15432.1 << 22.;
    QTest::newRow("slot 3: modification 1, 4 channels")
        << 3 << "VKM58-1-4" << QStringList{"1:1", "1:10"} << 4 << 1234.5 << 20.;
    QTest::newRow("slot 4: modification 3, no DAC channels")
        << 4 << "VKM58-3" << QStringList() << 0 << 0. << 0.;
}

void tst_WindowModules::panelFollowsModule()
{
    QFETCH(int, slot);
    QFETCH(QString, modification);
    QFETCH(QStringList, ranges);
    QFETCH(int, dacChannels);
    QFETCH(double, levelMv);
    QFETCH(double, spanV);

    if (slot != 1)
        QVERIFY(m_rig->selectSlot(slot));
    QCOMPARE(m_rig->child<QLineEdit>("vkm58_modification")->text(), modification);
    const QList<MainWindow::ChUi> &rows = window().channelRows();
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(items(rows.at(i).range), ranges);
        QCOMPARE(rows.at(i).en->isEnabled(), i < dacChannels);
    }
    QCOMPARE(items(window().allChannelsRow().range), ranges);

    // Cycle mode, so that the recording starts with the level.
    m_rig->child<QComboBox>("dacModeBox")->setCurrentIndex(1);
    if (dacChannels > 0) {
        setConstant(rows.at(dacChannels - 1), levelMv);
    } else {
        m_rig->child<QGroupBox>("digSigGroup")->setChecked(true);
        m_rig->child<QDoubleSpinBox>("digPeriod")->setValue(100);
        m_rig->child<QDoubleSpinBox>("digPulseTime")->setValue(50);
    }
    m_rig->press();
    QVERIFY2(m_rig->boxes().boxes().isEmpty(), qPrintable(m_rig->boxes().boxes().value(0).text));
    QVERIFY(m_rig->led());
    QTest::qWait(100);
    WavRecording rec;
    QVERIFY2(m_rig->finishRun(rec, slot), qPrintable(rec.errorString()));
    QCOMPARE(rec.channels(), dacChannels + 1);
    QVERIFY(rec.frames() > 1000);
    if (dacChannels > 0) {
        // One code step of the 20-bit value over the range.
        const double step = spanV / (1 << 20);
        for (qint64 i = 64; i < rec.frames(); i += 101)
            QVERIFY2(std::abs(rec.sample(i, dacChannels - 1) - levelMv / 1000) <= step,
                     qPrintable(QString::number(rec.sample(i, dacChannels - 1), 'g', 9)));
    } else {
        // 100 µs period at 192 kHz: the lines go up and down.
        float lo = rec.sample(0, 0), hi = lo;
        for (qint64 i = 0; i < rec.frames(); ++i) {
            lo = std::min(lo, rec.sample(i, 0));
            hi = std::max(hi, rec.sample(i, 0));
        }
        QVERIFY2(hi > lo, qPrintable(QString::number(hi)));
    }
}

// -5000 mV on slot 1 is -2000 mV on slot 2 (-2..20 V) and -5000 mV again back on slot 1; a
// 1:10 range the second module does not have plays its one range and comes back.
void tst_WindowModules::entriesSurviveModuleSwitch()
{
    const QList<MainWindow::ChUi> &rows = window().channelRows();
    setConstant(rows.at(0), -5000);
    rows.at(1).en->setChecked(true);
    rows.at(1).sigType->setCurrentIndex(rows.at(1).sigType->findText(QStringLiteral("Sinus")));
    rows.at(1).range->setCurrentIndex(1);
    rows.at(1).amp->setValue(800);
    rows.at(1).freq->setValue(1000);

    QVERIFY(m_rig->selectSlot(2));
    QCOMPARE(rows.at(0).offs->value(), -2000.);
    QCOMPARE(rows.at(1).range->currentText(), QStringLiteral("1:1"));
    QCOMPARE(rows.at(1).amp->value(), 800.);

    // The set-up plays the limited values and says once which they are.
    QSignalSpy log(&Kvaro::Log::instance(), &Kvaro::Log::message);
    m_rig->child<QComboBox>("dacModeBox")->setCurrentIndex(1);
    m_rig->press();
    QVERIFY(m_rig->boxes().boxes().isEmpty());
    QVERIFY(m_rig->led());
    QStringList limited;
    for (const QList<QVariant> &args : qAsConst(log)) {
        const QString text = args.at(0).value<QSharedPointer<Kvaro::LogMessage>>()->text();
        if (text.contains(QStringLiteral("ограничены")))
            limited << text;
    }
    QCOMPARE(limited.size(), 1);
    QVERIFY2(limited.at(0).contains(
                 QString::fromUtf8("Канал 1: смещение -5\u00a0000,000 мВ → -2\u00a0000,000 мВ")),
             qPrintable(limited.at(0)));
    QVERIFY2(limited.at(0).contains(QStringLiteral("Канал 2: выхода № 2 у модуля нет")),
             qPrintable(limited.at(0)));

    QVERIFY(m_rig->selectSlot(1));
    QCOMPARE(rows.at(0).offs->value(), -5000.);
    QCOMPARE(rows.at(1).range->currentText(), QStringLiteral("1:10"));
    QCOMPARE(rows.at(1).amp->value(), 800.);

    // Closing on the narrower module saves the entries.
    QVERIFY(m_rig->selectSlot(2));
    window().close();
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("Signal/Channels/1/Offs")).toDouble(), -5.);
    QCOMPARE(settings.value(QStringLiteral("Signal/Channels/2/Range")).toInt(), 1);
    QCOMPARE(settings.value(QStringLiteral("Signal/Channels/2/Amp")).toDouble(), 0.8);
}

// A row changed in the panel shows in the preview and is what the set-up hands to the module.
void tst_WindowModules::previewAndSetupFromOnePlan()
{
    auto *preview = window().findChild<PreviewDock *>(QStringLiteral("previewDock"));
    QVERIFY(preview);
    preview->setSettleMs(0);
    const MainWindow::ChUi &row = window().channelRows().at(2);
    row.en->setChecked(true);
    row.sigType->setCurrentIndex(row.sigType->findText(QStringLiteral("Pulse")));
    row.amp->setValue(1000);
    QSignalSpy drawn(preview, &PreviewDock::previewUpdated);
    row.freq->setValue(1234.5);
    QVERIFY(drawn.wait(5000));
    while (drawn.wait(300)) {
    }
    QCOMPARE(preview->result().dac.size(), 1);
    QCOMPARE(preview->result().dac.at(0).channel, 2);
    QCOMPARE(preview->result().dac.at(0).requestedHz, 1234.5);

    m_rig->child<QComboBox>("dacModeBox")->setCurrentIndex(1);
    m_rig->press();
    QVERIFY(m_rig->led());
    const QSharedPointer<Kvaro::SignalConfig> played
        = window().curDev()->outSyncDacGenSignalMutable(2);
    QVERIFY(played);
    QCOMPARE(played->signalFreq(), 1234.5);
    // The preview's real frequency is the one the module plays.
    QCOMPARE(preview->result().dac.at(0).realHz, played->realSignalFreq());
}

QTEST_MAIN(tst_WindowModules)
#include "tst_windowmodules.moc"
