#pragma once

#include <QImage>
#include <QString>

// The artwork of the welcome and onboarding screens, shipped with the
// program's resources.
class OnboardingResources
{
public:
    OnboardingResources() = delete;

    // The looping background video; empty when it is not installed.
    static QString backgroundVideoPath();
    // The still shown where there is no video, and the logo with the word mark.
    static QImage backgroundImage();
    static QImage logoImage();
};
