#include "widgets/QLedIndicator.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QtTest>

// Blink timings are checked with a lower bound close to the ideal and a generous upper bound: the
// point is the sequence and the phase lengths, not the precision of the machine's timers.
class tst_LedIndicator : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void blinkSequence_data();
    void blinkSequence();
    void drawsCentredCircleOfSmallerSide();
    void lightFollowsState();
};

void tst_LedIndicator::construction()
{
    QLedIndicator led(nullptr, 24);
    QVERIFY(led.isCheckable());
    QVERIFY(!led.isChecked());
    QCOMPARE(led.minimumSize(), QSize(24, 24));
    QCOMPARE(led.maximumHeight(), 24);
    QCOMPARE(led.blinkInterval(), 200);
    QCOMPARE(led.property("onColor1").value<QColor>(), QColor(0, 255, 0));
    QCOMPARE(led.property("offColor1").value<QColor>(), QColor(0, 28, 0));
    QCOMPARE(led.property("onColor2").value<QColor>(), QColor(0, 192, 0));
    QCOMPARE(led.property("offColor2").value<QColor>(), QColor(0, 128, 0));

    QVERIFY(led.setProperty("onColor1", QColor(Qt::red)));
    QCOMPARE(led.onColor1(), QColor(Qt::red));
}

void tst_LedIndicator::blinkSequence_data()
{
    QTest::addColumn<bool>("initiallyOn");
    QTest::addColumn<QList<int>>("callsAtMs"); // blink() calls, ms after the start
    QTest::addColumn<QList<bool>>("states");   // the LED states that follow, in order
    QTest::addColumn<int>("totalMs");          // until the blink is over, default interval

    QTest::newRow("one call") << false << QList<int>{0} << QList<bool>{true, false} << 400;
    QTest::newRow("three calls give two blinks")
        << false << QList<int>{0, 0, 0} << QList<bool>{true, false, true, false} << 800;
    QTest::newRow("call during the dark phase adds one blink")
        << false << QList<int>{0, 300} << QList<bool>{true, false, true, false} << 800;
    QTest::newRow("already on: goes dark and stays dark")
        << true << QList<int>{0} << QList<bool>{false} << 400;
}

void tst_LedIndicator::blinkSequence()
{
    QFETCH(bool, initiallyOn);
    QFETCH(QList<int>, callsAtMs);
    QFETCH(QList<bool>, states);
    QFETCH(int, totalMs);

    QLedIndicator led(nullptr, 24);
    led.setChecked(initiallyOn);

    QElapsedTimer clock;
    QList<bool> seen;
    QList<qint64> seenAtMs;
    connect(&led, &QAbstractButton::toggled, this, [&](bool on) {
        seen.append(on);
        seenAtMs.append(clock.elapsed());
    });

    clock.start();
    for (int at : callsAtMs) {
        if (at == 0)
            led.blink();
        else
            QTimer::singleShot(at, &led, &QLedIndicator::blink);
    }
    QVERIFY(led.isBlinking());
    QTRY_VERIFY_WITH_TIMEOUT(!led.isBlinking(), totalMs + 10000);
    const qint64 endMs = clock.elapsed();

    QCOMPARE(seen, states);
    QVERIFY2(endMs >= totalMs - 10, qPrintable(QString::number(endMs)));
    QVERIFY2(endMs <= totalMs + 5000, qPrintable(QString::number(endMs)));
    // Each change after the first comes no earlier than one interval after the previous one.
    for (int i = 1; i < seenAtMs.size(); ++i)
        QVERIFY2(seenAtMs[i] - seenAtMs[i - 1] >= 190, qPrintable(QString::number(i)));
    QCOMPARE(led.isChecked(), false);
}

// Columns of a row that the widget painted: those that differ from the background at the left edge.
static QPair<int, int> paintedSpan(const QImage &image, int row)
{
    const QRgb background = image.pixel(0, row);
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        if (image.pixel(x, row) != background) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return {first, last};
}

void tst_LedIndicator::drawsCentredCircleOfSmallerSide()
{
    QLedIndicator led(nullptr, 24);
    led.resize(80, 24);
    const QImage image = led.grab().toImage();
    QCOMPARE(image.size(), QSize(80, 24));

    // A 24-pixel circle centred in 80 columns spans columns 28 to 51.
    const auto span = paintedSpan(image, 12);
    QVERIFY2(qAbs(span.first - 28) <= 1, qPrintable(QString::number(span.first)));
    QVERIFY2(qAbs(span.second - 51) <= 1, qPrintable(QString::number(span.second)));
    // The top row is touched only near the centre column.
    const auto top = paintedSpan(image, 0);
    QVERIFY(top.first < 0 || (top.first >= 34 && top.second <= 45));
}

void tst_LedIndicator::lightFollowsState()
{
    QLedIndicator led(nullptr, 24);
    led.resize(24, 24);
    const QColor off = led.grab().toImage().pixelColor(12, 12);
    led.setChecked(true);
    const QColor on = led.grab().toImage().pixelColor(12, 12);

    QVERIFY2(on.green() > 150, qPrintable(on.name()));
    QVERIFY2(off.green() < 140, qPrintable(off.name()));
    QCOMPARE(on.red(), 0);
    QCOMPARE(off.red(), 0);
}

QTEST_MAIN(tst_LedIndicator)
#include "tst_ledindicator.moc"
