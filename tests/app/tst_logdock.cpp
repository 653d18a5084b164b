/*
 * Checks that MainWindow docks a Kvaro::LogPanel at its bottom edge, that the panel's model lists
 * the lines logged while the window starts, and that a log level chosen in one window is applied
 * by the next. initTestCase moves the settings into a temporary directory and loads the resource
 * file before any window is built.
 */
#include "app/MainWindow.h"
#include "app/ProgramIdentity.h"
#include "tests/support/TestSettings.h"

#include "kvaro/log/Log.h"
#include "kvaro/log/LogModel.h"
#include "kvaro/log/LogPanel.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The main window's log dock, with the settings file in a temporary directory.
class tst_LogDock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dockShowsStartupLines();
    void filterSurvivesRestart();

private:
    QTemporaryDir m_settingsDir;
};

void tst_LogDock::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    useTemporarySettings(m_settingsDir.path());
    setProgramIdentity();
    Q_INIT_RESOURCE(vkm58pulsar);
}

void tst_LogDock::dockShowsStartupLines()
{
    MainWindow window;
    auto *panel = window.findChild<Kvaro::LogPanel *>("KvaroLogPanel");
    QVERIFY(panel);
    QCOMPARE(panel->parentWidget(), &window);
    QCOMPARE(window.dockWidgetArea(panel), Qt::BottomDockWidgetArea);

    // The settings file line (level 5) and the start line (level 4) pass the default filter.
    const Kvaro::LogModel *model = panel->model();
    QCOMPARE(model->rowCount(), 2);
    QVERIFY(model->index(0, 2).data().toString().startsWith(QString::fromUtf8("Файл настроек ")));
    QCOMPARE(model->index(1, 2).data().toString(), QString::fromUtf8("Приложение запущено"));

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(panel->isVisible());
}

void tst_LogDock::filterSurvivesRestart()
{
    {
        MainWindow window;
        auto *panel = window.findChild<Kvaro::LogPanel *>("KvaroLogPanel");
        // The first window is destroyed at the end of this block. The level set here can only
        // reach the second window, built afterwards, through what that destruction leaves in the
        // settings.
        panel->model()->setLogLevel(Kvaro::Log::instance().level(Kvaro::LogLevel::Warning));
    }
    MainWindow window;
    auto *panel = window.findChild<Kvaro::LogPanel *>("KvaroLogPanel");
    QCOMPARE(panel->model()->logLevel().number(), Kvaro::LogLevel::Warning);
    // Neither start-up line is a warning.
    QCOMPARE(panel->model()->rowCount(), 0);
}

QTEST_MAIN(tst_LogDock)
#include "tst_logdock.moc"
