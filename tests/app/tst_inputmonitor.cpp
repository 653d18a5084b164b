// The input monitor against a real vkmd: after a set-up it shows exactly readWords words of the
// module's input stream in the documented format, the levels set on DI1/DI2, the echo of what is
// played, never a previous run's words; the monitor and the echo control exclude each other.

#include "WindowRig.h"

#include "app/MainWindow.h"
#include "tests/vkm58/Vkm58Rig.h"

#include "kvaro/vkm58/VKM58.h"
#include "kvaro/vkm58/VKM58Config.h"
#include "kvaro/vkm58/VKM58InConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class tst_InputMonitor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void defaultShowsTenWords();
    void echoShowsPlayedValues();
    void digitalInputs_data();
    void digitalInputs();
    void exclusiveWithEchoControl();
    void secondSetupShowsNoStaleWords();

private:
    void openWindow(int inMode, int readWords = 10, int divider = 1);
    void setConstant(double offsMv);
    QStringList shownWords() const;
    bool waitForWords(int count);

    QTemporaryDir m_settingsDir;
    std::unique_ptr<WindowRig> m_rig;
};

void tst_InputMonitor::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    WindowRig::prepareProgram(m_settingsDir.path());
}

void tst_InputMonitor::init()
{
    WindowRig::removeSettingsFile(m_settingsDir.path());
    m_rig = std::make_unique<WindowRig>();
    QVERIFY2(m_rig->startServer(), qPrintable(m_rig->errorString()));
}

void tst_InputMonitor::cleanup()
{
    const bool noBoxes = m_rig->boxes().boxes().isEmpty();
    m_rig.reset();
    QVERIFY(noBoxes);
}

// The window on the test's vkmd, with the in/out settings of the settings file, in cycle mode with
// the monitor on.
void tst_InputMonitor::openWindow(int inMode, int readWords, int divider)
{
    {
        QSettings settings;
        settings.setValue(QStringLiteral("DeviceConfig/InOut/InMode"), inMode);
        settings.setValue(QStringLiteral("DeviceConfig/InOut/ReadWords"), readWords);
        settings.setValue(QStringLiteral("DeviceConfig/InOut/InDivider"), divider);
    }
    QVERIFY2(m_rig->openWindow(), qPrintable(m_rig->errorString()));
    m_rig->child<QComboBox>("dacModeBox")->setCurrentIndex(1); // cycle
    m_rig->child<QGroupBox>("inputSigGroup")->setChecked(true);
}

void tst_InputMonitor::setConstant(double offsMv)
{
    const MainWindow::ChUi &row = m_rig->window().channelRows().at(0);
    row.en->setChecked(true);
    row.sigType->setCurrentIndex(row.sigType->findText(QStringLiteral("Constant")));
    row.offs->setValue(offsMv);
    m_rig->press();
}

QStringList tst_InputMonitor::shownWords() const
{
    return m_rig->window()
        .findChild<QPlainTextEdit *>("inputSig")
        ->toPlainText()
        .split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool tst_InputMonitor::waitForWords(int count)
{
    QElapsedTimer timer;
    timer.start();
    while (shownWords().size() < count && timer.elapsed() < 5000)
        QTest::qWait(20);
    // More time never shows more.
    QTest::qWait(300);
    return shownWords().size() == count;
}

void tst_InputMonitor::defaultShowsTenWords()
{
    openWindow(0);
    setConstant(0);
    QVERIFY(m_rig->boxes().boxes().isEmpty());
    QVERIFY2(waitForWords(10), qPrintable(shownWords().join(' ')));
    const QString text = m_rig->window().findChild<QPlainTextEdit *>("inputSig")->toPlainText();
    QVERIFY2(QRegularExpression(QStringLiteral("^(0x[0-9A-F]{6,8} ){10}$")).match(text).hasMatch(),
             qPrintable(text));
    QCOMPARE(m_rig->window().moduleConfig().in().inMode(), Kvaro::VKM58InConfig::InMode::Echo);
    // The words line up in columns: every character is as wide as any other.
    const QFontMetrics fm(m_rig->window().findChild<QPlainTextEdit *>("inputSig")->font());
    QCOMPARE(fm.horizontalAdvance(QLatin1Char('1')), fm.horizontalAdvance(QLatin1Char('W')));
}

void tst_InputMonitor::echoShowsPlayedValues()
{
    openWindow(0, 5);
    setConstant(5000);
    QVERIFY2(waitForWords(5), qPrintable(shownWords().join(' ')));
    const QStringList first = shownWords();
    // Echo words of channel 0, all alike for a constant level, half the positive full scale.
    for (const QString &w : first) {
        const quint32 word = w.mid(2).toUInt(nullptr, 16);
        QCOMPARE(word >> 28, 0x8u);
        QCOMPARE((word >> 24) & 7u, 0u);
        QCOMPARE(word, first.first().mid(2).toUInt(nullptr, 16));
    }
    const quint32 codeHalf = first.first().mid(2).toUInt(nullptr, 16) & 0xFFFFFF;
    setConstant(-5000);
    QVERIFY2(waitForWords(5), qPrintable(shownWords().join(' ')));
    const quint32 codeMinusHalf = shownWords().first().mid(2).toUInt(nullptr, 16) & 0xFFFFFF;
    // Signed 24-bit codes: +5 V near half the positive full scale, -5 V its mirror (the module's
    // calibration moves both by a few codes).
    const auto signed24 = [](quint32 code) {
        return int(code << 8) / 256;
    };
    QVERIFY(std::abs(signed24(codeHalf) - (1 << 22)) < (1 << 13));
    QVERIFY(std::abs(signed24(codeHalf) + signed24(codeMinusHalf)) < (1 << 13));
}

void tst_InputMonitor::digitalInputs_data()
{
    QTest::addColumn<int>("inMode");
    QTest::addColumn<int>("di1");
    QTest::addColumn<int>("di2");
    QTest::addColumn<QString>("word");
    QTest::newRow("DI1 high") << 1 << 1 << 0 << "0x91FFFFFF";
    QTest::newRow("DI1 low") << 1 << 0 << 1 << "0x91000000";
    QTest::newRow("DI2 high") << 2 << 0 << 1 << "0x92FFFFFF";
    QTest::newRow("both: DI1 high, DI2 low") << 3 << 1 << 0 << "0x93555555";
    QTest::newRow("both: DI2 high") << 3 << 0 << 1 << "0x93AAAAAA";
}

void tst_InputMonitor::digitalInputs()
{
    QFETCH(int, inMode);
    QFETCH(int, di1);
    QFETCH(int, di2);
    QFETCH(QString, word);
    m_rig->rig().ctl({"module", Vkm58Rig::crateSerial(), "1", "di", "1", QString::number(di1)});
    m_rig->rig().ctl({"module", Vkm58Rig::crateSerial(), "1", "di", "2", QString::number(di2)});
    openWindow(inMode, 10, inMode == 3 ? 2 : 1);
    setConstant(0);
    QVERIFY2(waitForWords(10), qPrintable(shownWords().join(' ')));
    for (const QString &w : shownWords())
        QCOMPARE(w, word);
}

void tst_InputMonitor::exclusiveWithEchoControl()
{
    openWindow(0);
    auto *input = m_rig->window().findChild<QGroupBox *>("inputSigGroup");
    auto *echo = m_rig->window().findChild<QCheckBox *>("echoEn");
    m_rig->window().findChild<QComboBox *>("dacModeBox")->setCurrentIndex(0);
    QVERIFY(input->isChecked());
    echo->setChecked(true);
    QVERIFY(!input->isChecked());
    QCOMPARE(m_rig->window().moduleConfig().in().inMode(), Kvaro::VKM58InConfig::InMode::Disabled);
    input->setChecked(true);
    QVERIFY(!echo->isChecked());
    QCOMPARE(m_rig->window().moduleConfig().in().inMode(), Kvaro::VKM58InConfig::InMode::Echo);
}

void tst_InputMonitor::secondSetupShowsNoStaleWords()
{
    m_rig->rig().ctl({"module", Vkm58Rig::crateSerial(), "1", "di", "1", "1"});
    openWindow(1, 10, 1);
    setConstant(0);
    QVERIFY2(waitForWords(10), qPrintable(shownWords().join(' ')));
    QCOMPARE(shownWords().first(), QStringLiteral("0x91FFFFFF"));
    // The first run goes on a while and fills the queues; then DI1 falls and a new set-up runs.
    QTest::qWait(300);
    m_rig->rig().ctl({"module", Vkm58Rig::crateSerial(), "1", "di", "1", "0"});
    setConstant(100);
    QVERIFY2(waitForWords(10), qPrintable(shownWords().join(' ')));
    for (const QString &w : shownWords())
        QCOMPARE(w, QStringLiteral("0x91000000"));
}

QTEST_MAIN(tst_InputMonitor)
#include "tst_inputmonitor.moc"
