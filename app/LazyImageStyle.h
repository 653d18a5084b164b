#pragma once

#include <QProxyStyle>

// The application's style: the platform's own, except that it reads no image file before the
// window is painted. Reading the first image of a process loads every image format plugin, a
// good part of the window's start: Qt's menu bar asks for an icon of its extension button as it
// is made (read here when first drawn, which happens only when the menu bar is too narrow for
// its menus), and the Fusion style draws a group box's frame from an image (drawn here as a
// rounded frame of the same colours).
// Threads: GUI thread, like any style.
class LazyImageStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // A proxy of the style named baseKey (the one the application chose, from its -style
    // argument, QT_STYLE_OVERRIDE or the platform).
    explicit LazyImageStyle(const QString &baseKey)
        : QProxyStyle(baseKey)
    {}

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
};
