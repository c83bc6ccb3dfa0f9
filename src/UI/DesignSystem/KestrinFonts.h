#pragma once

#include <QFont>
#include <QString>

// The brand typeface, Manrope (Debian's fonts-manrope). Where it is not
// installed the closest sans-serif the system has stands in.
class KestrinFonts
{
public:
    KestrinFonts() = delete;

    static QString brandFamily();
    static bool isBrandFontAvailable();
    // Pixel sizes, so that designs given in points look the same on every desktop.
    static QFont manropeRegular(int pixelSize);
    static QFont manropeSemibold(int pixelSize);
};
