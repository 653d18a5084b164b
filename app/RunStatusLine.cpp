/*
 * Turns run-status records into a one-line label text and polls a source for them on a timer.
 * start() stores the source, resets the burst counters and polls at once. Each poll passes the
 * record to showStatus(), which sets the label only when the text changed and, in stream mode with
 * known module figures, logs a warning at the first poll of each run of growing underflow counts.
 * stop() and showMessage() both end polling and drop the source. resizeEvent places the label over
 * the whole widget, not a layout.
 */
#include "app/RunStatusLine.h"

#include "kvaro/log/Log.h"

#include <QLabel>
#include <QLocale>

RunStatusLine::RunStatusLine(QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("runStatusLine"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(&m_timer, &QTimer::timeout, this, &RunStatusLine::poll);
}

QString RunStatusLine::statusText(const RunStatus &st)
{
    // A stopped run gets a fixed line, whatever the other fields hold.
    if (!st.running)
        return tr("Генерация остановлена");
    // Numbers as the interface's language writes them (the default locale follows it).
    const QLocale l;
    QString s = tr("Генерация: %1 Гц, %2")
                    .arg(l.toString(st.genFreqHz, 'f', 2), st.stream ? tr("поток") : tr("цикл"));
    if (st.stream) {
        // Buffer fill and underflow count appear only when the module's figures are known;
        // notTakingData is checked apart from that.
        if (st.moduleKnown)
            s += tr(", буфер модуля: %1 слов, опустошений: %2")
                     .arg(l.toString(qint64(st.fifoFill)), l.toString(qint64(st.underflows)));
        if (st.notTakingData)
            s += tr(", модуль не принимает данные");
    } else if (st.cycleSize > 0) {
        s += tr(", длина цикла: %1 точек на канал").arg(l.toString(qint64(st.cycleSize)));
    }
    return s;
}

void RunStatusLine::start(const Source &source, int intervalMs)
{
    m_source = source;
    m_lastUnderflows = 0;
    m_inBurst = false;
    m_loggedBursts = 0;
    m_timer.start(intervalMs);
    poll();
}

void RunStatusLine::stop()
{
    m_timer.stop();
    m_source = nullptr;
    m_label->clear();
}

void RunStatusLine::showMessage(const QString &text)
{
    m_timer.stop();
    m_source = nullptr;
    m_label->setText(text);
}

QString RunStatusLine::text() const
{
    return m_label->text();
}

QSize RunStatusLine::sizeHint() const
{
    // Width is measured on a fixed, typical long stream line; minimumSizeHint gives zero width so
    // the status bar may squeeze the widget.
    const QString typical = QStringLiteral(
        "Генерация: 192 000,00 Гц, поток, буфер модуля: 4 194 304 слов, опустошений: 0");
    return QSize(fontMetrics().horizontalAdvance(typical), m_label->sizeHint().height());
}

QSize RunStatusLine::minimumSizeHint() const
{
    return QSize(0, m_label->minimumSizeHint().height());
}

void RunStatusLine::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout owns the label, so it is stretched over the whole widget by hand on every resize.
    m_label->setGeometry(rect());
}

void RunStatusLine::poll()
{
    if (m_source)
        showStatus(m_source());
}

void RunStatusLine::showStatus(const RunStatus &st)
{
    const QString text = statusText(st);
    if (text != m_label->text())
        m_label->setText(text); // a label repaints on every setText
    // Underflow tracking needs a stream run with known module figures; other records leave the
    // burst state as it was.
    if (!st.stream || !st.moduleKnown)
        return;
    // Example: counts 0, 3, 5, 5, 7 over five polls log at 3 (a burst starts), not at 5 (still
    // growing), then at 7, because the steady poll at 5 ended the burst.
    const bool grew = st.underflows > m_lastUnderflows;
    if (grew && !m_inBurst) {
        ++m_loggedBursts;
        Kvaro::Log::instance().report(
            Kvaro::LogLevel::Warning,
            tr("Опустошение буфера модуля при потоковой генерации (всего: %1)")
                .arg(QLocale().toString(qint64(st.underflows))));
    }
    m_inBurst = grew;
    m_lastUnderflows = st.underflows;
}
