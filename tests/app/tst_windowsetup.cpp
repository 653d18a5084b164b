// Set-up details of the window on a real vkmd: what goes back into the panel after a start, the
// start mode each output mode uses, the ranges of "Все каналы", the monitor on module close and
// the settings written when the window closes.

#include "WindowRig.h"

#include "app/monitor/InputMonitor.h"
#include "kvaro/log/Log.h"
#include "kvaro/log/LogMessage.h"
#include "kvaro/out/DevOutSync.h"
#include "kvaro/vkm58/VKM58.h"
#include "kvaro/vkm58/VKM58Config.h"
#include "kvaro/vkm58/VKM58OutConfig.h"
#include "kvaro/vkm58/VKM58SyncConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using StartMode = Kvaro::VKM58SyncConfig::SyncStartMode;
Q_DECLARE_METATYPE(StartMode)

class tst_WindowSetup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void manualRateWrittenBack();
    void startModeOfOutputMode_data();
    void startModeOfOutputMode();
    void generatorFrequencyWrittenBack();
    void allChannelsRangeToEveryRow();
    void monitorStopsOnModuleClose();
    void closingWritesSettings();

private:
    MainWindow &window() { return m_rig->window(); }
    void setRow(int ch, const QString &type, double freqHz);

    QTemporaryDir m_settingsDir;
    std::unique_ptr<WindowRig> m_rig;
};

void tst_WindowSetup::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    WindowRig::prepareProgram(m_settingsDir.path());
}

void tst_WindowSetup::init()
{
    WindowRig::removeSettingsFile(m_settingsDir.path());
    m_rig = std::make_unique<WindowRig>();
    QVERIFY2(m_rig->start(), qPrintable(m_rig->errorString()));
}

void tst_WindowSetup::cleanup()
{
    m_rig.reset();
}

void tst_WindowSetup::setRow(int ch, const QString &type, double freqHz)
{
    const MainWindow::ChUi &r = window().channelRows().at(ch);
    r.en->setChecked(true);
    r.sigType->setCurrentIndex(r.sigType->findText(type));
    r.amp->setValue(1000);
    r.freq->setValue(freqHz);
}

// A manual rate the module makes by dividing its clock: the box shows the rate it makes.
void tst_WindowSetup::manualRateWrittenBack()
{
    setRow(0, QStringLiteral("Sinus"), 1000);
    m_rig->child<QCheckBox>("dacFreqManualEn")->setChecked(true);
    m_rig->child<QDoubleSpinBox>("dacFreqManual")->setValue(100000);
    m_rig->press();
    QVERIFY(m_rig->led());
    const double real = window().curDev()->devspecConfig()->out().outSyncGenFreq();
    QVERIFY(real != 100000);
    QVERIFY(std::abs(real - 100000) < 500);
    QCOMPARE(m_rig->child<QDoubleSpinBox>("dacFreqManual")->value(), std::round(real * 100) / 100);
}

void tst_WindowSetup::startModeOfOutputMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("startItem");
    QTest::addColumn<StartMode>("applied");
    QTest::newRow("stream, master") << 0 << 1 << StartMode::Master;
    QTest::newRow("cycle, master asked: internal") << 1 << 1 << StartMode::Int;
    QTest::newRow("cycle, slave asked: internal, no wait") << 1 << 2 << StartMode::Int;
}

void tst_WindowSetup::startModeOfOutputMode()
{
    QFETCH(int, mode);
    QFETCH(int, startItem);
    QFETCH(StartMode, applied);
    setRow(0, QStringLiteral("Sinus"), 1000);
    m_rig->child<QComboBox>("syncStartMode")->setCurrentIndex(startItem);
    m_rig->child<QComboBox>("dacModeBox")->setCurrentIndex(mode);
    m_rig->press();
    QVERIFY(m_rig->boxes().boxes().isEmpty());
    QVERIFY(m_rig->led());
    QCOMPARE(window().curDev()->devspecConfig()->sync().syncStartMode(), applied);
    QVERIFY(window().curDev()->outSyncGenRunning());
}

// A hardware generator plays the frequency its phase step makes; the row shows it.
void tst_WindowSetup::generatorFrequencyWrittenBack()
{
    setRow(3, QStringLiteral("Ариф.2_SIN"), 1234.5678);
    m_rig->child<QComboBox>("dacModeBox")->setCurrentIndex(1);
    m_rig->press();
    QVERIFY(m_rig->led());
    const double real = Kvaro::VKM58::hardGenRealFreq(1234.5678, 192000);
    QCOMPARE(window().channelRows().at(3).freq->value(), std::round(real * 100) / 100);
}

void tst_WindowSetup::allChannelsRangeToEveryRow()
{
    const MainWindow::ChUi &all = window().allChannelsRow();
    all.range->setCurrentIndex(1);
    for (int ch = 0; ch < 8; ++ch) {
        QCOMPARE(window().channelRows().at(ch).range->currentIndex(), 1);
        QCOMPARE(window().moduleConfig().out().outDacChRangeNum(ch), 1);
    }
    all.range->setCurrentIndex(0);
    for (int ch = 0; ch < 8; ++ch)
        QCOMPARE(window().moduleConfig().out().outDacChRangeNum(ch), 0);
}

void tst_WindowSetup::monitorStopsOnModuleClose()
{
    setRow(0, QStringLiteral("Constant"), 0);
    m_rig->child<QComboBox>("dacModeBox")->setCurrentIndex(1);
    m_rig->child<QGroupBox>("inputSigGroup")->setChecked(true);
    m_rig->press();
    QVERIFY(m_rig->led());
    QVERIFY(window().inputMonitor().isActive());
    window().closeCurModule();
    QVERIFY(!window().inputMonitor().isActive());
    QVERIFY(!m_rig->led());
}

// Closing a running window writes the panel and the device settings, then closes the module.
// Closing writes the panel ("Signal") and the device settings ("DeviceConfig") to the file before
// the module closes, so that a close that takes long or fails loses nothing.
void tst_WindowSetup::closingWritesSettings()
{
    setRow(1, QStringLiteral("Sinus"), 777);
    m_rig->press();
    QVERIFY(m_rig->led());
    const QSharedPointer<Kvaro::VKM58> dev = window().curDev();
    QByteArray fileAtClose;
    bool closedSeen = false;
    const QString path = QSettings().fileName();
    const QMetaObject::Connection watch
        = connect(&Kvaro::Log::instance(), &Kvaro::Log::message, this,
                  [&](const QSharedPointer<Kvaro::LogMessage> &msg) {
                      // The module's own record of its close, in the language the window chose.
                      const QString closed = QCoreApplication::translate(
                          "Kvaro::Device", "Device closed successfully");
                      if (closedSeen || !msg->text().contains(closed))
                          return;
                      closedSeen = true;
                      QFile file(path);
                      if (file.open(QIODevice::ReadOnly))
                          fileAtClose = file.readAll();
                  });
    window().close();
    disconnect(watch);
    QVERIFY(!dev->isOpened());
    QVERIFY(closedSeen);
    QVERIFY2(fileAtClose.contains("[Signal]") && fileAtClose.contains("[DeviceConfig]"),
             fileAtClose.constData());
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("Signal/Channels/2/Freq")).toDouble(),
             window().channelRows().at(1).freq->value());
    QVERIFY(settings.contains(QStringLiteral("DeviceConfig/Afc/IsManual")));
    QVERIFY(settings.contains(QStringLiteral("DeviceConfig/InOut/ReadWords")));
}

QTEST_MAIN(tst_WindowSetup)
#include "tst_windowsetup.moc"
