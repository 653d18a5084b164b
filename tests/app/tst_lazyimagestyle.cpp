// The program's style reads no image before the window is painted (reading the first image
// loads every image format plugin), and still draws what the platform's style draws: a group
// box's frame, the menu bar's extension icon once it is needed.

#include "app/LazyImageStyle.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <QtTest>

namespace {

bool imagePluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

// Pixels of img that differ from its top left corner (the window's background).
int marked(const QImage &img)
{
    int n = 0;
    const QRgb bg = img.pixel(0, 0);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) != bg;
    return n;
}

} // namespace

class tst_LazyImageStyle : public QObject
{
    Q_OBJECT

private slots:
    void windowPaintedWithoutImages();
    void extensionIconShownWhenNeeded();
};

// Runs first: nothing in this process has read an image yet.
void tst_LazyImageStyle::windowPaintedWithoutImages()
{
    QVERIFY(!imagePluginLoaded());
    QMainWindow w;
    w.menuBar()->addMenu(QStringLiteral("Вид"));
    auto *body = new QWidget(&w);
    auto *layout = new QVBoxLayout(body);
    auto *plain = new QGroupBox(QStringLiteral("Общие настройки"), body);
    plain->setLayout(new QVBoxLayout);
    plain->layout()->addWidget(new QLabel(QStringLiteral("Режим вывода"), plain));
    auto *checkable = new QGroupBox(QStringLiteral("Входные данные"), body);
    checkable->setCheckable(true);
    layout->addWidget(plain);
    layout->addWidget(checkable);
    w.setCentralWidget(body);
    w.resize(400, 300);
    const QImage shot = w.grab().toImage();
    QVERIFY(!imagePluginLoaded());
    // The frames are drawn: a column through the middle of a box crosses its top and bottom edge.
    for (QGroupBox *box : {plain, checkable}) {
        const QImage img = shot.copy(QRect(box->mapTo(&w, QPoint(0, 0)), box->size()));
        const int x = img.width() / 2;
        int edges = 0;
        for (int y = 1; y < img.height(); ++y)
            edges += img.pixel(x, y) != img.pixel(x, y - 1);
        QVERIFY2(edges >= 2, qPrintable(box->title()));
    }
}

void tst_LazyImageStyle::extensionIconShownWhenNeeded()
{
    const QIcon icon
        = QApplication::style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    QVERIFY(!icon.isNull());
    QScopedPointer<QStyle> platform(QStyleFactory::create(QStringLiteral("Fusion")));
    const QImage own = icon.pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage expected = platform->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton)
                                .pixmap(16)
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32);
    QVERIFY(marked(own) > 0);
    QCOMPARE(own, expected);
}

int main(int argc, char *argv[])
{
    QApplication::setStyle(new LazyImageStyle(QStringLiteral("Fusion")));
    QApplication app(argc, argv);
    tst_LazyImageStyle test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lazyimagestyle.moc"
