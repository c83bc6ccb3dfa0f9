/*
 * Proxies Fusion and changes three things. The toolbar extension arrows come from Qt's commonstyle
 * PNG resources through PngIconEngine. Tooltip panels are filled with the palette's tooltip base
 * and outlined. Tooltip text gets a 10-pixel frame. Every other icon, primitive and metric goes to
 * Fusion unchanged.
 */
#include "UI/DesignSystem/KestrinStyle.h"

#include "UI/DesignSystem/KestrinTheme.h"
#include "UI/DesignSystem/PngIconEngine.h"

#include <QGuiApplication>
#include <QPainter>
#include <QStyleOption>

namespace {

// Builds one resource path per size: stem "toolbar-ext-v" and size 10 give
// ":/qt-project.org/styles/commonstyle/images/toolbar-ext-v-10.png".
QStringList commonStyleImages(const QString &stem, std::initializer_list<int> sizes)
{
    QStringList paths;
    for (const int size : sizes)
        paths.append(QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1-%2.png").arg(stem).arg(size));
    return paths;
}

} // namespace

KestrinStyle::KestrinStyle()
    : QProxyStyle(QStringLiteral("Fusion"))
{
}

QIcon KestrinStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option,
                                 const QWidget *widget) const
{
    // Direction comes from the option when one is given, else from the application's layout, so a
    // right-to-left horizontal arrow uses the mirrored files.
    const bool rightToLeft =
        (option ? option->direction : QGuiApplication::layoutDirection()) == Qt::RightToLeft;
    QIcon icon;
    switch (standardIcon) {
    case SP_ToolBarHorizontalExtensionButton:
        icon = PngIconEngine::icon(commonStyleImages(
            rightToLeft ? QStringLiteral("toolbar-ext-h-rtl") : QStringLiteral("toolbar-ext-h"), {8, 16, 32}));
        break;
    case SP_ToolBarVerticalExtensionButton:
        icon = PngIconEngine::icon(commonStyleImages(QStringLiteral("toolbar-ext-v"), {5, 10, 20}));
        break;
    default:
        break;
    }
    // Where Qt keeps no such files, Fusion's own.
    return icon.isNull() ? QProxyStyle::standardIcon(standardIcon, option, widget) : icon;
}

void KestrinStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    if (element != PE_PanelTipLabel) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    painter->save();
    painter->fillRect(option->rect, option->palette.toolTipBase());
    painter->setPen(KestrinTheme::withOpacity(KestrinTheme::kestrinRoseQuaternary(), 1.5));
    painter->setBrush(Qt::NoBrush);
    // Shrinking by one pixel on the right and bottom keeps the outline inside option->rect. The
    // border's alpha is the quaternary rose's 0.1 times 1.5, that is 0.15.
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

int KestrinStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    // A tooltip's text sits this far inside its border.
    if (metric == PM_ToolTipLabelFrameWidth)
        return 10;
    return QProxyStyle::pixelMetric(metric, option, widget);
}
