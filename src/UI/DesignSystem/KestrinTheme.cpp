/*
 * Holds the brand colours as function-local statics built from float RGB and alpha. They are
 * returned by reference, so every caller shares one QColor per name. The rose shades share one RGB
 * and differ only in alpha, from 1.0 down to 0.05.
 */
#include "UI/DesignSystem/KestrinTheme.h"

#include <algorithm>

namespace {

QColor makeColor(float red, float green, float blue, float opacity = 1.0f)
{
    QColor color = QColor::fromRgbF(red, green, blue);
    color.setAlphaF(opacity);
    return color;
}

} // namespace

const QColor &KestrinTheme::kestrinRosePrimary()
{
    static const QColor color = makeColor(0.99f, 0.87f, 0.78f);
    return color;
}

const QColor &KestrinTheme::kestrinRoseTertiary()
{
    static const QColor color = makeColor(0.99f, 0.87f, 0.78f, 0.3f);
    return color;
}

const QColor &KestrinTheme::kestrinRoseQuaternary()
{
    static const QColor color = makeColor(0.99f, 0.87f, 0.78f, 0.1f);
    return color;
}

const QColor &KestrinTheme::kestrinRoseQuinary()
{
    static const QColor color = makeColor(0.99f, 0.87f, 0.78f, 0.05f);
    return color;
}

const QColor &KestrinTheme::kestrinMarvoBlack()
{
    static const QColor color = makeColor(0.12f, 0.11f, 0.11f);
    return color;
}

const QColor &KestrinTheme::selectionBackground()
{
    static const QColor color = makeColor(0.16f, 0.16f, 0.16f, 0.5f);
    return color;
}

const QColor &KestrinTheme::materialThick()
{
    static const QColor color = makeColor(0.16f, 0.16f, 0.16f, 0.7f);
    return color;
}

QColor KestrinTheme::withOpacity(const QColor &color, qreal factor)
{
    QColor result = color;
    // Alpha is scaled, then clamped: materialThick's 0.7 times 2 gives 1.4, stored as 1.0, and a
    // factor of 0 or less gives a fully transparent colour.
    result.setAlphaF(float(std::clamp(color.alphaF() * factor, 0.0, 1.0)));
    return result;
}
