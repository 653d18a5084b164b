#pragma once

#include "app/SignalPreview.h"

#include <QDockWidget>
#include <QFutureWatcher>
#include <QTimer>

class QBoxLayout;
class QLabel;
class QScrollArea;
class QSplitter;
class SettingsFile;

namespace QtCharts {
class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;
} // namespace QtCharts

// The dock "Предпросмотр": plots what the panel's current values would make the module play,
// the real frequencies beside the requested ones, and in cycle mode the repetition point of the
// cycle magnified. A new request is computed on a worker thread a short moment after the last
// change, so typing in the panel is never held up; only the newest request is drawn.
// Threads: GUI thread only; SignalPreview::compute runs on the global thread pool.
class PreviewDock : public QDockWidget
{
    Q_OBJECT

public:
    // The value axis spans at least this much (V), so that a constant level shows as a line in
    // the middle with readable labels.
    static constexpr double minValueSpan = 1e-3;

    explicit PreviewDock(QWidget *parent = nullptr);
    ~PreviewDock() override;

    // Shows or hides the dock as the user last left it (the settings file, group "PreviewDock");
    // from then on each time the user hides or shows it is written there at once. Called once the
    // dock is in its window and the window's own state is restored. Nothing is written while
    // file (which outlives the dock's saving) says the file may not be written.
    void restoreShown(const SettingsFile *file);
    // Called before the window closes or is taken apart, which hides its docks without the
    // user's doing; writes whether the user left the dock shown.
    void stopSavingShown();

    // Makes the charts (also done by the first request).
    void ensureCharts();
    // Schedules a redraw for these values; earlier pending ones are dropped.
    void setRequest(const SignalPreview::Request &req);
    // Delay between the last change and the computation, ms.
    void setSettleMs(int ms);

    const SignalPreview::Result &result() const { return m_result; }
    QString infoText() const;
    // Plotted series, one per channel trace and then the digital line; for tests and benchmarks.
    QList<QtCharts::QLineSeries *> signalSeries() const { return m_series; }
    QList<QtCharts::QLineSeries *> joinSeries() const { return m_joinSeries; }
    QtCharts::QValueAxis *valueAxis() const { return m_y; }
    QtCharts::QValueAxis *joinValueAxis() const { return m_joinY; }
    // Draws a result now, on the calling thread.
    void showResult(const SignalPreview::Result &res);

signals:
    // A result was drawn.
    void previewUpdated();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fitShape(const QSize &size);
    // Below the panel: wide and low.
    bool isLow() const;
    void showTitles();
    // Whether the user left the dock shown, into the settings file when it changed there.
    void writeShown(bool shown);
    void startCompute();
    // The info text: a head line, then one line a trace in the order of the series.
    QStringList infoLines() const;
    // Draws m_result.
    void draw();
    // Points a long trace is drawn with: two per pixel column of the plot, within bounds.
    int pointBudget() const;
    void computeFinished();
    static void fill(QtCharts::QChart *chart, QList<QtCharts::QLineSeries *> &series,
                     QtCharts::QValueAxis *x, QtCharts::QValueAxis *y, int count);

    QTimer m_settle;
    QTimer m_widthSettle;
    int m_budget = 0; // pointBudget() of the last drawing
    QFutureWatcher<SignalPreview::Result> m_watcher;
    SignalPreview::Request m_request;
    QMetaObject::Connection m_shownSaver;
    const SettingsFile *m_settingsFile = nullptr; // the window's; checked before each write
    bool m_pending = false; // a request came while the previous one was computed
    SignalPreview::Result m_result;

    QBoxLayout *m_layout = nullptr;
    QScrollArea *m_infoScroll = nullptr;
    QLabel *m_info = nullptr;
    QSplitter *m_split = nullptr;
    QtCharts::QChartView *m_view = nullptr;
    QtCharts::QChartView *m_joinView = nullptr;
    QtCharts::QValueAxis *m_x = nullptr;
    QtCharts::QValueAxis *m_y = nullptr;
    QtCharts::QValueAxis *m_joinX = nullptr;
    QtCharts::QValueAxis *m_joinY = nullptr;
    QList<QtCharts::QLineSeries *> m_series;     // owned by the chart
    QList<QtCharts::QLineSeries *> m_joinSeries; // owned by the join chart
};
