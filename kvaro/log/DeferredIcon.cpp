/*
 * Icon engine that holds a loader function and runs it on the first paint, measurement or size
 * query, keeping the result for later calls.
 */
#include "kvaro/log/DeferredIcon.h"

#include <QPainter>

namespace Kvaro {

QIcon DeferredIcon::fromFile(const QString &path)
{
    return fromLoader([path] { return QIcon(path); });
}

QIcon DeferredIcon::fromLoader(std::function<QIcon()> load)
{
    return QIcon(new DeferredIcon(std::move(load)));
}

const QIcon &DeferredIcon::loaded()
{
    // A null icon marks "not yet loaded", so a loader that returns a null icon is run again on
    // every use.
    if (m_icon.isNull())
        m_icon = m_load();
    return m_icon;
}

void DeferredIcon::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    loaded().paint(painter, rect, Qt::AlignCenter, mode, state);
}

QSize DeferredIcon::actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return loaded().actualSize(size, mode, state);
}

QPixmap DeferredIcon::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return loaded().pixmap(size, mode, state);
}

QString DeferredIcon::key() const
{
    return QStringLiteral("DeferredIcon");
}

QIconEngine *DeferredIcon::clone() const
{
    auto *copy = new DeferredIcon(m_load);
    // Carries the loaded icon over so that a copy does not read the file again.
    copy->m_icon = m_icon;
    return copy;
}

void DeferredIcon::virtual_hook(int id, void *data)
{
    switch (id) {
    case AvailableSizesHook: {
        auto *arg = static_cast<AvailableSizesArgument *>(data);
        arg->sizes = loaded().availableSizes(arg->mode, arg->state);
        break;
    }
    case IsNullHook:
        *static_cast<bool *>(data) = false;
        break;
    default:
        QIconEngine::virtual_hook(id, data);
    }
}

} // namespace Kvaro
