#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QTimer>

#include <vector>

class QPlainTextEdit;

namespace Kvaro {
class VKM58;
}

// The digital input monitor: after a set-up shows the first words of the module's input stream
// (the echo or the digital inputs) in hexadecimal and drains the rest, so that the module's
// input buffer never overflows. Reads what has arrived in bulk every few tens of milliseconds,
// without waiting.
// Threads: GUI thread only.
class InputMonitor : public QObject
{
    Q_OBJECT

public:
    // The monitor reads every intervalMs what has arrived, in blocks of blockWords, at most
    // maxBlocks a tick: 20 ms of echo at 192 kHz are 3840 words.
    static const int intervalMs = 20;
    static const int blockWords = 16384;
    static const int maxBlocks = 64;

    // view: where the words are shown; it outlives the monitor.
    explicit InputMonitor(QPlainTextEdit *view, QObject *parent = nullptr);

    // Clears the view and shows from now on the first shownWords words read from dev.
    void start(const QSharedPointer<Kvaro::VKM58> &dev, int shownWords);
    void stop();
    bool isActive() const { return m_timer.isActive(); }
    int wordsShown() const { return m_shown; }

private:
    void read();

    QPlainTextEdit *m_view;
    QTimer m_timer;
    QSharedPointer<Kvaro::VKM58> m_dev;
    int m_limit = 0;
    int m_shown = 0;              // words shown since start()
    std::vector<quint32> m_words; // one bulk read
};
