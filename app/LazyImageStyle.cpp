#include "app/LazyImageStyle.h"

#include "kvaro/log/DeferredIcon.h"

#include <QGroupBox>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>

namespace {
// Space the Fusion style leaves above a group box's frame, px.
constexpr int frameGap = 6;
} // namespace

QIcon LazyImageStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option,
                                   const QWidget *widget) const
{
    if (standardIcon != SP_ToolBarHorizontalExtensionButton
        && standardIcon != SP_ToolBarVerticalExtensionButton)
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    // The option describes the moment of the call only, and the widget may be gone when the
    // icon is first drawn; the style lives as long as the application.
    QPointer<QWidget> w(const_cast<QWidget *>(widget));
    QPointer<LazyImageStyle> self(const_cast<LazyImageStyle *>(this));
    return Kvaro::DeferredIcon::fromLoader([self, w, standardIcon] {
        return self ? self->QProxyStyle::standardIcon(standardIcon, nullptr, w.data()) : QIcon();
    });
}

void LazyImageStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                                   QPainter *painter, const QWidget *widget) const
{
    if (element != PE_FrameGroupBox
        || baseStyle()->objectName().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // Below the title (or the check box of a checkable group), as the style places the frame.
    const auto *box = qobject_cast<const QGroupBox *>(widget);
    const int topMargin
        = box && !box->isCheckable() && box->title().isEmpty()
              ? frameGap
              : std::max(pixelMetric(PM_ExclusiveIndicatorHeight), option->fontMetrics.height())
                    + frameGap;
    const QRectF frame
        = QRectF(option->rect.adjusted(0, topMargin, 0, 0)).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QColor(0, 0, 0, 40));
    painter->setBrush(QColor(0, 0, 0, 10));
    painter->drawRoundedRect(frame, 2, 2);
    painter->restore();
}
