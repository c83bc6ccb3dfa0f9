#pragma once

#include <QImage>

// Images the shared module carries. The settings screens' profile section is
// to show the default picture; until it does, nothing in the program calls
// this (only its tests do).
class ImageAssets
{
public:
    ImageAssets() = delete;

    // The picture for a user without a profile photo.
    static QImage defaultProfileImage();

    // "default_pic" from `bundleResourcePath`, else the person symbol.
    static QImage defaultProfileImage(const QString &bundleResourcePath);
};
