#include "kvaro/log/LogPanel.h"

#include "kvaro/log/DeferredIcon.h"
#include "kvaro/log/Log.h"
#include "kvaro/log/LogModel.h"
#include "kvaro/log/TableCopyAction.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

// The icons live in the library's own resource bundle; a static library must register it
// explicitly, outside any namespace.
static void initLogViewResources()
{
    Q_INIT_RESOURCE(kvarologview);
}

namespace Kvaro {

namespace {
// Rows measured in one turn of the event loop (some tens of milliseconds): a filter change over a
// long history shows at once and the rest of the rows get their heights in the following turns.
const int rowsPerTurn = 1000;
} // namespace

LogPanel::LogPanel(QWidget *parent)
    : QDockWidget(parent)
{
    initLogViewResources();
    setObjectName(QStringLiteral("KvaroLogPanel"));

    m_model = new LogModel(this);
    m_view = new QTableView(this);
    m_view->horizontalHeader()->hide();
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setMinimumWidth(320);
    m_view->setStyleSheet(QStringLiteral("QTableView::item { padding: 3px;}"));
    m_view->setModel(m_model);
    m_view->setColumnWidth(LogModel::TimeColumn, 175);
    m_view->setColumnWidth(LogModel::LevelColumn, 135);

    m_rowTimer = new QTimer(this);
    m_rowTimer->setSingleShot(true);
    m_rowTimer->setInterval(0);
    connect(m_rowTimer, &QTimer::timeout, this, &LogPanel::updateInsertedRows);

    connect(m_model, &LogModel::rowsAboutToBeInserted, this, &LogPanel::checkScroll);
    connect(m_model, &LogModel::rowsInserted, this, &LogPanel::onInserted);
    checkScroll();

    // The keys of the view's actions act only while the view has the focus: Ctrl+D or Ctrl+A
    // typed in another widget of the window is that widget's.
    m_clearAction = new QAction(m_view);
    m_clearAction->setIcon(DeferredIcon::fromFile(QStringLiteral(":/icons/clear.png")));
    m_clearAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_clearAction, &QAction::triggered, this, &LogPanel::clear);
    m_view->addAction(m_clearAction);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, &LogPanel::showContextMenu);

    m_menu = new QMenu(this);

    m_copyAction = new TableCopyAction(m_view);
    m_copyAction->setIcon(DeferredIcon::fromFile(QStringLiteral(":/icons/copy.png")));
    m_view->addAction(m_copyAction);
    m_menu->addAction(m_copyAction);

    m_selectAllAction = new QAction(this);
    m_selectAllAction->setIcon(DeferredIcon::fromFile(QStringLiteral(":/icons/select_all.png")));
    m_selectAllAction->setShortcuts(QKeySequence::SelectAll);
    m_selectAllAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_selectAllAction, &QAction::triggered, m_view, &QTableView::selectAll);
    m_view->addAction(m_selectAllAction);
    m_menu->addAction(m_selectAllAction);

    m_menu->addAction(m_clearAction);

    m_levelMenu = m_menu->addMenu(QString());
    auto *levelGroup = new QActionGroup(this);
    levelGroup->setExclusive(true);
    const QList<LogLevel> levels = Log::instance().logLevels();
    for (const LogLevel &lvl : levels) {
        auto *act = new QAction(levelGroup);
        act->setCheckable(true);
        act->setChecked(lvl.number() == m_model->logLevel().number());
        m_levelActions.insert(act, lvl.number());
    }
    connect(levelGroup, &QActionGroup::triggered, this, &LogPanel::lvlActTriggered);
    m_levelMenu->addActions(levelGroup->actions());

    m_rowSizeAction = new QAction(this);
    connect(m_rowSizeAction, &QAction::triggered, this, &LogPanel::resizeRows);
    m_menu->addAction(m_rowSizeAction);

    retranslateUi();
    setWidget(m_view);
    connect(this, &QDockWidget::visibilityChanged, this, &LogPanel::resizeRows);
}

LogPanel::~LogPanel() = default;

void LogPanel::clear()
{
    m_model->clear();
}

void LogPanel::resizeRows()
{
    m_view->resizeRowsToContents();
    m_view->viewport()->update();
}

void LogPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QDockWidget::changeEvent(event);
}

void LogPanel::showContextMenu(QPoint point)
{
    m_menu->popup(m_view->viewport()->mapToGlobal(point));
}

void LogPanel::lvlActTriggered(QAction *act)
{
    const auto it = m_levelActions.constFind(act);
    if (it == m_levelActions.constEnd())
        return;
    m_model->setLogLevel(Log::instance().level(it.value()));
}

void LogPanel::retranslateUi()
{
    setWindowTitle(tr("Log"));
    m_levelMenu->setTitle(tr("Show log level"));
    m_clearAction->setText(tr("Clear"));
    m_clearAction->setShortcut(QKeySequence(tr("Ctrl+D")));
    m_selectAllAction->setText(tr("Select All"));
    m_rowSizeAction->setText(tr("Recalculate rows size"));
    m_copyAction->retranslate();
    for (auto it = m_levelActions.cbegin(); it != m_levelActions.cend(); ++it)
        it.key()->setText(Log::instance().level(it.value()).name());
}

void LogPanel::checkScroll()
{
    // Rows still pending count as being at the bottom: the bar has not caught up with them yet.
    if (m_rowTimer->isActive())
        return;
    const QScrollBar *bar = m_view->verticalScrollBar();
    m_followBottom = bar->value() >= bar->maximum();
}

void LogPanel::onInserted(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    if (m_pendingFirst < 0 || first < m_pendingFirst)
        m_pendingFirst = first;
    m_pendingLast = qMax(m_pendingLast, last);
    m_rowTimer->start();
}

void LogPanel::updateInsertedRows()
{
    const int first = qMax(m_pendingFirst, 0);
    const int last = qMin(m_pendingLast, m_model->rowCount() - 1);
    const int chunkLast = qMin(last, first + rowsPerTurn - 1);
    if (chunkLast < last) {
        m_pendingFirst = chunkLast + 1;
        m_rowTimer->start();
    } else {
        m_pendingFirst = m_pendingLast = -1;
    }

    // A row's height hint needs the row positions, which the header recomputes for the whole
    // table after every change; so the rows of a burst are measured together, and the header's
    // default height follows the lowest row seen (a one-line record) so that only taller rows
    // change a size.
    QHeaderView *rows = m_view->verticalHeader();
    for (int row = first; row <= chunkLast; ++row) {
        m_view->resizeRowToContents(row);
        const int height = rows->sectionSize(row);
        if (!m_lineHeightKnown || height < rows->defaultSectionSize()) {
            m_lineHeightKnown = true;
            rows->setMinimumSectionSize(qMin(rows->minimumSectionSize(), height));
            rows->setDefaultSectionSize(height);
        }
    }
    if (m_followBottom)
        m_view->scrollToBottom();
}

} // namespace Kvaro
