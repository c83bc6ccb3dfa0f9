#pragma once

#include <QFont>

// Type of the onboarding screens: headings in a serif face (DejaVu Serif,
// Debian's fonts-dejavu-core), the rest in the system face. Pixel sizes,
// so that designs given in points look the same on every desktop.
class OnboardingFonts
{
public:
    OnboardingFonts() = delete;

    static QFont serif(int pixelSize, QFont::Weight weight);
    static QFont system(int pixelSize, QFont::Weight weight = QFont::Normal);
};
