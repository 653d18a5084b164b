// What ends or changes the output without a set-up, in the window against a real vkmd: the
// server killed and the channel dropped, idle and in cycle and stream mode (the LED off within a
// second, the reason, the server and the module in the status line and in one log line, the run
// cut off only where one went), the server back (the module open again
// without a key press, a set-up plays), a stream whose module stalls for 10 s and goes on, "Стоп"
// and Esc, and a module found playing what a dropped connection left.

#include "WindowRig.h"

#include "app/MainWindow.h"
#include "app/RunStatusLine.h"
#include "app/run/RunWatch.h"
#include "tests/vkm58/Vkm58Rig.h"

#include "kvaro/log/Log.h"
#include "kvaro/log/LogMessage.h"
#include "kvaro/vkm58/VKM58.h"
#include "kvaro/vkm58/VKM58Supervisor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

enum class Event { Kill, Drop };

} // namespace

Q_DECLARE_METATYPE(Event)

class tst_RunSupervision : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lossShown_data();
    void lossShown();
    void serverBackModuleReopened();
    void streamRidesOutStall();
    void stopButtonAndEsc();
    void moduleFoundPlaying();

private:
    template<typename T>
    T *child(const char *name)
    {
        return m_rig->child<T>(name);
    }
    bool led() { return m_rig->led(); }
    QString line() { return child<RunStatusLine>("runStatusLine")->text(); }
    // A 1 kHz sine on channel 1 in stream (true) or cycle mode at 48 kHz, set and playing.
    bool playSine(bool stream);
    QString moduleState() { return m_rig->rig().statusValue(1, QStringLiteral("state")); }
    // Log lines containing text since the test began.
    int logged(const QString &text) const;

    QTemporaryDir m_settingsDir;
    std::unique_ptr<WindowRig> m_rig;
    QStringList m_log;
};

void tst_RunSupervision::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    WindowRig::prepareProgram(m_settingsDir.path());
    connect(&Kvaro::Log::instance(), &Kvaro::Log::message, this,
            [this](QSharedPointer<Kvaro::LogMessage> msg) { m_log << msg->text(); });
}

void tst_RunSupervision::init()
{
    WindowRig::removeSettingsFile(m_settingsDir.path());
    m_rig = std::make_unique<WindowRig>();
    QVERIFY2(m_rig->start(), qPrintable(m_rig->errorString()));
    child<QGroupBox>("inputSigGroup")->setChecked(false);
    child<QComboBox>("dacFreqStd")->setCurrentIndex(2); // 48 kHz
    m_log.clear();
}

void tst_RunSupervision::cleanup()
{
    m_rig.reset();
}

bool tst_RunSupervision::playSine(bool stream)
{
    child<QComboBox>("dacModeBox")->setCurrentIndex(stream ? 0 : 1);
    const MainWindow::ChUi &ui = m_rig->window().channelRows().at(0);
    ui.en->setChecked(true);
    ui.sigType->setCurrentIndex(ui.sigType->findText(QStringLiteral("Sinus")));
    ui.amp->setValue(1000);
    ui.freq->setValue(1000);
    m_rig->press();
    return led() && m_rig->boxes().boxes().isEmpty()
           && moduleState().startsWith(QStringLiteral("running"));
}

int tst_RunSupervision::logged(const QString &text) const
{
    int n = 0;
    for (const QString &line : m_log)
        n += line.contains(text) ? 1 : 0;
    return n;
}

void tst_RunSupervision::lossShown_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<Event>("event");
    QTest::addColumn<QString>("reason");
    const QString lost = RunWatch::lossText(Kvaro::VKM58Supervisor::Loss::ConnectionLost);
    const QString dropped = RunWatch::lossText(Kvaro::VKM58Supervisor::Loss::Dropped);
    QTest::newRow("idle, server killed") << false << false << Event::Kill << lost;
    QTest::newRow("idle, channel dropped") << false << false << Event::Drop << dropped;
    QTest::newRow("cycle, server killed") << true << false << Event::Kill << lost;
    QTest::newRow("cycle, channel dropped") << true << false << Event::Drop << dropped;
    QTest::newRow("stream, server killed") << true << true << Event::Kill << lost;
    QTest::newRow("stream, channel dropped") << true << true << Event::Drop << dropped;
}

// The status line and one log line tell the loss and name the server and the module; only a
// module that played says that the generation was cut off.
void tst_RunSupervision::lossShown()
{
    QFETCH(bool, running);
    QFETCH(bool, stream);
    QFETCH(Event, event);
    QFETCH(QString, reason);
    if (running)
        QVERIFY(playSine(stream));
    else
        QCOMPARE(moduleState(), QStringLiteral("stopped"));
    if (event == Event::Kill)
        m_rig->rig().vkmd().kill();
    else
        m_rig->rig().ctl({QStringLiteral("drop"), Vkm58Rig::crateSerial(), QStringLiteral("1")});

    QTRY_VERIFY_WITH_TIMEOUT(!led(), 1000);
    QTRY_VERIFY(line().startsWith(reason));
    const QString shown = line();
    const QString where = QStringLiteral("сервер 127.0.0.1:%1, крейт N16S0001, слот 1")
                              .arg(m_rig->rig().vkmd().port());
    QVERIFY2(shown.contains(where), qPrintable(shown));
    if (running)
        QVERIFY2(shown.contains(QStringLiteral("генерация прервана")), qPrintable(shown));
    else
        QVERIFY2(shown.contains(QStringLiteral("модуль закрыт"))
                     && !shown.contains(QStringLiteral("генерац")),
                 qPrintable(shown));
    QTest::qWait(2 * Kvaro::VKM58Supervisor::checkPeriodMs);
    QCOMPARE(logged(reason), 1);
    QCOMPARE(logged(reason + QStringLiteral(" (") + where), 1);
    QCOMPARE(logged(QStringLiteral("генерация прервана")), running ? 1 : 0);
    QVERIFY(m_rig->boxes().boxes().isEmpty());
}

// The server comes back: the module is open again within 5 s without a key press, the status line
// and the log say so, nothing plays until the operator sets the signal, which then plays.
void tst_RunSupervision::serverBackModuleReopened()
{
    QVERIFY(playSine(false));
    m_rig->rig().vkmd().kill();
    QTRY_VERIFY_WITH_TIMEOUT(!led(), 1000);
    QVERIFY(!child<QPushButton>("setSigButton")->isEnabled());
    QVERIFY2(m_rig->rig().vkmd().restart(), qPrintable(m_rig->rig().vkmd().errorString()));

    QTRY_VERIFY_WITH_TIMEOUT(m_rig->window().curDev()->isOpened(), 5000);
    QTRY_VERIFY(line().startsWith(QStringLiteral("Модуль снова открыт")));
    QCOMPARE(logged(QStringLiteral("Модуль снова открыт")), 1);
    QVERIFY(!led());
    QCOMPARE(moduleState(), QStringLiteral("stopped"));
    QVERIFY(child<QPushButton>("setSigButton")->isEnabled());

    m_rig->press();
    QVERIFY(led());
    QVERIFY(m_rig->boxes().boxes().isEmpty());
    QCOMPARE(moduleState(), QStringLiteral("running_cycle"));
}

// A stream whose module takes no words for 10 s runs dry and goes on when it takes them again:
// meanwhile the status line says that the module takes no data; afterwards the LED is still on
// and the underruns are counted.
void tst_RunSupervision::streamRidesOutStall()
{
    QVERIFY(playSine(true));
    const QStringList where{Vkm58Rig::crateSerial(), QStringLiteral("1")};
    m_rig->rig().ctl(QStringList{QStringLiteral("stall")} + where + QStringList{"on"});
    QTRY_VERIFY_WITH_TIMEOUT(line().endsWith(QStringLiteral("модуль не принимает данные")), 3000);
    QTest::qWait(10000);
    QVERIFY(led());
    m_rig->rig().ctl(QStringList{QStringLiteral("stall")} + where + QStringList{"off"});
    QTRY_VERIFY_WITH_TIMEOUT(!line().contains(QStringLiteral("не принимает")), 3000);
    QTest::qWait(1000);
    QVERIFY(led());
    QVERIFY2(line().startsWith(QString::fromUtf8("Генерация: 48\u00a0000,00 Гц, поток")),
             qPrintable(line()));
    QVERIFY2(!line().endsWith(QStringLiteral("опустошений: 0")), qPrintable(line()));
    QVERIFY(m_rig->rig().statusValue(1, QStringLiteral("underflows")).toUInt() > 0);
    QCOMPARE(moduleState(), QStringLiteral("running_stream"));
    QVERIFY(m_rig->boxes().boxes().isEmpty());
}

void tst_RunSupervision::stopButtonAndEsc()
{
    for (bool esc : {false, true}) {
        QVERIFY(playSine(!esc));
        m_rig->window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&m_rig->window()));
        if (esc)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                        : &m_rig->window(),
                            Qt::Key_Escape);
        else
            child<QPushButton>("stopButton")->click();
        QVERIFY(!led());
        QCOMPARE(moduleState(), QStringLiteral("stopped"));
        QCOMPARE(line(), QStringLiteral("Генерация остановлена"));
    }
    QCOMPARE(logged(QStringLiteral("Генерация остановлена оператором")), 2);
    QVERIFY(m_rig->boxes().boxes().isEmpty());
}

// The operator drops the program's channel while a cycle plays: the module goes on playing with
// nobody holding it. The program opens it again, finds it playing and says so; "Стоп" stops it.
void tst_RunSupervision::moduleFoundPlaying()
{
    QVERIFY(playSine(false));
    m_rig->rig().ctl({QStringLiteral("drop"), Vkm58Rig::crateSerial(), QStringLiteral("1")});
    QTRY_VERIFY_WITH_TIMEOUT(!led(), 1000);
    QTRY_VERIFY_WITH_TIMEOUT(line().contains(QStringLiteral("оставленный прежним клиентом")), 5000);
    QVERIFY(m_rig->window().curDev()->isOpened());
    QCOMPARE(moduleState(), QStringLiteral("running_cycle"));
    QVERIFY(!led());
    child<QPushButton>("stopButton")->click();
    QCOMPARE(moduleState(), QStringLiteral("stopped"));
    QVERIFY(m_rig->boxes().boxes().isEmpty());
}

QTEST_MAIN(tst_RunSupervision)
#include "tst_runsupervision.moc"
