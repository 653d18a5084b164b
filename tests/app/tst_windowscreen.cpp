// The window on a laptop screen (1366 x 768, an X server without a window manager, as a small
// lab computer may have): at the first start it takes the screen's free area and the panel most
// of its height, every control can be reached and none is squeezed, the status line of a run is
// read whole, the docks do not widen it, and each dock comes back from the "Вид" menu.

#include "WindowRig.h"

#include "tests/support/XvfbScreen.h"

#include "app/PreviewDock.h"
#include "app/RunStatusLine.h"
#include "kvaro/log/LogPanel.h"
#include "kvaro/out/DevOutSyncConfig.h"
#include "widgets/QLedIndicator.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtCharts/QChartView>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

const QSize laptopScreen(1366, 768);

bool isControl(const QWidget *w)
{
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QComboBox *>(w)
           || qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QLineEdit *>(w)
           || qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QAbstractItemView *>(w);
}

// Scrolls the form so that the whole of w is in view (the scroll area's own ensureWidgetVisible
// shows only a text cursor of an editor).
void reveal(QScrollArea *scroll, QWidget *w)
{
    const QRect r(w->mapTo(scroll->widget(), QPoint(0, 0)), w->size());
    const QSize view = scroll->viewport()->size();
    QScrollBar *h = scroll->horizontalScrollBar();
    QScrollBar *v = scroll->verticalScrollBar();
    if (r.left() < h->value() || r.right() >= h->value() + view.width())
        h->setValue(std::max(0, r.right() + 1 - view.width()));
    if (r.top() < v->value() || r.bottom() >= v->value() + view.height())
        v->setValue(std::max(0, r.bottom() + 1 - view.height()));
    QCoreApplication::processEvents();
}

} // namespace

class tst_WindowScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartUsesScreen();
    void fitsLaptopScreen();
    void everyControlReachable();
    void panelShowsRows();
    void formNeedsNoSidewaysScroll_data();
    void formNeedsNoSidewaysScroll();
    void previewLabelsWhole_data();
    void previewLabelsWhole();
    void runStatusReadWhole();
    void docksComeBackFromViewMenu();

private:
    MainWindow &window() { return m_rig->window(); }
    void checkControlsInView(QSet<QWidget *> &checked);
    QScrollArea *form()
    {
        return window().findChild<QScrollArea *>(QStringLiteral("centralScroll"));
    }
    // Where w lies in the form's view as the form is scrolled now.
    QRect inView(const QWidget *w)
    {
        return {w->mapTo(form()->viewport(), QPoint(0, 0)), w->size()};
    }
    QRect screenArea() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    QTemporaryDir m_settingsDir;
    std::unique_ptr<WindowRig> m_rig;
};

void tst_WindowScreen::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    WindowRig::prepareProgram(m_settingsDir.path());
}

void tst_WindowScreen::init()
{
    WindowRig::removeSettingsFile(m_settingsDir.path());
    m_rig = std::make_unique<WindowRig>();
    QVERIFY2(m_rig->start(), qPrintable(m_rig->errorString()));
    QVERIFY(QTest::qWaitForWindowExposed(&window()));
    // The charts come after the first paint and then take their part of the height.
    auto *preview = window().findChild<PreviewDock *>();
    QVERIFY(preview);
    QTRY_VERIFY(preview->valueAxis());
    QCoreApplication::processEvents();
}

void tst_WindowScreen::cleanup()
{
    m_rig.reset();
}

void tst_WindowScreen::firstStartUsesScreen()
{
    QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), laptopScreen);
    const QRect area = screenArea();
    const QRect frame = window().frameGeometry();
    QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("%1,%2 %3 x %4")
                                                  .arg(frame.x())
                                                  .arg(frame.y())
                                                  .arg(frame.width())
                                                  .arg(frame.height())));
    // Uses the screen: nine tenths of its width and height at least.
    QVERIFY2(frame.width() * 10 >= area.width() * 9 && frame.height() * 10 >= area.height() * 9,
             qPrintable(QStringLiteral("%1 x %2").arg(frame.width()).arg(frame.height())));
    // The panel gets most of what the menu and status bars leave; the docks the rest.
    auto *scroll = window().findChild<QScrollArea *>(QStringLiteral("centralScroll"));
    const int between
        = window().height() - window().menuBar()->height() - window().statusBar()->height();
    QVERIFY2(scroll->height() * 100 >= between * 55,
             qPrintable(QStringLiteral("%1 of %2").arg(scroll->height()).arg(between)));
    for (QDockWidget *dock : window().findChildren<QDockWidget *>())
        QVERIFY2(window().dockWidgetArea(dock) == Qt::BottomDockWidgetArea,
                 qPrintable(dock->objectName()));
}

void tst_WindowScreen::fitsLaptopScreen()
{
    const QSize withDocks = window().minimumSizeHint();
    const QSize laptopArea = screenArea().size();
    QVERIFY2(withDocks.width() <= laptopArea.width() && withDocks.height() <= laptopArea.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(withDocks.width()).arg(withDocks.height())));
    // The docks sit below the form: they add no width to what the form needs.
    for (QDockWidget *dock : window().findChildren<QDockWidget *>())
        dock->hide();
    const QSize withoutDocks = window().minimumSizeHint();
    QVERIFY2(
        withDocks.width() <= withoutDocks.width(),
        qPrintable(QStringLiteral("%1 / %2").arg(withDocks.width()).arg(withoutDocks.width())));
}

// At the size the window opens with, every control of the form, the docks and the status bar is
// inside the window and on the screen, the form's ones once scrolled to, and none is smaller than
// it needs. The docks are tabs of one place: each tab is looked at in turn.
void tst_WindowScreen::everyControlReachable()
{
    QSet<QWidget *> checked;
    for (QDockWidget *dock : window().findChildren<QDockWidget *>()) {
        dock->raise();
        QCoreApplication::processEvents();
        QVERIFY(dock->isVisible());
        checkControlsInView(checked);
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY2(checked.size() > 80, qPrintable(QString::number(checked.size())));
    QVERIFY(window().findChild<QWidget *>(QStringLiteral("setSigButton"))->isVisible());
}

// The visible controls, each once.
void tst_WindowScreen::checkControlsInView(QSet<QWidget *> &checked)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    auto *scroll = window().findChild<QScrollArea *>(QStringLiteral("centralScroll"));
    QVERIFY(scroll);
    for (QWidget *w : window().findChildren<QWidget *>()) {
        if (checked.contains(w))
            continue;
        // Qt's own parts (a dock's title buttons) are drawn as Qt sizes them.
        if (!isControl(w) || !w->isVisibleTo(&window()) || w->window() != &window()
            || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // Parts of composite controls (a spin box's line edit) count with their control.
        if (qobject_cast<QAbstractSpinBox *>(w->parentWidget())
            || qobject_cast<QComboBox *>(w->parentWidget()))
            continue;
        if (scroll->widget()->isAncestorOf(w))
            reveal(scroll, w);
        const QRect inWindow(w->mapTo(&window(), QPoint(0, 0)), w->size());
        const bool inForm = scroll->widget()->isAncestorOf(w);
        // A text view taller than the form's view is reached part by part.
        const bool larger = inForm
                            && (w->height() > scroll->viewport()->height()
                                || w->width() > scroll->viewport()->width());
        QVERIFY2(larger ? window().rect().intersects(inWindow) : window().rect().contains(inWindow),
                 qPrintable(w->objectName() + QLatin1Char(' ') + w->metaObject()->className()));
        const QRect onScreen(w->mapToGlobal(QPoint(0, 0)), w->size());
        QVERIFY2(larger ? screen.intersects(onScreen) : screen.contains(onScreen),
                 qPrintable(w->objectName() + QStringLiteral(" off the screen")));
        if (inForm) {
            const QRect inView(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
            const QRect view = scroll->viewport()->rect();
            QVERIFY2(larger ? view.intersects(inView) : view.contains(inView),
                     qPrintable(QStringLiteral("%1 (%2,%3 %4x%5) in %6x%7, form %8x%9")
                                    .arg(w->objectName())
                                    .arg(inView.x())
                                    .arg(inView.y())
                                    .arg(inView.width())
                                    .arg(inView.height())
                                    .arg(scroll->viewport()->width())
                                    .arg(scroll->viewport()->height())
                                    .arg(scroll->widget()->width())
                                    .arg(scroll->widget()->height())
                                + QStringLiteral(" v %1/%2")
                                      .arg(scroll->verticalScrollBar()->value())
                                      .arg(scroll->verticalScrollBar()->maximum())));
        }
        const QSize need = w->minimumSizeHint();
        QVERIFY2(w->width() >= need.width() && w->height() >= need.height(),
                 qPrintable(QStringLiteral("%1 %2: %3 x %4 < %5 x %6")
                                .arg(w->objectName(), w->metaObject()->className())
                                .arg(w->width())
                                .arg(w->height())
                                .arg(need.width())
                                .arg(need.height())));
        checked.insert(w);
    }
}

// The panel opens with most channel rows in view, whole, before any scrolling: the rows are
// what the operator works with.
void tst_WindowScreen::panelShowsRows()
{
    QCOMPARE(form()->verticalScrollBar()->value(), 0);
    QCOMPARE(form()->horizontalScrollBar()->value(), 0);
    const QRect view = form()->viewport()->rect();
    int whole = 0;
    for (const auto &row : window().channelRows()) {
        bool inside = true;
        for (QWidget *w : QList<QWidget *>{row.en, row.sigType, row.amp->parentWidget(), row.offs,
                                           row.freq, row.pha, row.duty, row.range, row.file})
            inside = inside && view.contains(inView(w));
        if (!inside)
            break;
        ++whole;
    }
    QVERIFY2(whole >= 5, qPrintable(QStringLiteral("%1 rows in a view of %2 x %3")
                                        .arg(whole)
                                        .arg(view.width())
                                        .arg(view.height())));
}

// Nothing of the form lies beside its view: its controls are reached by scrolling down only. In
// cycle mode the cycle total of a real set-up is read whole; in stream mode the echo control is
// there instead.
void tst_WindowScreen::formNeedsNoSidewaysScroll_data()
{
    QTest::addColumn<bool>("cycle");
    QTest::newRow("stream") << false;
    QTest::newRow("cycle") << true;
}

void tst_WindowScreen::formNeedsNoSidewaysScroll()
{
    QFETCH(bool, cycle);
    auto *mode = m_rig->child<QComboBox>("dacModeBox");
    mode->setCurrentIndex(
        mode->findData(int(cycle ? Kvaro::DevOutSyncConfig::OutSyncRamMode::Cycle
                                 : Kvaro::DevOutSyncConfig::OutSyncRamMode::Stream)));
    window().channelRows().at(0).en->setChecked(true);
    m_rig->press();
    QTRY_VERIFY(m_rig->led());
    auto *cycleInfo = m_rig->child<QLabel>("cycleInfo");
    QCOMPARE(cycleInfo->isVisible(), cycle);
    if (cycle)
        QVERIFY2(cycleInfo->text().contains(QRegularExpression(QStringLiteral("\\d+ \\(переход"))),
                 qPrintable(cycleInfo->text()));
    QCoreApplication::processEvents();

    QScrollArea *scroll = form();
    QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
    const int viewWidth = scroll->viewport()->width();
    QStringList beside;
    for (QWidget *w : scroll->widget()->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(scroll->widget()) || qobject_cast<QAbstractSpinBox *>(w->parentWidget())
            || qobject_cast<QComboBox *>(w->parentWidget()))
            continue;
        const QRect r = inView(w);
        if (r.left() < 0 || r.right() >= viewWidth)
            beside << w->objectName() + QLatin1Char(' ') + w->metaObject()->className();
    }
    QVERIFY2(beside.isEmpty(), qPrintable(beside.join(QStringLiteral(", "))));
    // The labels and texts the operator reads are shown whole.
    for (const char *name :
         {"label_16", "cycleInfo", "echoEn", "label_13", "syncStartModeLbl", "slaveSyncSrcLbl"}) {
        auto *w = m_rig->child<QWidget>(name);
        QVERIFY(w);
        if (w->isVisible())
            QVERIFY2(w->width() >= w->minimumSizeHint().width(), name);
    }
    QVERIFY2(cycleInfo->width() >= cycleInfo->fontMetrics().horizontalAdvance(cycleInfo->text()),
             qPrintable(QString::number(cycleInfo->width())));
}

// Low below the panel, the preview's charts still read whole: Qt Charts cuts a label that has no
// room to "...".
void tst_WindowScreen::previewLabelsWhole_data()
{
    QTest::addColumn<bool>("smallest");
    QTest::newRow("first start") << false;
    QTest::newRow("docks made as low as they go") << true;
}

void tst_WindowScreen::previewLabelsWhole()
{
    QFETCH(bool, smallest);
    auto *preview = window().findChild<PreviewDock *>();
    preview->raise();
    if (smallest)
        window().resizeDocks({preview}, {1}, Qt::Vertical);
    window().channelRows().at(0).en->setChecked(true);
    QSignalSpy drawn(preview, &PreviewDock::previewUpdated);
    QVERIFY(drawn.wait(5000));
    QCoreApplication::processEvents();
    const QList<QtCharts::QChartView *> views = preview->findChildren<QtCharts::QChartView *>();
    QVERIFY(!views.isEmpty());
    int labels = 0;
    for (QtCharts::QChartView *view : views) {
        if (!view->isVisible())
            continue;
        for (QGraphicsItem *item : view->scene()->items()) {
            const auto *text = dynamic_cast<QGraphicsTextItem *>(item);
            if (!text || !text->isVisible() || text->toPlainText().isEmpty())
                continue;
            const QString t = text->toPlainText();
            QVERIFY2(!t.endsWith(QStringLiteral("...")) && !t.endsWith(QChar(0x2026)),
                     qPrintable(QStringLiteral("\"%1\" in a chart of %2 x %3")
                                    .arg(t)
                                    .arg(view->width())
                                    .arg(view->height())));
            ++labels;
        }
    }
    // Ticks of both axes and the axes' titles.
    QVERIFY2(labels >= 6, qPrintable(QString::number(labels)));
}

// A stream's status line, the longest the bar shows, is read whole beside the "Предпросмотр"
// button.
void tst_WindowScreen::runStatusReadWhole()
{
    window().channelRows().at(0).en->setChecked(true);
    m_rig->press();
    QTRY_VERIFY(m_rig->led());
    auto *status = window().findChild<RunStatusLine *>();
    QVERIFY(status);
    QTRY_VERIFY(status->text().contains(QStringLiteral("буфер модуля")));
    const QString text = status->text();
    QVERIFY2(status->width() >= status->fontMetrics().horizontalAdvance(text),
             qPrintable(QStringLiteral("%1 px for \"%2\"").arg(status->width()).arg(text)));
    auto *button = window().findChild<QWidget *>(QStringLiteral("previewButton"));
    QVERIFY(button);
    QVERIFY(!status->geometry().intersects(button->geometry()));
    QVERIFY(
        window().rect().contains(QRect(status->mapTo(&window(), QPoint(0, 0)), status->size())));
}

void tst_WindowScreen::docksComeBackFromViewMenu()
{
    QMenu *view = nullptr;
    for (QAction *a : window().menuBar()->actions())
        if (a->text() == QStringLiteral("Вид"))
            view = a->menu();
    QVERIFY(view);
    const QList<QDockWidget *> docks = window().findChildren<QDockWidget *>();
    QCOMPARE(docks.size(), 2);
    for (QDockWidget *dock : docks) {
        QVERIFY(view->actions().contains(dock->toggleViewAction()));
        dock->close();
        QVERIFY(!dock->isVisible());
        dock->toggleViewAction()->trigger();
        QVERIFY(dock->isVisible());
    }
}

// The screen is Xvfb's, made before the application: the platform comes from it.
int main(int argc, char *argv[])
{
    XvfbScreen screen;
    std::string error;
    if (!screen.start(laptopScreen.width(), laptopScreen.height(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    screen.useForQt();
    QApplication app(argc, argv);
    tst_WindowScreen test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowscreen.moc"
