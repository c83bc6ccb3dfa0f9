/*
 * Builds the program's fonts in pixel sizes from a family looked up again on each call: Manrope if
 * installed, else the first of the three listed families that is present, else the system's
 * general font.
 */
#include "UI/DesignSystem/KestrinFonts.h"

#include <QFontDatabase>

namespace {

const QString brandName = QStringLiteral("Manrope");

QFont makeFont(int pixelSize, QFont::Weight weight)
{
    QFont font(KestrinFonts::brandFamily());
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    // The style hint lets Qt's font matching pick a sans-serif if the chosen family still cannot
    // be loaded.
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace

bool KestrinFonts::isBrandFontAvailable()
{
    return QFontDatabase::hasFamily(brandName);
}

QString KestrinFonts::brandFamily()
{
    if (isBrandFontAvailable())
        return brandName;
    for (const QString &family : {QStringLiteral("Inter"), QStringLiteral("Cantarell"), QStringLiteral("DejaVu Sans")}) {
        if (QFontDatabase::hasFamily(family))
            return family;
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QFont KestrinFonts::manropeRegular(int pixelSize)
{
    return makeFont(pixelSize, QFont::Normal);
}

QFont KestrinFonts::manropeSemibold(int pixelSize)
{
    return makeFont(pixelSize, QFont::DemiBold);
}
