/*
 * Tests the preview inside a full MainWindow, with settings kept in a temporary directory that
 * initTestCase prepares before any window exists. One test sets the panel's controls, waits for
 * the dock to compute the result asynchronously, and checks the result against a direct
 * SignalPreview::compute call. The same test checks that the status line polls only while the
 * signal LED is on. The other test checks across several windows in a row that the dock's shown or
 * hidden state is saved in QSettings and restored, both docked and floating.
 */
#include "WindowRig.h"

#include "app/MainWindow.h"
#include "app/PreviewDock.h"
#include "app/RunStatusLine.h"
#include "widgets/QLedIndicator.h"

#include "kvaro/signals/AnalogSignalSinConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

// The window's preview follows the panel before anything is pressed.
class tst_PreviewWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void followsThePanel();
    void shownOrHiddenSurvivesRestart_data();
    void shownOrHiddenSurvivesRestart();

private:
    QTemporaryDir m_settingsDir;
};

void tst_PreviewWindow::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    WindowRig::prepareProgram(m_settingsDir.path());
}

void tst_PreviewWindow::followsThePanel()
{
    MainWindow w;
    w.show();
    auto *dock = w.findChild<PreviewDock *>(QStringLiteral("previewDock"));
    QVERIFY(dock);
    QCOMPARE(dock->windowTitle(), QStringLiteral("Предпросмотр"));

    // A 1000 Hz sine of 1 V on channel 1, cycle mode at 96 kHz.
    w.findChild<QComboBox *>(QStringLiteral("dacModeBox"))->setCurrentIndex(1);
    w.findChild<QComboBox *>(QStringLiteral("dacFreqStd"))->setCurrentIndex(1);
    const MainWindow::ChUi &row = w.channelRows().at(0);
    row.en->setChecked(true);
    // Index 2 of the signal type list gives the sine this test checks; later checks rely on the
    // list keeping that order.
    row.sigType->setCurrentIndex(2);
    row.ampType->setCurrentIndex(0);
    row.amp->setValue(1000);
    row.offs->setValue(0);
    row.pha->setValue(0);
    row.freq->setValue(1000);

    // The preview is recomputed some time after the panel changes, so the result is polled until
    // it shows these settings.
    QTRY_VERIFY_WITH_TIMEOUT(!dock->result().dac.isEmpty()
                                 && dock->result().dac.at(0).requestedHz == 1000.0
                                 && dock->result().genFreqHz == 96000.0,
                             5000);
    const SignalPreview::Result &res = dock->result();
    QVERIFY(res.cycleMode);
    QCOMPARE(res.cycleSize, 96);
    QCOMPARE(res.dac.at(0).channel, 0);
    // 1000 Hz fits 96 frames exactly, so the cycle fit leaves the frequency unchanged.
    QCOMPARE(res.dac.at(0).realHz, 1000.0);

    SignalPreview::Request req;
    req.genFreqHz = 96000;
    req.dac.append(
        {0, QSharedPointer<Kvaro::SignalConfig>(new Kvaro::AnalogSignalSinConfig(1.0, 0, 1000, 0)),
         false, nullptr});
    // The frame count is left at the Request default, so equal sample vectors also mean the window
    // asked for that same length.
    QCOMPARE(res.dac.at(0).samples, SignalPreview::compute(req).dac.at(0).samples);

    // The status line polls only while the signal is set.
    auto *status = w.findChild<RunStatusLine *>(QStringLiteral("runStatusLine"));
    QVERIFY(status);
    QVERIFY(!status->isPolling());
    w.findChild<QLedIndicator *>(QStringLiteral("SignalLed"))->setChecked(true);
    QVERIFY(status->isPolling());
    QCOMPARE(status->text(), QStringLiteral("Генерация остановлена")); // no module open
    w.findChild<QLedIndicator *>(QStringLiteral("SignalLed"))->setChecked(false);
    QVERIFY(!status->isPolling());
}

void tst_PreviewWindow::shownOrHiddenSurvivesRestart_data()
{
    QTest::addColumn<bool>("floating");
    QTest::newRow("docked") << false;
    QTest::newRow("floating") << true;
}

void tst_PreviewWindow::shownOrHiddenSurvivesRestart()
{
    QFETCH(bool, floating);
    // Clearing the settings makes each data row start from the default, in which the dock is
    // shown.
    QSettings().clear();
    const auto dockOf = [](MainWindow &w) {
        return w.findChild<PreviewDock *>(QStringLiteral("previewDock"));
    };
    {
        // Shown by default; closing the window, which hides its docks, does not hide it.
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(dockOf(w)->isVisible());
        dockOf(w)->setFloating(floating);
        QVERIFY(w.close());
    }
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(dockOf(w)->isVisible());
        // The dock's own close button.
        dockOf(w)->close();
        w.close();
    }
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        PreviewDock *dock = dockOf(w);
        QVERIFY(!dock->isVisible());
        auto *button = w.findChild<QToolButton *>(QStringLiteral("previewButton"));
        QVERIFY(button);
        QVERIFY(button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("Предпросмотр"));
        QVERIFY(!button->isChecked());
        // The toolbar button both shows the dock and becomes checked, so the button and the dock
        // stay in step.
        button->click();
        QVERIFY(dock->isVisible());
        QVERIFY(button->isChecked());
    }
    // The fourth window finds the dock shown again, as the third window left it.
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(dockOf(w)->isVisible());
}

QTEST_MAIN(tst_PreviewWindow)
#include "tst_previewwindow.moc"
