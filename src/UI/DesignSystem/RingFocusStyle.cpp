/*
 * A proxy style that skips the focus-rectangle primitive for every widget except item views and
 * forwards all other drawing to the base style.
 */
#include "UI/DesignSystem/RingFocusStyle.h"

#include <QAbstractItemView>

RingFocusStyle::RingFocusStyle(QStyle *base)
    : QProxyStyle(base)
{
}

void RingFocusStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                   const QWidget *widget) const
{
    // A null widget is not an item view, so the frame is skipped in that case too.
    if (element == PE_FrameFocusRect && !qobject_cast<const QAbstractItemView *>(widget))
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
