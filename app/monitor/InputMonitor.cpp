/*
 * Polls the module on a timer from start() until stop(). On each tick, read() takes in blocks
 * whatever input words have arrived. It appends the first m_limit words since start() to the view
 * as zero-padded six-digit hexadecimal, and reads but does not show the rest.
 */
#include "app/monitor/InputMonitor.h"

#include "kvaro/vkm58/VKM58.h"

#include <QPlainTextEdit>

InputMonitor::InputMonitor(QPlainTextEdit *view, QObject *parent)
    : QObject(parent)
    , m_view(view)
{
    connect(&m_timer, &QTimer::timeout, this, &InputMonitor::read);
}

void InputMonitor::start(const QSharedPointer<Kvaro::VKM58> &dev, int shownWords)
{
    m_dev = dev;
    m_limit = shownWords;
    m_shown = 0;
    m_view->clear();
    if (dev)
        m_timer.start(intervalMs);
}

void InputMonitor::stop()
{
    m_timer.stop();
    m_dev.reset();
}

void InputMonitor::read()
{
    if (!m_dev)
        return;
    m_words.resize(blockWords);
    QString shown;
    for (int block = 0; block < maxBlocks; ++block) {
        const int n = m_dev->rawWordsReceive(m_words.data(), blockWords, 0);
        if (n <= 0)
            break;
        for (int i = 0; i < n && m_shown < m_limit; ++i, ++m_shown)
            shown += QStringLiteral("0x")
                     + QStringLiteral("%1 ")
                           .arg(m_words[size_t(i)], 6, 16, QLatin1Char('0'))
                           .toUpper();
        // A short block means the module had no more words for now; a full one may leave more
        // behind.
        if (n < blockWords)
            break;
    }
    if (!shown.isEmpty()) {
        m_view->moveCursor(QTextCursor::End);
        m_view->insertPlainText(shown);
    }
}
