#include "app/PreviewDock.h"

#include "app/settings/SettingsFile.h"
#include "app/settings/WindowSettings.h"

#include <QAction>
#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QLabel>
#include <QLocale>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

using namespace QtCharts;

namespace {

// A long trace is drawn as a min/max envelope of two points per pixel column of the plot, which
// looks the same on a screen and draws in a fraction of the time (the chart strokes and maps
// every point it is given). Between these bounds: the plot's width is not known before it is
// laid out, and a trace shorter than the lower one is drawn as it is.
constexpr int minDrawnPoints = 1000;
constexpr int maxDrawnPoints = 4000;

QVector<QPointF> pointsOf(const QVector<double> &v, double x0, double dx, int maxPoints)
{
    QVector<QPointF> pts;
    const int n = v.size();
    if (n <= maxPoints) {
        pts.reserve(n);
        for (int i = 0; i < n; ++i)
            pts.append(QPointF(x0 + i * dx, v.at(i)));
        return pts;
    }
    const int buckets = maxPoints / 2;
    pts.reserve(buckets * 2);
    for (int b = 0; b < buckets; ++b) {
        const int from = int(qint64(n) * b / buckets);
        const int to = int(qint64(n) * (b + 1) / buckets);
        if (from >= to)
            continue;
        const auto mm = std::minmax_element(v.begin() + from, v.begin() + to);
        const int iMin = int(mm.first - v.begin());
        const int iMax = int(mm.second - v.begin());
        // In time order, so that the line does not run backwards.
        const int a = std::min(iMin, iMax), c = std::max(iMin, iMax);
        pts.append(QPointF(x0 + a * dx, v.at(a)));
        pts.append(QPointF(x0 + c * dx, v.at(c)));
    }
    return pts;
}

// Sets the axis to [lo, hi] with ticks at multiples of 1, 2 or 5 times a power of ten, about
// intervals + 1 of them, labelled with as many decimals as the tick step needs. The range is set
// once, as each change of range makes the chart map every point again.
void fitAxis(QValueAxis *axis, double lo, double hi, int intervals = 4)
{
    const double rough = std::max(hi - lo, 1e-12) / intervals;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    const double unit = rough / power;
    const double step = power * (unit <= 1.5 ? 1 : unit <= 3 ? 2 : unit <= 7 ? 5 : 10);
    // The axis lays its ticks out at each change: a range set under the old interval of a much
    // narrower one would make thousands of ticks for a moment (a constant's preview followed by
    // a sine's held the window for minutes). The interval spans both ranges while they change.
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(std::max({axis->tickInterval(), axis->max() - axis->min(), hi - lo}));
    axis->setRange(lo, hi);
    axis->setTickInterval(step);
    const int decimals = std::clamp(int(std::ceil(-std::log10(step) - 1e-9)), 0, 9);
    axis->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
}

// Fits a value axis to the samples. A flat trace (a constant level) still gets a span around its
// value, so that the axis never reads "0.0" at every tick.
void fitValueAxis(QValueAxis *axis, double lo, double hi, int intervals)
{
    if (!(lo <= hi)) { // no samples
        lo = -1;
        hi = 1;
    }
    const double mid = (lo + hi) / 2;
    const double half = std::max(hi - lo, PreviewDock::minValueSpan) * 0.55; // 5 % margins
    fitAxis(axis, mid - half, mid + half, intervals);
}

QString traceName(const SignalPreview::Trace &t, bool dig)
{
    if (dig)
        return PreviewDock::tr("Цифр. выходы");
    return PreviewDock::tr("Канал %1").arg(t.channel + 1);
}

QChartView *makeView(const QString &title, QValueAxis *&x, QValueAxis *&y, const QString &xTitle,
                     const QLocale &locale)
{
    auto *chart = new QChart;
    chart->setTitle(title);
    // The axes' numbers as the interface's language writes them, like every other number.
    chart->setLocalizeNumbers(true);
    chart->setLocale(locale);
    // No legend: it would take most of a narrow dock's width. The info text above marks each
    // trace's line with the trace's colour instead.
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    // Thin margins: in a low dock below the panel the axes' labels need the height.
    chart->setMargins(QMargins(4, 2, 4, 2));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setBackgroundRoundness(0);
    x = new QValueAxis;
    x->setTitleText(xTitle);
    y = new QValueAxis;
    y->setTitleText(PreviewDock::tr("В"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    auto *view = new QChartView(chart);
    // Lower, Qt Charts cuts the labels to "...": a low plot's three intervals, the labels below
    // it and the axis title, a line each, their paddings and a line to spare.
    view->setMinimumSize(240, 9 * QFontMetrics(x->labelsFont()).height());
    return view;
}

} // namespace

PreviewDock::PreviewDock(QWidget *parent)
    : QDockWidget(tr("Предпросмотр"), parent)
{
    setObjectName(QStringLiteral("previewDock"));
    auto *body = new QWidget(this);
    m_layout = new QBoxLayout(QBoxLayout::TopToBottom, body);
    m_info = new QLabel(body);
    m_info->setObjectName(QStringLiteral("previewInfo"));
    m_info->setTextFormat(Qt::RichText);
    m_info->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_info->setWordWrap(true);
    m_split = new QSplitter(Qt::Vertical, body);
    // The info text scrolls, so that the dock may be low on a small screen.
    auto *infoScroll = new QScrollArea(body);
    infoScroll->setWidgetResizable(true);
    infoScroll->setFrameShape(QFrame::NoFrame);
    infoScroll->setWidget(m_info);
    m_infoScroll = infoScroll;
    m_layout->addWidget(infoScroll);
    m_layout->addWidget(m_split, 1);
    setWidget(body);

    m_settle.setSingleShot(true);
    m_settle.setInterval(60);
    connect(&m_settle, &QTimer::timeout, this, &PreviewDock::startCompute);
    // A plot that grew or shrank much gets its envelopes drawn again for its width, once the
    // resizing has settled.
    m_widthSettle.setSingleShot(true);
    m_widthSettle.setInterval(100);
    connect(&m_widthSettle, &QTimer::timeout, this, &PreviewDock::draw);
    connect(&m_watcher, &QFutureWatcher<SignalPreview::Result>::finished, this,
            &PreviewDock::computeFinished);
}

void PreviewDock::resizeEvent(QResizeEvent *event)
{
    QDockWidget::resizeEvent(event);
    fitShape(event->size());
}

// The interface's language changed: its numbers in the text and on the axes.
void PreviewDock::changeEvent(QEvent *event)
{
    QDockWidget::changeEvent(event);
    if (event->type() != QEvent::LocaleChange || !m_view)
        return;
    m_view->chart()->setLocale(locale());
    m_joinView->chart()->setLocale(locale());
    draw();
}

// Below the panel the dock is wide and low: the text goes left of the charts and the charts side
// by side; beside the panel, tall and narrow, everything is stacked. Between the two shapes the
// arrangement stays as it is, so that a change of arrangement never flips it back.
void PreviewDock::fitShape(const QSize &size)
{
    bool wide;
    if (size.width() >= 3 * size.height())
        wide = true;
    else if (size.width() <= 2 * size.height())
        wide = false;
    else
        return;
    if (wide == (m_layout->direction() == QBoxLayout::LeftToRight))
        return;
    m_layout->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_split->setOrientation(wide ? Qt::Horizontal : Qt::Vertical);
    // Beside the charts the text keeps a readable column; above them it takes the width.
    const int column = fontMetrics().averageCharWidth() * 36;
    m_infoScroll->setMinimumWidth(wide ? column : 0);
    m_infoScroll->setMaximumWidth(wide ? column : QWIDGETSIZE_MAX);
    if (m_view) {
        showTitles();
        draw();
    }
}

bool PreviewDock::isLow() const
{
    return m_layout->direction() == QBoxLayout::LeftToRight;
}

// Low below the panel, the charts leave their titles out and the axis below names each chart:
// the height goes to the plot, whose labels Qt Charts would otherwise cut to "...".
void PreviewDock::showTitles()
{
    const bool low = isLow();
    m_view->chart()->setTitle(low ? QString() : tr("Отсчеты от начала"));
    m_joinView->chart()->setTitle(low ? QString() : tr("Стык цикла"));
    m_x->setTitleText(low ? tr("мс от начала") : tr("мс"));
}

// The charts cost a good part of the window's start: they are made when first needed, which the
// window arranges to be after its first paint.
void PreviewDock::ensureCharts()
{
    if (m_view)
        return;
    m_view = makeView(tr("Отсчеты от начала"), m_x, m_y, tr("мс"), locale());
    m_joinView = makeView(tr("Стык цикла"), m_joinX, m_joinY, tr("отсчеты от повтора"), locale());
    m_split->addWidget(m_view);
    m_split->addWidget(m_joinView);
    showTitles();
    connect(m_view->chart(), &QChart::plotAreaChanged, this, [this] {
        const int now = pointBudget();
        if (now == m_budget || std::abs(now - m_budget) * 4 < m_budget)
            return;
        const int shown = std::min(now, m_budget);
        const auto longer = [shown](const SignalPreview::Trace &t) {
            return t.samples.size() > shown;
        };
        if (std::any_of(m_result.dac.begin(), m_result.dac.end(), longer)
            || (m_result.hasDig && longer(m_result.dig)))
            m_widthSettle.start();
    });
}

void PreviewDock::restoreShown(const SettingsFile *file)
{
    m_settingsFile = file;
    {
        QSettings settings;
        setVisible(WindowSettings::readPreviewShown(settings).value_or(true));
    }
    // The action follows the user's showing and hiding only: not a window that closes or
    // minimises, not a tab of docks that is covered.
    m_shownSaver = connect(toggleViewAction(), &QAction::toggled, this, &PreviewDock::writeShown);
}

void PreviewDock::writeShown(bool shown)
{
    QString why;
    if (m_settingsFile && !m_settingsFile->mayWrite(why))
        return; // the window says why when it saves
    QSettings settings;
    WindowSettings::writePreviewShown(settings, shown);
}

void PreviewDock::stopSavingShown()
{
    if (!m_shownSaver)
        return;
    disconnect(m_shownSaver);
    writeShown(toggleViewAction()->isChecked());
}

PreviewDock::~PreviewDock()
{
    // The computation holds copies only; wait so that the watcher never outlives its result.
    m_watcher.waitForFinished();
}

void PreviewDock::setRequest(const SignalPreview::Request &req)
{
    ensureCharts();
    m_request = req;
    m_pending = true;
    m_settle.start();
}

int PreviewDock::pointBudget() const
{
    return std::clamp(int(2 * m_view->chart()->plotArea().width()), minDrawnPoints, maxDrawnPoints);
}

void PreviewDock::setSettleMs(int ms)
{
    m_settle.setInterval(ms);
}

void PreviewDock::startCompute()
{
    if (m_watcher.isRunning())
        return; // computeFinished starts the newest request
    m_pending = false;
    m_watcher.setFuture(QtConcurrent::run(SignalPreview::compute, m_request));
}

void PreviewDock::computeFinished()
{
    if (m_pending) {
        // The panel changed meanwhile: this result is already stale.
        startCompute();
        return;
    }
    showResult(m_watcher.result());
}

void PreviewDock::fill(QChart *chart, QList<QLineSeries *> &series, QValueAxis *x, QValueAxis *y,
                       int count)
{
    while (series.size() > count) {
        QLineSeries *s = series.takeLast();
        chart->removeSeries(s);
        delete s;
    }
    while (series.size() < count) {
        auto *s = new QLineSeries(chart);
        s->setUseOpenGL(false);
        chart->addSeries(s);
        s->attachAxis(x);
        s->attachAxis(y);
        series.append(s);
    }
}

void PreviewDock::showResult(const SignalPreview::Result &res)
{
    m_result = res;
    draw();
    emit previewUpdated();
}

void PreviewDock::draw()
{
    ensureCharts();
    const SignalPreview::Result &res = m_result;

    QVector<const SignalPreview::Trace *> traces;
    for (const auto &t : res.dac)
        traces.append(&t);
    if (res.hasDig)
        traces.append(&res.dig);
    const int n = res.err.isSuccess() ? traces.size() : 0;
    fill(m_view->chart(), m_series, m_x, m_y, n);
    const bool joinShown = res.cycleMode && res.err.isSuccess();
    fill(m_joinView->chart(), m_joinSeries, m_joinX, m_joinY, joinShown ? n : 0);
    m_joinView->setVisible(joinShown);

    double yMin = HUGE_VAL, yMax = -HUGE_VAL, joinMin = HUGE_VAL, joinMax = -HUGE_VAL;
    int frames = 1, join = 1;
    const double msPerFrame = res.genFreqHz > 0 ? 1000.0 / res.genFreqHz : 0;
    const int budget = pointBudget();
    m_budget = budget;
    for (int i = 0; i < n; ++i) {
        const auto &t = *traces.at(i);
        const bool dig = res.hasDig && i == n - 1;
        m_series[i]->setName(traceName(t, dig));
        m_series[i]->replace(pointsOf(t.samples, 0, msPerFrame, budget));
        frames = std::max(frames, int(t.samples.size()));
        for (double v : t.samples) {
            yMin = std::min(yMin, v);
            yMax = std::max(yMax, v);
        }
        if (joinShown) {
            m_joinSeries[i]->setName(traceName(t, dig));
            m_joinSeries[i]->setPointsVisible(true);
            m_joinSeries[i]->replace(pointsOf(t.join, -res.joinBefore, 1, budget));
            join = std::max(join, int(t.join.size()));
            // The join view has its own value range: a small step at the join shows large.
            for (double v : t.join) {
                joinMin = std::min(joinMin, v);
                joinMax = std::max(joinMax, v);
            }
        }
    }
    // One line a trace after the head line, in the order of the series.
    const QStringList lines = infoLines();
    QStringList html;
    for (int k = 0; k < lines.size(); ++k) {
        QString l = lines.at(k).toHtmlEscaped();
        if (k >= 1 && k - 1 < n)
            l.prepend(QStringLiteral("<span style=\"color:%1\">&#9632;</span> ")
                          .arg(m_series.at(k - 1)->color().name()));
        html << l;
    }
    m_info->setText(html.join(QLatin1String("<br>")));
    // A low plot has room for fewer labels: Qt Charts cuts labels closer than their height to
    // "...". Three intervals still give at least two.
    const int valueIntervals = isLow() ? 3 : 4;
    fitValueAxis(m_y, yMin, yMax, valueIntervals);
    fitAxis(m_x, 0, std::max(frames - 1, 1) * msPerFrame);
    fitValueAxis(m_joinY, joinMin, joinMax, valueIntervals);
    fitAxis(m_joinX, -res.joinBefore, std::max(join - res.joinBefore - 1, 1));
}

QString PreviewDock::infoText() const
{
    return infoLines().join(QLatin1Char('\n'));
}

QStringList PreviewDock::infoLines() const
{
    const SignalPreview::Result &res = m_result;
    if (!res.err.isSuccess())
        return {tr("Сигнал не может быть воспроизведен: %1").arg(res.err.msg())};
    QStringList lines;
    // Numbers as the interface's language writes them (the default locale follows it).
    const QLocale l;
    QString head
        = tr("Частота ЦАП: %1 Гц, режим: %2")
              .arg(l.toString(res.genFreqHz, 'f', 2), res.cycleMode ? tr("цикл") : tr("поток"));
    if (res.cycleMode && res.cycleSize > 0)
        head += tr(", длина цикла: %1 точек на канал").arg(l.toString(res.cycleSize));
    lines << head;
    auto line = [&](const SignalPreview::Trace &t, const QString &name) {
        if (t.requestedHz <= 0) {
            lines << tr("%1: без частоты").arg(name);
            return;
        }
        QString s = tr("%1: задано %2 Гц, реально %3 Гц (%4 ppm)")
                        .arg(name, l.toString(t.requestedHz, 'f', 4), l.toString(t.realHz, 'f', 4),
                             l.toString(t.deviationPpm, 'f', 3));
        if (t.hardGen)
            s += tr(", аппаратный генератор");
        lines << s;
    };
    for (const auto &t : res.dac)
        line(t, traceName(t, false));
    if (res.hasDig)
        line(res.dig, traceName(res.dig, true));
    return lines;
}
