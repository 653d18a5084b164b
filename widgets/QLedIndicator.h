#pragma once

#include <QAbstractButton>
#include <QColor>

// A round LED drawn with gradients: the button's checked state is the light (on = checked).
// GUI thread only; the blink timers are single-shot timers of this thread.
class QLedIndicator : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(QColor onColor1 READ onColor1 WRITE setOnColor1)
    Q_PROPERTY(QColor onColor2 READ onColor2 WRITE setOnColor2)
    Q_PROPERTY(QColor offColor1 READ offColor1 WRITE setOffColor1)
    Q_PROPERTY(QColor offColor2 READ offColor2 WRITE setOffColor2)

public:
    // The light is at least size x size pixels and at most size pixels high. The default size is
    // the one of the main window's LED, so a promoted form widget gets it without arguments.
    explicit QLedIndicator(QWidget *parent = nullptr, int size = 24);

    QColor onColor1() const { return m_onColor1; }
    QColor onColor2() const { return m_onColor2; }
    QColor offColor1() const { return m_offColor1; }
    QColor offColor2() const { return m_offColor2; }
    int blinkInterval() const { return m_blinkInterval; }
    bool isBlinking() const { return m_blinking; }

public slots:
    void setOnColor1(QColor c);
    void setOffColor1(QColor c);
    void setOnColor2(QColor c);
    void setOffColor2(QColor c);
    void setBlinkInterval(int ms);
    // One blink is blinkInterval ms on, then blinkInterval ms off. Calls during a blink add
    // exactly one more blink, however many there are.
    void blink();
    void blinkOff();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void scheduleBlinkOff();

    QColor m_onColor1{0, 255, 0};  // highlight when on
    QColor m_offColor1{0, 28, 0};  // highlight when off
    QColor m_onColor2{0, 192, 0};  // rim when on
    QColor m_offColor2{0, 128, 0}; // rim when off
    int m_blinkInterval = 200;     // ms, each blink phase
    bool m_blinking = false;
    bool m_blinkPending = false; // one more blink was asked for during a blink
};
