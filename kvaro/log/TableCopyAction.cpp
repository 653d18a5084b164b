/*
 * Puts the view's selected cells on the clipboard as text. selectedText() sorts the selected
 * indexes and joins their display texts, and copy() writes that text. retranslate() sets the
 * labels at construction and again on each language change.
 */
#include "kvaro/log/TableCopyAction.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>

TableCopyAction::TableCopyAction(QTableView *view)
    : QAction(view)
    , m_view(view)
{
    setShortcuts(QKeySequence::Copy);
    // The copy keys act only while the view itself has the focus.
    setShortcutContext(Qt::WidgetShortcut);
    connect(this, &QAction::triggered, this, &TableCopyAction::copy);
    retranslate();
}

QString TableCopyAction::selectedText() const
{
    if (!m_view->selectionModel())
        return QString();
    QModelIndexList indexes = m_view->selectionModel()->selectedIndexes();
    if (indexes.isEmpty())
        return QString();
    // QModelIndex orders by row, then by column, so the cells (1,0), (0,1), (0,0) come out as
    // (0,0), (0,1), (1,0). Each cell is written when the next kept cell is reached: a tab follows
    // it when that cell is in the same row, a line feed otherwise. This gives "a", tab, "b", line
    // feed, "c", and the last cell gets no separator.
    std::sort(indexes.begin(), indexes.end());

    QString text;
    QModelIndex previous = indexes.takeFirst();
    for (const QModelIndex &index : qAsConst(indexes)) {
        if (m_view->isRowHidden(index.row()) || m_view->isColumnHidden(index.column()))
            continue;
        text += previous.data(Qt::DisplayRole).toString();
        text += index.row() == previous.row() ? QLatin1Char('\t') : QLatin1Char('\n');
        previous = index;
    }
    text += previous.data(Qt::DisplayRole).toString();
    return text;
}

void TableCopyAction::copy()
{
    if (!m_view->selectionModel() || !m_view->selectionModel()->hasSelection())
        return;
    QApplication::clipboard()->setText(selectedText());
}

void TableCopyAction::retranslate()
{
    setText(tr("&Copy"));
    setStatusTip(tr("Copy selected text"));
}
