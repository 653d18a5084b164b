// The window on a laptop screen (1366 x 768): it fits, every control can be reached and none is
// squeezed, the docks do not widen it, and each dock comes back from the "Вид" menu.

#include "WindowRig.h"

#include "app/PreviewDock.h"
#include "kvaro/log/LogPanel.h"
#include "widgets/QLedIndicator.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The area a 1366 x 768 screen leaves a window with a task bar and a title bar.
const QSize laptopArea(1366, 768 - 40 - 30);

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

    void fitsLaptopScreen();
    void everyControlReachable();
    void docksComeBackFromViewMenu();

private:
    MainWindow &window() { return m_rig->window(); }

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
}

void tst_WindowScreen::cleanup()
{
    m_rig.reset();
}

void tst_WindowScreen::fitsLaptopScreen()
{
    const QSize withDocks = window().minimumSizeHint();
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

// At the laptop size every control of the form, the docks and the status bar is inside the
// window, the form's ones once scrolled to, and none is smaller than it needs.
void tst_WindowScreen::everyControlReachable()
{
    window().resize(laptopArea);
    QCoreApplication::processEvents();
    QCOMPARE(window().size(), laptopArea);
    auto *scroll = window().findChild<QScrollArea *>(QStringLiteral("centralScroll"));
    QVERIFY(scroll);
    int checked = 0;
    for (QWidget *w : window().findChildren<QWidget *>()) {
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
        ++checked;
    }
    QVERIFY2(checked > 80, qPrintable(QString::number(checked)));
    QVERIFY(window().findChild<QWidget *>(QStringLiteral("setSigButton"))->isVisible());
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

QTEST_MAIN(tst_WindowScreen)
#include "tst_windowscreen.moc"
