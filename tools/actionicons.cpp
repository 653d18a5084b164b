// Paints the small icons of the program's actions in the style of the window icon (a dark
// instrument face with bright strokes) and the two flags of the language switch.
// Usage: actionicons OUTPUT_DIR [SIZE]; writes clear.png, copy.png, select_all.png, ru.png, en.png.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace {

// Stroke colours shared by the icons; drawSelectAll fills with the same value as amber, but with
// an alpha of 50.
const QColor green(60, 230, 90);
const QColor amber(250, 190, 40);
const QColor red(240, 80, 60);

// Draws on a 256-unit square.
QImage paint(int size, const std::function<void(QPainter &)> &draw)
{
    // A premultiplied ARGB image filled with transparent leaves everything outside the rounded
    // face see-through in the saved PNG.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling by size/256 lets every drawing function use fixed coordinates. At the default size
    // of 32 the factor is 0.125, so an 8-unit pen becomes one pixel wide.
    p.scale(size / 256.0, size / 256.0);
    draw(p);
    return image;
}

void face(QPainter &p)
{
    QLinearGradient gradient(0, 0, 0, 256);
    gradient.setColorAt(0, QColor(38, 52, 74));
    gradient.setColorAt(1, QColor(14, 20, 32));
    p.setPen(QPen(QColor(120, 140, 170), 8));
    p.setBrush(gradient);
    // The rectangle is inset by 8 units and half of the 8-unit pen lies outside it, so the frame
    // stays inside the 256-unit square.
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 40, 40);
}

QPen stroke(const QColor &color, double width)
{
    // Round caps and joins make the ends and corners of lines rounded; every solid stroke in the
    // icons uses this pen.
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Three lines of text on a sheet.
void sheet(QPainter &p, const QRectF &r, const QColor &lines)
{
    p.setPen(stroke(QColor(200, 215, 235), 10));
    p.setBrush(QColor(30, 42, 62));
    p.drawRoundedRect(r, 10, 10);
    p.setPen(stroke(lines, 12));
    for (int i = 0; i < 3; ++i) {
        // The lines sit at one, two and three quarters of the sheet's height, inset 22 units from
        // each side. For the sheet in the clear icon (top 44, height 150) that gives y = 81.5, 119
        // and 156.5.
        const double y = r.top() + r.height() * (i + 1) / 4.0;
        p.drawLine(QPointF(r.left() + 22, y), QPointF(r.right() - 22, y));
    }
}

void drawClear(QPainter &p)
{
    face(p);
    sheet(p, QRectF(50, 44, 120, 150), QColor(110, 130, 160));
    p.setPen(stroke(red, 22));
    // The cross is drawn after the sheet, so it lies over the sheet's lower right corner; both
    // strokes span 130 to 210 on each axis.
    p.drawLine(QPointF(130, 130), QPointF(210, 210));
    p.drawLine(QPointF(210, 130), QPointF(130, 210));
}

void drawCopy(QPainter &p)
{
    face(p);
    sheet(p, QRectF(40, 36, 120, 140), QColor(110, 130, 160));
    // The second sheet is drawn last and covers the lower right part of the first; only its lines
    // are green.
    sheet(p, QRectF(96, 84, 120, 140), green);
}

void drawSelectAll(QPainter &p)
{
    face(p);
    p.setPen(QPen(amber, 10, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(250, 190, 40, 50));
    p.drawRect(QRectF(40, 40, 176, 176));
    p.setPen(stroke(green, 14));
    // y takes the values 80, 128 and 176, giving three lines inside the dashed rectangle.
    for (int y = 80; y <= 176; y += 48)
        p.drawLine(QPointF(68, y), QPointF(188, y));
}

// A flag on a 3:2 field with the face's frame colour around it.
void flagFrame(QPainter &p, const std::function<void(QPainter &, const QRectF &)> &fill)
{
    // The field is centred vertically on the square: 43 + 170/2 = 128.
    const QRectF field(8, 43, 240, 170);
    // Clipping keeps the flag inside the rounded corners. Restoring before the frame is stroked
    // removes the clip, so the outer half of the frame pen is not cut off.
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(field, 18, 18);
    p.setClipPath(clip);
    fill(p, field);
    p.restore();
    p.setPen(QPen(QColor(120, 140, 170), 8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(field, 18, 18);
}

void drawRu(QPainter &p)
{
    flagFrame(p, [](QPainter &q, const QRectF &f) {
        // Three equal horizontal bands, each 170/3 units high.
        const double h = f.height() / 3;
        q.fillRect(QRectF(f.left(), f.top(), f.width(), h), Qt::white);
        q.fillRect(QRectF(f.left(), f.top() + h, f.width(), h), QColor(0, 57, 166));
        q.fillRect(QRectF(f.left(), f.top() + 2 * h, f.width(), h), QColor(213, 43, 30));
    });
}

void drawEn(QPainter &p)
{
    flagFrame(p, [](QPainter &q, const QRectF &f) {
        const QColor blue(1, 33, 105);
        const QColor redCross(200, 16, 46);
        // Order matters: the wide white diagonals, then the narrower red ones on top of them, then
        // the central crosses. Each red band (34 units) is narrower than its white band (56
        // units), so a white border remains around it.
        q.fillRect(f, blue);
        q.setPen(QPen(Qt::white, 34));
        q.drawLine(f.topLeft(), f.bottomRight());
        q.drawLine(f.bottomLeft(), f.topRight());
        q.setPen(QPen(redCross, 12));
        q.drawLine(f.topLeft(), f.bottomRight());
        q.drawLine(f.bottomLeft(), f.topRight());
        const QPointF c = f.center();
        q.fillRect(QRectF(c.x() - 28, f.top(), 56, f.height()), Qt::white);
        q.fillRect(QRectF(f.left(), c.y() - 28, f.width(), 56), Qt::white);
        q.fillRect(QRectF(c.x() - 17, f.top(), 34, f.height()), redCross);
        q.fillRect(QRectF(f.left(), c.y() - 17, f.width(), 34), redCross);
    });
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR [SIZE]\n", argv[0]);
        return 2;
    }
    // toInt returns 0 for text that is not a number, which the range check below rejects.
    const int size = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 32;
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "size must be 16 to 1024 pixels\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    // Each entry pairs an output file name with the function that draws it, and every icon is
    // drawn at the same size.
    const struct
    {
        const char *name;
        void (*draw)(QPainter &);
    } icons[] = {{"clear.png", drawClear},
                 {"copy.png", drawCopy},
                 {"select_all.png", drawSelectAll},
                 {"ru.png", drawRu},
                 {"en.png", drawEn}};
    for (const auto &icon : icons) {
        const QString file = dir.filePath(QLatin1String(icon.name));
        // The first file that cannot be written ends the program with status 1; files written
        // before it remain.
        if (!paint(size, icon.draw).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
