#include "UI/DesignSystem/KestrinStyle.h"

#include "UI/DesignSystem/PngIconEngine.h"

#include <QGuiApplication>
#include <QStyleOption>

namespace {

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
