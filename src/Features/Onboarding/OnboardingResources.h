#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// The artwork of the welcome and onboarding screens, shipped with the
// program's resources.
class OnboardingResources
{
public:
    OnboardingResources() = delete;

    // The looping background video; empty when it is not installed.
    static QString backgroundVideoPath();
    // The still shown where there is no video, at its own size, and for an
    // `area`: it is soft colour fields, which lose nothing visible when
    // drawn enlarged, so it ships small (a quarter of 1600x900). For an area
    // larger than the picture it comes as it is (its decoded pixels need no
    // more work); otherwise, and when read from the PNG, at a quarter of the
    // size that covers the area (aspect kept), which is fast to make and
    // holds little. Both pictures are read from the decoded pixels the build
    // prepares beside the PNGs, else from the PNGs. Neither is kept.
    static QImage backgroundImage();
    static QImage backgroundImage(const QSize &area);
    // The logo with the word mark, at its own size or scaled smoothly to
    // `width` (the build prepares the widths the screens show, scaled the
    // same way). Not kept: the views keep only their scaled copy.
    static QImage logoImage();
    static QImage logoImage(int width);
};
