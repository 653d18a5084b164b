// Keys act where they belong: Return that picks an item in an open list of the panel only picks
// it, Return elsewhere in the panel sets the signal, the log view's keys act only in the log.

#include "WindowRig.h"

#include "app/run/GenerationController.h"
#include "kvaro/log/Log.h"
#include "kvaro/log/LogModel.h"
#include "kvaro/log/LogPanel.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class tst_WindowKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void returnInOpenListOnlyPicks_data();
    void returnInOpenListOnlyPicks();
    void returnInPanelBoxSetsSignal();
    void logKeysOnlyInLog_data();
    void logKeysOnlyInLog();

private:
    // Reaches the window through the rig made in init, so it is valid only between init and
    // cleanup.
    MainWindow &window() { return m_rig->window(); }

    QTemporaryDir m_settingsDir;
    std::unique_ptr<WindowRig> m_rig;
};

void tst_WindowKeys::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    // Runs once with the temporary directory's path, which stays valid for as long as the test
    // object lives.
    WindowRig::prepareProgram(m_settingsDir.path());
}

void tst_WindowKeys::init()
{
    // Each test starts from a removed settings file and a new rig, so entries changed by one test
    // do not carry into the next. The window must be active for the key clicks to land.
    WindowRig::removeSettingsFile(m_settingsDir.path());
    m_rig = std::make_unique<WindowRig>();
    QVERIFY2(m_rig->start(), qPrintable(m_rig->errorString()));
    window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window()));
}

void tst_WindowKeys::cleanup()
{
    // Destroying the rig here lets the next init build a new one.
    m_rig.reset();
}

void tst_WindowKeys::returnInOpenListOnlyPicks_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("signal type of row 1") << "sigType";
    QTest::newRow("output mode") << "dacModeBox";
    QTest::newRow("rate") << "dacFreqStd";
}

void tst_WindowKeys::returnInOpenListOnlyPicks()
{
    QFETCH(QString, box);
    // Row 1's type box comes from the channel row list; the other boxes are found by object name.
    QComboBox *combo = box == QLatin1String("sigType") ? window().channelRows().at(0).sigType
                                                       : m_rig->child<QComboBox>(qPrintable(box));
    // With row 1 enabled, a Return that reached the panel would start a set-up, which the spy and
    // the led below would catch.
    window().channelRows().at(0).en->setChecked(true);
    const int before = combo->currentIndex();
    QSignalSpy setUps(&window().generationController(), &GenerationController::progress);
    // Passes alternate Down and Up, so pass 0 lands on before+1, pass 1 back on before, and pass 2
    // on before+1. This needs an item after the current one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        combo->setFocus();
        combo->showPopup();
        QTRY_VERIFY(combo->view()->isVisible());
        QTest::keyClick(combo->view(), attempt % 2 == 0 ? Qt::Key_Down : Qt::Key_Up);
        QTest::keyClick(combo->view(), Qt::Key_Return);
        QTRY_VERIFY(!combo->view()->isVisible());
        // Gives any late reaction to the Return time to arrive before the index and the spy are
        // read.
        QTest::qWait(50);
        QCOMPARE(combo->currentIndex(), attempt % 2 == 0 ? before + 1 : before);
    }
    QCOMPARE(setUps.count(), 0);
    QVERIFY(!m_rig->led());
}

void tst_WindowKeys::returnInPanelBoxSetsSignal()
{
    const MainWindow::ChUi &row = window().channelRows().at(0);
    row.en->setChecked(true);
    row.amp->setFocus();
    QSignalSpy setUps(&window().generationController(), &GenerationController::progress);
    // Here Return must emit progress at least once and light the led, unlike the Return inside an
    // open list.
    QTest::keyClick(row.amp, Qt::Key_Return);
    QVERIFY(setUps.count() > 0);
    QVERIFY(m_rig->led());
}

void tst_WindowKeys::logKeysOnlyInLog_data()
{
    QTest::addColumn<int>("key");
    // The rows hold only the letter; Ctrl is added when the key is typed.
    QTest::newRow("Ctrl+D, clear") << int(Qt::Key_D);
    QTest::newRow("Ctrl+A, select all") << int(Qt::Key_A);
}

// Typed in a panel box the log view's keys are the box's: the log keeps its records and its
// selection; typed in the log view they act on it.
void tst_WindowKeys::logKeysOnlyInLog()
{
    QFETCH(int, key);
    auto *log = window().findChild<Kvaro::LogPanel *>();
    QVERIFY(log);
    log->raise();
    Kvaro::Log::instance().info(QStringLiteral("a record to keep"));
    // The record may reach the model later, so the count is polled until it is non-zero and then
    // kept as the baseline.
    QTRY_VERIFY(log->model()->rowCount() > 0);
    const int records = log->model()->rowCount();
    const MainWindow::ChUi &row = window().channelRows().at(0);
    row.en->setChecked(true);
    row.offs->setFocus();
    QTRY_VERIFY(row.offs->hasFocus());
    QTest::keyClick(row.offs, Qt::Key(key), Qt::ControlModifier);
    QCoreApplication::processEvents();
    QCOMPARE(log->model()->rowCount(), records);
    QVERIFY(!log->view()->selectionModel()->hasSelection());

    // In the log view, Ctrl+D must empty the model and Ctrl+A must leave a selection.
    log->view()->setFocus();
    QTRY_VERIFY(log->view()->hasFocus());
    QTest::keyClick(log->view(), Qt::Key(key), Qt::ControlModifier);
    if (key == Qt::Key_D)
        QCOMPARE(log->model()->rowCount(), 0);
    else
        QVERIFY(log->view()->selectionModel()->hasSelection());
}

QTEST_MAIN(tst_WindowKeys)
#include "tst_windowkeys.moc"
