// The status line of a running generation in the window, against a real vkmd: the panel set as an
// operator would, "Установить сигнал" pressed, the module's intake stalled for a moment.

#include "WindowRig.h"

#include "app/MainWindow.h"
#include "app/RunStatusLine.h"
#include "tests/vkm58/Vkm58Rig.h"
#include "widgets/QLedIndicator.h"

#include "kvaro/log/Log.h"
#include "kvaro/log/LogMessage.h"
#include "kvaro/log/LogModel.h"
#include "kvaro/log/LogPanel.h"
#include "kvaro/vkm58/VKM58.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const char *const UnderrunText = "Опустошение буфера модуля";

// Fill and underrun count of a stream status line (also while the module takes no data); false
// when the line shows neither.
bool parseStreamLine(const QString &text, quint32 &fill, quint32 &underflows)
{
    // Counts grouped the Russian way, by no-break spaces.
    static const QRegularExpression re(QString::fromUtf8(
        "буфер модуля: ([\\d\u00a0]+) слов, опустошений: ([\\d\u00a0]+)(, модуль не принимает "
        "данные)?$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    bool fillOk = false, underflowsOk = false;
    fill = ru.toUInt(m.captured(1), &fillOk);
    underflows = ru.toUInt(m.captured(2), &underflowsOk);
    return fillOk && underflowsOk;
}

} // namespace

class tst_RunStatusWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void streamShowsFillAndCountsUnderruns();
    void cycleShowsItsLength();

private:
    template<typename T>
    T *child(const char *name)
    {
        return m_rig->child<T>(name);
    }
    bool led() { return m_rig->led(); }
    QString line() { return child<RunStatusLine>("runStatusLine")->text(); }
    void setSine(int ch, double freq);
    void press() { m_rig->press(); }
    // Underrun warnings in the log view.
    int underrunRows();
    static int underrunCount(const QList<QSharedPointer<Kvaro::LogMessage>> &messages);

    QTemporaryDir m_settingsDir;
    std::unique_ptr<WindowRig> m_rig;
};

void tst_RunStatusWindow::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    WindowRig::prepareProgram(m_settingsDir.path());
}

void tst_RunStatusWindow::init()
{
    WindowRig::removeSettingsFile(m_settingsDir.path());
    m_rig = std::make_unique<WindowRig>();
    QVERIFY2(m_rig->start(), qPrintable(m_rig->errorString()));
    child<QGroupBox>("inputSigGroup")->setChecked(false);
    child<QComboBox>("dacFreqStd")->setCurrentIndex(0); // 192 kHz
}

void tst_RunStatusWindow::cleanup()
{
    m_rig.reset();
}

void tst_RunStatusWindow::setSine(int ch, double freq)
{
    const MainWindow::ChUi &ui = m_rig->window().channelRows().at(ch);
    ui.en->setChecked(true);
    ui.sigType->setCurrentIndex(ui.sigType->findText(QStringLiteral("Sinus")));
    ui.amp->setValue(1000);
    ui.freq->setValue(freq);
}

int tst_RunStatusWindow::underrunCount(const QList<QSharedPointer<Kvaro::LogMessage>> &messages)
{
    int n = 0;
    for (const QSharedPointer<Kvaro::LogMessage> &msg : messages)
        n += msg->text().startsWith(QString::fromUtf8(UnderrunText)) ? 1 : 0;
    return n;
}

int tst_RunStatusWindow::underrunRows()
{
    const Kvaro::LogModel *model = child<Kvaro::LogPanel>("KvaroLogPanel")->model();
    int n = 0;
    for (int r = 0; r < model->rowCount(); ++r) {
        if (model->index(r, 2).data().toString().startsWith(QString::fromUtf8(UnderrunText)))
            ++n;
    }
    return n;
}

void tst_RunStatusWindow::streamShowsFillAndCountsUnderruns()
{
    child<QComboBox>("dacModeBox")->setCurrentIndex(0);
    setSine(0, 1000);
    setSine(1, 1500);
    QList<QSharedPointer<Kvaro::LogMessage>> warnings;
    connect(&Kvaro::Log::instance(), &Kvaro::Log::message, this,
            [&warnings](QSharedPointer<Kvaro::LogMessage> msg) {
                if (msg->level().number() == Kvaro::LogLevel::Warning)
                    warnings << msg;
            });
    press();
    QVERIFY(m_rig->boxes().boxes().isEmpty());
    QVERIFY(led());

    // The first periodic status of the run fills the line in.
    QTRY_VERIFY_WITH_TIMEOUT(line().contains(QStringLiteral("буфер модуля")), 3000);
    QVERIFY2(line().startsWith(
                 QString::fromUtf8("Генерация: 192\u00a0000,00 Гц, поток, буфер модуля: ")),
             qPrintable(line()));
    quint32 fill = 0, underflows = 0;
    QVERIFY(parseStreamLine(line(), fill, underflows));
    QCOMPARE(underflows, 0u);
    // The worker keeps the module's buffer topped up.
    QTRY_VERIFY_WITH_TIMEOUT(parseStreamLine(line(), fill, underflows) && fill > 0, 2000);

    // The module takes no more words: its buffer runs dry and stays dry until the intake resumes.
    const QStringList where{Vkm58Rig::crateSerial(), QStringLiteral("1")};
    m_rig->rig().ctl(QStringList{QStringLiteral("stall")} + where
                     + QStringList{QStringLiteral("on")});
    QTRY_VERIFY_WITH_TIMEOUT(parseStreamLine(line(), fill, underflows) && underflows > 0, 5000);
    QTest::qWait(600); // more polls within the same burst
    // One dry spell polled again and again is one warning.
    QCOMPARE(underrunCount(warnings), 1);
    m_rig->rig().ctl(QStringList{QStringLiteral("stall")} + where
                     + QStringList{QStringLiteral("off")});
    QTRY_VERIFY_WITH_TIMEOUT(parseStreamLine(line(), fill, underflows) && fill > 0, 3000);
    QTest::qWait(600); // the run goes on
    QVERIFY(led());
    QVERIFY(parseStreamLine(line(), fill, underflows));
    QVERIFY(underflows > 0);
    const uint drySpells = m_rig->rig().statusValue(1, QStringLiteral("underflows")).toUInt();
    QVERIFY(underflows <= drySpells);

    // The module counts an underflow once a dry spell; refilling after the intake resumes may
    // cost another one, which is then a burst of its own. Never more warnings than dry spells,
    // and the log shows each once.
    const int underrunWarnings = underrunCount(warnings);
    QVERIFY2(
        underrunWarnings >= 1 && uint(underrunWarnings) <= drySpells,
        qPrintable(
            QStringLiteral("%1 warnings, %2 dry spells").arg(underrunWarnings).arg(drySpells)));
    QCOMPARE(underrunRows(), underrunWarnings);
    QVERIFY(m_rig->boxes().boxes().isEmpty());

    press(); // the same signal again: a new run counts from 0
    QVERIFY(led());
    QTRY_VERIFY_WITH_TIMEOUT(parseStreamLine(line(), fill, underflows) && fill > 0, 3000);
    QCOMPARE(underflows, 0u);
    QCOMPARE(underrunRows(), underrunWarnings); // no warning of the new run
}

void tst_RunStatusWindow::cycleShowsItsLength()
{
    child<QComboBox>("dacModeBox")->setCurrentIndex(1);
    setSine(0, 1000);
    press();
    QVERIFY(m_rig->boxes().boxes().isEmpty());
    QVERIFY(led());
    const int cycle = m_rig->window().curDev()->outSyncCycleSize();
    QVERIFY(cycle > 0);
    QTRY_COMPARE(line(),
                 QString::fromUtf8("Генерация: 192\u00a0000,00 Гц, цикл, длина цикла: %1 точек на "
                                   "канал")
                     .arg(QLocale(QLocale::Russian, QLocale::Russia).toString(cycle)));

    // Stopping the run clears the line.
    m_rig->window().closeCurModule();
    QVERIFY(!led());
    QVERIFY(line().isEmpty());
}

QTEST_MAIN(tst_RunStatusWindow)
#include "tst_runstatuswindow.moc"
