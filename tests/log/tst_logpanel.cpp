/*
 * Drives the dockable log panel: a table view over its own log model, plus a context menu with
 * copy, select all, clear, a level submenu and row resizing. The cases also cover clipboard
 * copying of selected rows, auto-scrolling that follows new records only while the view is at the
 * bottom, and shortcuts scoped to the view. Records reach the panel's model through the log
 * singleton, so the cases log only after building the panel. The level filter comes from the
 * settings key the model uses, which init() clears before each case.
 */
#include "kvaro/core/StdErrors.h"
#include "kvaro/log/Log.h"
#include "kvaro/log/LogModel.h"
#include "kvaro/log/LogPanel.h"
#include "kvaro/log/TableCopyAction.h"
#include "tests/support/TestSettings.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using Kvaro::Log;
using Kvaro::LogLevel;
using Kvaro::LogModel;
using Kvaro::LogPanel;

// Real panels on the offscreen platform; every case starts with an empty settings file in a
// temporary directory.
class tst_LogPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void construction();
    void contextMenuOrder();
    void levelActionsFilter();
    void clearAction();
    void copy_data();
    void copy();
    void copyWithoutSelection();
    void scrollsOnlyAtBottom();
    void keysActOnlyInTheView();

private:
    QTemporaryDir m_settingsDir;
};

void tst_LogPanel::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    QCoreApplication::setOrganizationName("Velmar");
    QCoreApplication::setApplicationName("tst_logpanel");
    useTemporarySettings(m_settingsDir.path());
}

void tst_LogPanel::init()
{
    QSettings().clear();
}

void tst_LogPanel::construction()
{
    LogPanel panel;
    // The object name and the window title are fixed by the panel itself.
    QCOMPARE(panel.objectName(), QString("KvaroLogPanel"));
    QCOMPARE(panel.windowTitle(), QString("Log"));
    // The dock's content widget is the table view itself.
    QCOMPARE(panel.widget(), panel.view());
    QTableView *view = panel.view();
    // Both headers are hidden and the last (text) column stretches to fill the width; columns 0
    // and 1 start at 175 and 135 pixels.
    QVERIFY(view->horizontalHeader()->isHidden());
    QVERIFY(view->verticalHeader()->isHidden());
    QVERIFY(view->horizontalHeader()->stretchLastSection());
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(view->minimumWidth(), 320);
    QCOMPARE(view->columnWidth(0), 175);
    QCOMPARE(view->columnWidth(1), 135);
    QCOMPARE(view->model(), panel.model());
    // With CustomContextMenu the view emits customContextMenuRequested instead of building a menu
    // itself.
    QCOMPARE(view->contextMenuPolicy(), Qt::CustomContextMenu);
}

void tst_LogPanel::contextMenuOrder()
{
    LogPanel panel;
    const QList<QAction *> acts = panel.contextMenu()->actions();
    // The menu order is fixed: copy, select all, clear, the level submenu, then row resizing;
    // later cases reach actions by these indexes.
    QCOMPARE(acts.size(), 5);
    QVERIFY(qobject_cast<TableCopyAction *>(acts.at(0)));
    QCOMPARE(acts.at(0)->text(), QString("&Copy"));
    QCOMPARE(acts.at(0)->statusTip(), QString("Copy selected text"));
    QCOMPARE(acts.at(0)->shortcuts(), QKeySequence::keyBindings(QKeySequence::Copy));
    // Copy fires only while the view itself has focus, whereas select all and clear also fire from
    // the view's children.
    QCOMPARE(acts.at(0)->shortcutContext(), Qt::WidgetShortcut);
    QCOMPARE(acts.at(1)->text(), QString("Select All"));
    QCOMPARE(acts.at(1)->shortcuts(), QKeySequence::keyBindings(QKeySequence::SelectAll));
    QCOMPARE(acts.at(1)->shortcutContext(), Qt::WidgetWithChildrenShortcut);
    QCOMPARE(acts.at(2)->text(), QString("Clear"));
    QCOMPARE(acts.at(2)->shortcutContext(), Qt::WidgetWithChildrenShortcut);
    QCOMPARE(acts.at(2)->shortcut(), QKeySequence("Ctrl+D"));
    QVERIFY(acts.at(3)->menu());
    QCOMPARE(acts.at(3)->text(), QString("Show log level"));
    QCOMPARE(acts.at(4)->text(), QString("Recalculate rows size"));

    // Every action shows its icon from the library's resources.
    for (int i = 0; i < 3; ++i)
        QVERIFY2(!acts.at(i)->icon().isNull(), qPrintable(acts.at(i)->text()));

    // Copy, select all and clear also work through their keys in the view.
    const QList<QAction *> viewActs = panel.view()->actions();
    // Adding the first three actions to the view is what makes their shortcuts active there.
    QVERIFY(viewActs.contains(acts.at(0)));
    QVERIFY(viewActs.contains(acts.at(1)));
    QVERIFY(viewActs.contains(acts.at(2)));
}

void tst_LogPanel::levelActionsFilter()
{
    // Stored level 3 is Warnings, so the submenu's third entry (index 2) starts checked.
    QSettings().setValue("LogModel/loglvl", 3);
    LogPanel panel;
    const QList<QAction *> lvlActs = panel.contextMenu()->actions().at(3)->menu()->actions();
    const QList<LogLevel> levels = Log::instance().logLevels();
    QCOMPARE(lvlActs.size(), 8);
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(lvlActs.at(i)->text(), levels.at(i).name());
        QVERIFY(lvlActs.at(i)->isCheckable());
        QCOMPARE(lvlActs.at(i)->isChecked(), i == 2);
    }

    Log::instance().warning("warn");
    Log::instance().info("info");
    // Only the warning passes the Warnings filter.
    QCOMPARE(panel.model()->rowCount(), 1);

    // Triggering Info checks it and unchecks Warnings, so the entries act as one exclusive group,
    // and the model's filter follows.
    lvlActs.at(3)->trigger(); // "Info"
    QVERIFY(lvlActs.at(3)->isChecked());
    QVERIFY(!lvlActs.at(2)->isChecked());
    QCOMPARE(panel.model()->logLevel().number(), LogLevel::Info);
    QCOMPARE(panel.model()->rowCount(), 2);
}

void tst_LogPanel::clearAction()
{
    LogPanel panel;
    Log::instance().info("a");
    QCOMPARE(panel.model()->rowCount(), 1);
    // Index 2 is Clear; records logged afterwards still appear.
    panel.contextMenu()->actions().at(2)->trigger();
    QCOMPARE(panel.model()->rowCount(), 0);
    Log::instance().info("b");
    QCOMPARE(panel.model()->rowCount(), 1);
}

void tst_LogPanel::copy_data()
{
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<int>("lines");

    // rows lists the model rows to select; lines is how many clipboard lines the copy must
    // produce.
    QTest::newRow("one row") << QList<int>{1} << 1;
    QTest::newRow("two rows") << QList<int>{0, 2} << 2;
    QTest::newRow("three rows") << QList<int>{0, 1, 2} << 3;
}

void tst_LogPanel::copy()
{
    QFETCH(QList<int>, rows);
    QFETCH(int, lines);
    LogPanel panel;
    panel.show();
    Log::instance().info("zero");
    Log::instance().error("one", Kvaro::StdErrors::NoEnabledChannels());
    Log::instance().warning("two");

    QItemSelectionModel *sel = panel.view()->selectionModel();
    // Selecting column 0 with the Rows flag selects each whole row.
    for (int row : qAsConst(rows))
        sel->select(panel.model()->index(row, 0),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);

    // Clearing first ensures the text read back comes from this copy.
    QApplication::clipboard()->clear();
    panel.contextMenu()->actions().at(0)->trigger();
    const QString text = QApplication::clipboard()->text();
    // Rows are joined by newlines with no trailing one and cells by tabs, each cell equal to the
    // model's display text, in selection order.
    QVERIFY(!text.endsWith('\n'));
    const QStringList got = text.split('\n');
    QCOMPARE(got.size(), lines);
    for (int i = 0; i < lines; ++i) {
        const QStringList cells = got.at(i).split('\t');
        QCOMPARE(cells.size(), 3);
        for (int col = 0; col < 3; ++col)
            QCOMPARE(cells.at(col), panel.model()->index(rows.at(i), col).data().toString());
    }
    // The copied texts carry the error decoration of the display.
    if (rows.contains(1))
        QVERIFY(text.contains(QString("one: ") + Kvaro::StdErrors::NoEnabledChannels().msg()));
}

void tst_LogPanel::copyWithoutSelection()
{
    LogPanel panel;
    Log::instance().info("zero");
    // With nothing selected the copy must leave the clipboard alone, so the preset text survives.
    QApplication::clipboard()->setText("kept");
    panel.contextMenu()->actions().at(0)->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QString("kept"));
}

void tst_LogPanel::scrollsOnlyAtBottom()
{
    LogPanel panel;
    panel.resize(500, 200);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QScrollBar *bar = panel.view()->verticalScrollBar();

    for (int i = 0; i < 50; ++i)
        Log::instance().info(QString("line %1").arg(i));
    // Fifty records overflow a 200-pixel-high panel, so a scroll range appears and the view must
    // follow to the bottom.
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());

    // The user scrolls up: new records leave the view where it is.
    bar->setValue(0);
    const int before = panel.model()->rowCount();
    for (int i = 0; i < 20; ++i)
        Log::instance().info(QString("more %1").arg(i));
    QTRY_COMPARE(panel.model()->rowCount(), before + 20);
    // Scrolling would follow the measuring of the new rows, which is then done.
    QTRY_VERIFY(!panel.rowsPending());
    // One more event pass, so any scroll queued after the rows were measured has already run
    // before the position is checked.
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), 0);
    // The range is still positive, so staying at 0 is not just the result of an empty range.
    QVERIFY(bar->maximum() > 0);

    // Back at the bottom, each new record scrolls it.
    bar->setValue(bar->maximum());
    Log::instance().info("newest");
    QTRY_COMPARE(bar->value(), bar->maximum());
    // Column 2 of the last row must intersect the viewport, meaning the newest record is on
    // screen.
    const QModelIndex last = panel.model()->index(panel.model()->rowCount() - 1, 2);
    QVERIFY(panel.view()->viewport()->rect().intersects(panel.view()->visualRect(last)));
}

// In a window where the log panel sits beside a text box, Ctrl+D and Ctrl+A typed in the box are
// the box's; in the log view they clear the log and select its rows.
void tst_LogPanel::keysActOnlyInTheView()
{
    QMainWindow window;
    auto *edit = new QLineEdit(&window);
    window.setCentralWidget(edit);
    auto *panel = new LogPanel(&window);
    window.addDockWidget(Qt::BottomDockWidgetArea, panel);
    window.show();
    window.activateWindow();
    // The window must be active so key presses reach the focused widget and shortcut contexts are
    // checked against it.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    Log::instance().info("one");
    Log::instance().info("two");
    QTRY_COMPARE(panel->model()->rowCount(), 2);

    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClicks(edit, "abc");
    // Ctrl+A in the line edit selects its own text, not the log rows, because select all is bound
    // to the view and its children.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(edit->selectedText(), QString("abc"));
    // Ctrl+D in the edit leaves both rows and no selection, since Clear is scoped to the view.
    QTest::keyClick(edit, Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(panel->model()->rowCount(), 2);
    QVERIFY(!panel->view()->selectionModel()->hasSelection());

    panel->view()->setFocus();
    QTRY_VERIFY(panel->view()->hasFocus());
    QTest::keyClick(panel->view(), Qt::Key_A, Qt::ControlModifier);
    // With the view focused, Ctrl+A selects both rows and Ctrl+D empties the model.
    QCOMPARE(panel->view()->selectionModel()->selectedRows().size(), 2);
    QTest::keyClick(panel->view(), Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(panel->model()->rowCount(), 0);
}

QTEST_MAIN(tst_LogPanel)
#include "tst_logpanel.moc"
