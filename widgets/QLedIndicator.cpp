/*
 * Implements the LED: the colour setters repaint at once, blinking drives the checked state
 * through single-shot timers, and painting draws three gradient circles whose innermost one
 * depends on isChecked. blink, blinkOff and scheduleBlinkOff share the m_blinking and
 * m_blinkPending flags, so requests made while a blink is running merge into one pending blink.
 */
#include "widgets/QLedIndicator.h"

#include <QPainter>
#include <QPen>
#include <QRadialGradient>
#include <QTimer>

QLedIndicator::QLedIndicator(QWidget *parent, int size)
    : QAbstractButton(parent)
{
    setMinimumSize(size, size);
    setMaximumHeight(size);
    setCheckable(true);
}

void QLedIndicator::setOnColor1(QColor c)
{
    m_onColor1 = c;
    update();
}

void QLedIndicator::setOffColor1(QColor c)
{
    m_offColor1 = c;
    update();
}

void QLedIndicator::setOnColor2(QColor c)
{
    m_onColor2 = c;
    update();
}

void QLedIndicator::setOffColor2(QColor c)
{
    m_offColor2 = c;
    update();
}

void QLedIndicator::setBlinkInterval(int ms)
{
    m_blinkInterval = qMax(0, ms); // a negative timeout would never fire and stall the blink
}

void QLedIndicator::blink()
{
    // Repeated calls during a blink only set the flag, so any number of them adds a single blink.
    if (m_blinking) {
        m_blinkPending = true;
        return;
    }
    m_blinking = true;
    setChecked(true);
    scheduleBlinkOff();
}

void QLedIndicator::blinkOff()
{
    // Each blink takes two timer rounds: the first switches the light off and schedules again, and
    // the second ends the blink or starts the pending one. For example, with a 200 ms interval, a
    // call at 300 ms lands in the dark phase, so a second blink starts at 400 ms and all of it
    // ends at 800 ms.
    if (isChecked()) {
        setChecked(false);
        scheduleBlinkOff();
        return;
    }
    m_blinking = false;
    if (m_blinkPending) {
        m_blinkPending = false;
        m_blinking = true;
        setChecked(true);
        scheduleBlinkOff();
    }
}

void QLedIndicator::scheduleBlinkOff()
{
    QTimer::singleShot(m_blinkInterval, this, &QLedIndicator::blinkOff);
}

void QLedIndicator::paintEvent(QPaintEvent *)
{
    // The drawing uses a 1000-unit square centred on the origin, scaled to the smaller side.
    const qreal s = qMin(width(), height());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.translate(width() / 2, height() / 2);
    painter.scale(s / 1000.0, s / 1000.0);

    const auto ellipse = [&painter](QPointF centre, const QColor &c0, const QColor &c1, int half) {
        // With its focus at a corner and a radius of 1500, the gradient never reaches c1 inside
        // the circle, whose far edge is at most about 1414 units away.
        QRadialGradient gradient(centre, 1500, centre);
        gradient.setColorAt(0, c0);
        gradient.setColorAt(1, c1);
        painter.setBrush(gradient);
        painter.drawEllipse(QRect(-half, -half, 2 * half, 2 * half));
    };
    const QColor light(224, 224, 224);
    const QColor dark(28, 28, 28);
    ellipse(QPointF(-500, -500), light, dark, 500); // outer ring
    ellipse(QPointF(500, 500), light, dark, 450);   // inner ring
    // When on, the light is lit from the top left; when off, its gradient starts at the bottom
    // right.
    if (isChecked())
        ellipse(QPointF(-500, -500), m_onColor1, m_onColor2, 400);
    else
        ellipse(QPointF(500, 500), m_offColor1, m_offColor2, 400);
}

void QLedIndicator::resizeEvent(QResizeEvent *event)
{
    // Repainting after the base handling redraws the circle for the new centre and the new smaller
    // side.
    QAbstractButton::resizeEvent(event);
    update();
}
