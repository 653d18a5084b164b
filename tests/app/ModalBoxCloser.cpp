/*
 * Polls on a 10 ms timer for a visible message box that is the active modal widget, records its
 * icon, title and text, then closes it with Ok.
 */
#include "ModalBoxCloser.h"

#include <QApplication>

ModalBoxCloser::ModalBoxCloser()
{
    connect(&m_timer, &QTimer::timeout, this, &ModalBoxCloser::closeActiveBox);
    m_timer.start(10);
}

int ModalBoxCloser::count(QMessageBox::Icon icon) const
{
    int n = 0;
    for (const Box &box : m_boxes)
        n += box.icon == icon ? 1 : 0;
    return n;
}

void ModalBoxCloser::closeActiveBox()
{
    // Modal dialogs that are not message boxes fail the cast and are left open.
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    m_boxes.append({box->icon(), box->windowTitle(), box->text()});
    box->done(QMessageBox::Ok);
}
