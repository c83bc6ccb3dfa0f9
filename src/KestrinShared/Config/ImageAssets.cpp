/*
 * Finds the default profile picture in the module bundle's resource folder by default, or in a
 * given folder, and falls back to the system person symbol.
 */
#include "KestrinShared/Config/ImageAssets.h"

#include "KestrinShared/Config/ModuleBundle.h"
#include "Platform/SystemSymbols.h"

#include <QFileInfo>

QImage ImageAssets::defaultProfileImage()
{
    return defaultProfileImage(ModuleBundle::module().resourcePath());
}

QImage ImageAssets::defaultProfileImage(const QString &bundleResourcePath)
{
    // The extensions are tried in this order, so a default_pic.png wins over a .jpg in the same
    // folder. A file that exists but does not load as an image is passed over.
    static const char *const extensions[] = {"png", "jpg", "jpeg", "svg"};
    for (const char *extension : extensions) {
        const QString path = bundleResourcePath + QStringLiteral("/default_pic.") + QLatin1StringView(extension);
        if (!QFileInfo::exists(path))
            continue;
        const QImage image(path);
        if (!image.isNull())
            return image;
    }
    return SystemSymbols::image(QStringLiteral("person.circle.fill"));
}
