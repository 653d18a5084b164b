#pragma once

#include "app/run/RunStatus.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;

// The status line of a running generation: rate, mode, and the module's buffer fill and
// underrun count in stream mode or the cycle length in cycle mode, polled a few times a second.
// A burst of underruns (underruns seen in consecutive polls) is logged once.
// The text sits in a label of its own that this widget places by hand: a label that changes its
// text asks its parent's layout to recompute, and in the status bar that redraws the whole bar
// four times a second; here only the text is redrawn.
// Threads: GUI thread only; the source is called there.
class RunStatusLine : public QWidget
{
    Q_OBJECT

public:
    using Source = std::function<RunStatus()>;

    explicit RunStatusLine(QWidget *parent = nullptr);

    static QString statusText(const RunStatus &st);

    // Starts polling source; stop() ends it and clears the line.
    void start(const Source &source, int intervalMs = 250);
    void stop();
    bool isPolling() const { return m_timer.isActive(); }
    // Shows text instead of a run's status (an event that ended or changed the output); the
    // next start() or stop() replaces it.
    void showMessage(const QString &text);
    // Shows one status record (what a poll does).
    void showStatus(const RunStatus &st);
    // Bursts of underruns logged since start().
    int loggedBursts() const { return m_loggedBursts; }
    QString text() const;

    // Room for a typical stream line; the bar gives it what is left.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void poll();

    QLabel *m_label;
    QTimer m_timer;
    Source m_source;
    quint32 m_lastUnderflows = 0;
    bool m_inBurst = false;
    int m_loggedBursts = 0;
};
Q_DECLARE_METATYPE(RunStatus)
