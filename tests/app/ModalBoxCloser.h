#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

// Closes every message box that becomes the active modal widget while it lives, and remembers
// what each said, so that no box a test provokes ever blocks it. Polls every 10 ms on the test's
// (GUI) thread; the box's own event loop keeps the timer running.
class ModalBoxCloser : public QObject
{
    Q_OBJECT

public:
    struct Box
    {
        QMessageBox::Icon icon;
        QString title;
        QString text;
    };

    ModalBoxCloser();

    const QVector<Box> &boxes() const { return m_boxes; }
    int count(QMessageBox::Icon icon) const;
    void clear() { m_boxes.clear(); }

private:
    void closeActiveBox();

    QTimer m_timer;
    QVector<Box> m_boxes;
};
