#pragma once

#include "kvaro/log/LogLevel.h"

#include <QDockWidget>
#include <QHash>

class QAction;
class QMenu;
class QTableView;
class QTimer;
class TableCopyAction;

namespace Kvaro {

class LogModel;

// Dockable view of the journal: the records in a table coloured by level, a context menu (copy,
// select all, clear, the level filter, row-height recalculation) and automatic scrolling while
// the newest line is in sight. GUI thread only.
class LogPanel : public QDockWidget
{
    Q_OBJECT

public:
    explicit LogPanel(QWidget *parent = nullptr);
    ~LogPanel() override;

    LogModel *model() const { return m_model; }
    QTableView *view() const { return m_view; }
    QMenu *contextMenu() const { return m_menu; }
    // Whether inserted rows still wait for their heights (measured over the next event loop
    // turns).
    bool rowsPending() const { return m_pendingFirst >= 0; }

public slots:
    void clear();
    void resizeRows();

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void showContextMenu(QPoint point);
    void lvlActTriggered(QAction *act);
    void retranslateUi();
    void checkScroll();
    void onInserted(const QModelIndex &parent, int first, int last);
    void updateInsertedRows();

private:
    QTableView *m_view;
    QAction *m_clearAction;
    QAction *m_selectAllAction;
    QAction *m_rowSizeAction;
    TableCopyAction *m_copyAction;
    QMenu *m_menu;
    QMenu *m_levelMenu;
    QHash<QAction *, LogLevel::Number> m_levelActions;
    LogModel *m_model;
    // Set by checkScroll when the newest line was in sight before an insertion.
    bool m_followBottom = true;
    // Whether the header's default row height has been set from a record.
    bool m_lineHeightKnown = false;
    // Inserted rows not yet measured by updateInsertedRows (-1: none). Measuring the first row
    // after a change costs time in proportion to the table, so rows are measured once per turn
    // of the event loop, not once per record.
    int m_pendingFirst = -1;
    int m_pendingLast = -1;
    QTimer *m_rowTimer;
};

} // namespace Kvaro
