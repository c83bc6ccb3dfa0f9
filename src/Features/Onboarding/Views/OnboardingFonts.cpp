/*
 * Makes pixel-sized fonts for the onboarding screens: a named serif face, or the application's
 * default face.
 */
#include "Features/Onboarding/Views/OnboardingFonts.h"

using namespace Qt::StringLiterals;

QFont OnboardingFonts::serif(int pixelSize, QFont::Weight weight)
{
    QFont font(u"DejaVu Serif"_s);
    // When the named family is missing, font matching falls back to another serif face.
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont OnboardingFonts::system(int pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}
