// The reference of the start-up benchmark: the least a Qt Widgets program does to show a main
// window with a line of text, as large as the program's window at its first start (the screen's
// free area), so that both paint the same area.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setCentralWidget(new QLabel(QStringLiteral("VKM58Pulsar"), &w));
    w.resize(QGuiApplication::primaryScreen()->availableSize());
    w.show();
    return app.exec();
}
