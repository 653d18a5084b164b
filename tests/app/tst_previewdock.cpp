/*
 * Tests PreviewDock on its own, feeding it requests or ready results and reading back its chart
 * series, axes and info text. Requests go through setRequest, which works asynchronously and
 * announces each drawn result with previewUpdated. Results given to showResult are drawn at once.
 * initTestCase switches the interface language before any dock is made, because the expected
 * channel names and number formats depend on it.
 */
#include "app/PreviewDock.h"

#include "kvaro/signals/AnalogSignalConstConfig.h"
#include "kvaro/signals/AnalogSignalSinConfig.h"
#include "widgets/QtTranslationSwitch.h"

#include <QLabel>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <QtTest>

using SigPtr = QSharedPointer<Kvaro::SignalConfig>;

namespace {
// Builds a one-channel sine request on DAC entry 3 with 500 frames and a 10-frame join on each
// side. The dock names that entry Канал 4, so channels are shown one-based.
SignalPreview::Request sineRequest(double freqHz, double genFreqHz)
{
    SignalPreview::Request req;
    req.genFreqHz = genFreqHz;
    req.frames = 500;
    req.joinFrames = 10;
    req.dac.append(
        {3, SigPtr(new Kvaro::AnalogSignalSinConfig(1.0, 0.5, freqHz, 0)), false, nullptr});
    return req;
}
} // namespace

class tst_PreviewDock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void plotsTheComputedSamples();
    void onlyTheNewestRequestIsDrawn();
    void longTracesAreEnveloped();
    void fitFailureShowsNoCurves();
    void constantLevelKeepsAReadableAxis_data();
    void constantLevelKeepsAReadableAxis();
};

// Must run before any dock exists. The expected texts below, such as 1 000,0000 with a
// non-breaking space and a decimal comma, follow this locale.
void tst_PreviewDock::initTestCase()
{
    // The window's interface language, which its numbers follow.
    QtTranslationSwitch::instance()->setLanguage(QStringLiteral("ru"));
}

void tst_PreviewDock::plotsTheComputedSamples()
{
    PreviewDock dock;
    dock.show();
    QSignalSpy updated(&dock, &PreviewDock::previewUpdated);
    dock.setRequest(sineRequest(1000, 96000));
    // Five seconds covers the asynchronous computation; failing to get the signal ends the test
    // here.
    QVERIFY(updated.wait(5000));

    const SignalPreview::Result &res = dock.result();
    // 96000 / 1000 = 96 frames per period, so the cycle closes on a whole number of frames.
    QCOMPARE(res.cycleSize, 96);
    QCOMPARE(dock.signalSeries().size(), 1);
    QCOMPARE(dock.joinSeries().size(), 1);
    QCOMPARE(dock.signalSeries().at(0)->name(), QStringLiteral("Канал 4"));
    const QVector<QPointF> pts = dock.signalSeries().at(0)->pointsVector();
    QCOMPARE(pts.size(), 500);
    for (int k = 0; k < pts.size(); ++k) {
        QCOMPARE(pts.at(k).y(), res.dac.at(0).samples.at(k));
        // The x axis is in milliseconds: frame k lies at k / 96000 s, so frame 96 is at 1.0 ms.
        QVERIFY(qAbs(pts.at(k).x() - k * 1000.0 / 96000) < 1e-9);
    }
    // The join view: frames before the repetition point at negative positions.
    const QVector<QPointF> join = dock.joinSeries().at(0)->pointsVector();
    // 10 frames before and 10 after the repetition point. Point 10 at x = 0 is cycle frame 0, and
    // point 9 is frame 95, the last one before the cycle repeats.
    QCOMPARE(join.size(), 20);
    QCOMPARE(join.first().x(), -10.0);
    QCOMPARE(join.at(10).x(), 0.0);
    QCOMPARE(join.at(10).y(), res.dac.at(0).samples.at(0));
    QCOMPARE(join.at(9).y(), res.dac.at(0).samples.at(95));
    QVERIFY(dock.infoText().contains(QStringLiteral("длина цикла: 96")));
    // No legend: the trace's line in the info text carries the trace's colour.
    const auto *info = dock.findChild<QLabel *>(QStringLiteral("previewInfo"));
    QVERIFY(info);
    // The label is rich text, so the series colour's #rrggbb name appears in it.
    QVERIFY(info->text().contains(dock.signalSeries().at(0)->color().name()));
    QVERIFY(!dock.signalSeries().at(0)->chart()->legend()->isVisible());
    // An exact 1000 Hz needs no cycle adjustment, so requested and real frequency match and the
    // deviation is 0 ppm.
    QVERIFY(dock.infoText().contains(
        QString::fromUtf8("Канал 4: задано 1\u00a0000,0000 Гц, реально 1\u00a0000,0000 Гц "
                          "(0,000 ppm)")));
}

void tst_PreviewDock::onlyTheNewestRequestIsDrawn()
{
    // Typing sends one request per keystroke; the preview settles on the last one.
    PreviewDock dock;
    QSignalSpy updated(&dock, &PreviewDock::previewUpdated);
    for (int f = 100; f <= 1000; f += 100)
        dock.setRequest(sineRequest(f, 48000));
    // Exactly one update after ten requests means the earlier requests were dropped. They were
    // neither drawn late nor queued.
    QVERIFY(updated.wait(5000));
    // Gives any stray late update time to arrive before the count is checked.
    QTest::qWait(300);
    QCOMPARE(updated.size(), 1);
    QCOMPARE(dock.result().dac.at(0).requestedHz, 1000.0);
}

void tst_PreviewDock::longTracesAreEnveloped()
{
    // Many frames are drawn as their min/max envelope, which keeps every peak.
    PreviewDock dock;
    SignalPreview::Request req = sineRequest(50, 192000);
    // One second of 50 Hz at 192 kHz, far more frames than any plot is wide.
    req.frames = 192000;
    SignalPreview::Result res = SignalPreview::compute(req);
    dock.showResult(res);
    const QVector<QPointF> pts = dock.signalSeries().at(0)->pointsVector();
    // Before the dock is laid out the envelope is capped at 4000 points, yet the min and max of
    // the points must equal the raw samples' extremes.
    QVERIFY(pts.size() <= 4000);
    double lo = 1e9, hi = -1e9;
    for (const QPointF &p : pts) {
        lo = std::min(lo, p.y());
        hi = std::max(hi, p.y());
    }
    const auto mm = std::minmax_element(res.dac.at(0).samples.begin(), res.dac.at(0).samples.end());
    QCOMPARE(lo, *mm.first);
    QCOMPARE(hi, *mm.second);

    // Laid out, the plot gets two points per pixel column, whatever its width.
    dock.resize(900, 600);
    dock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dock));
    dock.showResult(res);
    QtCharts::QLineSeries *series = dock.signalSeries().at(0);
    const auto twoPerColumn = [series] {
        const double width = series->chart()->plotArea().width();
        const int drawn = series->count();
        // Two points (min and max) per pixel column; the lower bound of 2·width − 4 allows for
        // rounding of a fractional plot width.
        return drawn <= 2 * width && drawn > 2 * width - 4;
    };
    QVERIFY(series->chart()->plotArea().width() > 500);
    QVERIFY(twoPerColumn());
    // A much wider plot is drawn again for its width, without a new result.
    dock.resize(1600, 600);
    // Resizing is handled through later events, so the width and point count are polled rather
    // than checked at once.
    QTRY_VERIFY(series->chart()->plotArea().width() > 1200);
    QTRY_VERIFY2(twoPerColumn(), qPrintable(QStringLiteral("%1 points, %2 px")
                                                .arg(series->count())
                                                .arg(series->chart()->plotArea().width())));
}

void tst_PreviewDock::fitFailureShowsNoCurves()
{
    PreviewDock dock;
    // A valid result is drawn first, so the test proves that a failed fit removes the old curves
    // rather than just adding none.
    dock.showResult(SignalPreview::compute(sineRequest(1000, 96000)));
    SignalPreview::Request req = sineRequest(1000, 96000);
    // Allowing zero cycle frames makes every cycle fit fail.
    req.maxCycleFrames = [](const Kvaro::OutRamSignalGenerator &) {
        return 0;
    };
    dock.showResult(SignalPreview::compute(req));
    QVERIFY(dock.signalSeries().isEmpty());
    QVERIFY(dock.infoText().startsWith(QStringLiteral("Сигнал не может быть воспроизведен")));
}

void tst_PreviewDock::constantLevelKeepsAReadableAxis_data()
{
    QTest::addColumn<QVector<double>>("levels");
    QTest::newRow("0 V") << QVector<double>{0};
    QTest::newRow("2.5 V") << QVector<double>{2.5};
    QTest::newRow("-9.99 V") << QVector<double>{-9.99};
    // Eight channels at one level: the axis must stay readable when every trace is flat at the
    // same value.
    QTest::newRow("all channels at 1.234 V") << QVector<double>(8, 1.234);
}

void tst_PreviewDock::constantLevelKeepsAReadableAxis()
{
    // A flat trace must not collapse the value axis to a zero span with every label alike.
    QFETCH(QVector<double>, levels);
    SignalPreview::Request req;
    req.genFreqHz = 96000;
    req.frames = 100;
    for (int ch = 0; ch < levels.size(); ++ch)
        req.dac.append(
            {ch, SigPtr(new Kvaro::AnalogSignalConstConfig(levels.at(ch))), false, nullptr});
    PreviewDock dock;
    dock.showResult(SignalPreview::compute(req));
    for (QtCharts::QValueAxis *axis : {dock.valueAxis(), dock.joinValueAxis()}) {
        const double level = levels.at(0);
        // minValueSpan is the smallest span the dock allows; the axis range is widened to at least
        // this when the data is flat.
        QVERIFY2(axis->max() - axis->min() >= PreviewDock::minValueSpan,
                 qPrintable(QStringLiteral("%1 .. %2").arg(axis->min()).arg(axis->max())));
        // The level lies inside, clear of the edges.
        const double edge = 0.2 * (axis->max() - axis->min());
        QVERIFY(axis->min() + edge < level && level < axis->max() - edge);
        // At least two ticks, neighbouring ones read differently, and the level reads as itself.
        const double step = axis->tickType() == QtCharts::QValueAxis::TicksDynamic
                                ? axis->tickInterval()
                                : (axis->max() - axis->min()) / (axis->tickCount() - 1);
        QVERIFY(step > 0 && axis->max() - axis->min() >= 2 * step);
        const QByteArray format = axis->labelFormat().toLatin1();
        // The label format must have enough decimals that adjacent ticks print differently.
        QVERIFY(QString::asprintf(format.constData(), level)
                != QString::asprintf(format.constData(), level + step));
        // Printing and parsing back must return the exact level, so a value such as 1.234 is not
        // rounded away.
        QCOMPARE(QString::asprintf(format.constData(), level).toDouble(), level);
    }
}

QTEST_MAIN(tst_PreviewDock)
#include "tst_previewdock.moc"
