// Paints the program's window icon: a dark instrument face with a sine wave above a pulse train,
// the two kinds of signal the generator makes. Usage: vkm58icon OUTPUT.png [SIZE]
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>

static QImage paintIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0); // drawn on a 256-unit square

    QLinearGradient face(0, 0, 0, 256);
    face.setColorAt(0, QColor(38, 52, 74));
    face.setColorAt(1, QColor(14, 20, 32));
    p.setPen(QPen(QColor(120, 140, 170), 6));
    p.setBrush(face);
    // Inset by 6 units with a 6-unit pen, the frame stays inside the square.
    p.drawRoundedRect(QRectF(6, 6, 244, 244), 36, 36);

    // Graticule
    p.setPen(QPen(QColor(70, 90, 120), 2, Qt::DotLine));
    // Vertical dotted lines at x = 48, 88, 128, 168 and 208, plus a horizontal line at y = 100,
    // the sine's axis.
    for (int x = 48; x < 240; x += 40)
        p.drawLine(x, 24, x, 232);
    p.drawLine(20, 100, 236, 100);

    QPainterPath sine;
    for (int x = 24; x <= 232; x += 2) {
        // A period of 104 units over the 208-unit span from 24 to 232 gives two full cycles with
        // an amplitude of 58, sampled every 2 units.
        const double y = 100 - 58 * qSin((x - 24) * 2 * M_PI / 104.0);
        if (x == 24)
            sine.moveTo(x, y);
        else
            sine.lineTo(x, y);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(60, 230, 90), 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(sine);

    QPainterPath pulses;
    pulses.moveTo(24, 222);
    // x takes the values 24, 76, 128 and 180, giving four pulses 42 units high, each running from
    // x+10 to x+36. The final segment carries the baseline on to 232.
    for (int x = 24; x < 232; x += 52) {
        pulses.lineTo(x + 10, 222);
        pulses.lineTo(x + 10, 180);
        pulses.lineTo(x + 36, 180);
        pulses.lineTo(x + 36, 222);
    }
    pulses.lineTo(232, 222);
    p.setPen(QPen(QColor(250, 190, 40), 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(pulses);
    return image;
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [SIZE]\n", argv[0]);
        return 2;
    }
    // A SIZE that is not a number becomes 0 and fails the range check.
    const int size = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 128;
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "size must be 16 to 1024 pixels\n");
        return 2;
    }
    if (!paintIcon(size).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
