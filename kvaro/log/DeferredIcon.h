#pragma once

#include <QIcon>
#include <QIconEngine>
#include <QString>

#include <functional>

namespace Kvaro {

// An icon from an image file (or any icon made by a function) that reads the file only when the
// icon is first drawn or measured.
// Reading the first image of a process makes Qt look through its image format plugins, which
// costs a good part of a window's start when done before the window is painted; an icon in a
// menu or on a window frame is needed later, if at all.
// Threads: GUI thread, like any icon drawn.
class DeferredIcon : public QIconEngine
{
public:
    // An icon that is not null; it shows the file's image once needed.
    static QIcon fromFile(const QString &path);
    // An icon that is not null; load makes the icon shown once needed.
    static QIcon fromLoader(std::function<QIcon()> load);

    explicit DeferredIcon(std::function<QIcon()> load)
        : m_load(std::move(load))
    {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QString key() const override;
    QIconEngine *clone() const override;
    void virtual_hook(int id, void *data) override;

private:
    const QIcon &loaded();

    std::function<QIcon()> m_load;
    QIcon m_icon; // null until first needed
};

} // namespace Kvaro
