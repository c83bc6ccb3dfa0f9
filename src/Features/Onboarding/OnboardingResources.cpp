#include "Features/Onboarding/OnboardingResources.h"

#include "Foundation/System/Bundle.h"
#include "Platform/ImageDecoding/PreparedImageFile.h"

#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The artwork's formats are known: naming them spares the reader asking every
// image plugin about the file first, which loads them all.
QImage bundledImage(const QString &fileName, const char *format)
{
    // The first screen shows these: their decoded pixels, when the build
    // made them, cost no decoding.
    const QString prepared = Bundle::main().pathForResource(QFileInfo(fileName).completeBaseName() + u".pixels"_s);
    if (!prepared.isEmpty()) {
        if (QImage image = PreparedImageFile::read(prepared); !image.isNull())
            return image;
    }
    const QString path = Bundle::main().pathForResource(fileName);
    if (path.isEmpty())
        return {};
    QImageReader reader(path, format);
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace

QString OnboardingResources::backgroundVideoPath()
{
    return Bundle::main().pathForResource(u"kestrin-kv-video.mp4"_s);
}

QImage OnboardingResources::backgroundImage()
{
    return bundledImage(u"KestrinBackground.png"_s, "png");
}

QImage OnboardingResources::backgroundImage(const QSize &area)
{
    if (area.isEmpty())
        return {};
    if (const QImage prepared = PreparedImageFile::read(Bundle::main().pathForResource(u"KestrinBackground.pixels"_s));
        !prepared.isNull()) {
        // It ships small already: up to the cover's size it is drawn
        // enlarged as it is, and making it smaller first would only cost.
        const QSize cover = prepared.size().scaled(area, Qt::KeepAspectRatioByExpanding);
        if (prepared.width() <= cover.width())
            return prepared;
        const QSize small(std::max(1, cover.width() / 4), std::max(1, cover.height() / 4));
        return prepared.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    const QString path = Bundle::main().pathForResource(u"KestrinBackground.png"_s);
    if (path.isEmpty())
        return {};
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    const QSize full = reader.size();
    if (full.isEmpty())
        return reader.read();
    const QSize cover = full.scaled(area, Qt::KeepAspectRatioByExpanding);
    reader.setScaledSize(QSize(std::max(1, cover.width() / 4), std::max(1, cover.height() / 4)));
    return reader.read();
}

QImage OnboardingResources::logoImage()
{
    return bundledImage(u"KestrinLogo.png"_s, "png");
}

QImage OnboardingResources::logoImage(int width)
{
    // The widths the screens use are prepared by the build.
    if (width > 0) {
        const QString prepared = Bundle::main().pathForResource(u"KestrinLogo-%1.pixels"_s.arg(width));
        if (QImage image = prepared.isEmpty() ? QImage() : PreparedImageFile::read(prepared);
            image.width() == width)
            return image;
    }
    const QImage full = logoImage();
    return full.isNull() || width <= 0 ? full : full.scaledToWidth(width, Qt::SmoothTransformation);
}
