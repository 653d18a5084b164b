#pragma once

#include <QAction>

class QTableView;

// Copies the selected cells of a table view as text: cells of a row separated by tabs, rows by
// line feeds, without a final separator. Active through the standard copy keys while the view has
// focus. Parented to the view.
class TableCopyAction : public QAction
{
    Q_OBJECT

public:
    explicit TableCopyAction(QTableView *view);

    // The text that copy() puts on the clipboard; empty without a selection.
    QString selectedText() const;

public slots:
    void copy();
    void retranslate();

private:
    QTableView *m_view;
};
