#include "Features/Onboarding/OnboardingResources.h"

#include "Foundation/System/Bundle.h"

using namespace Qt::StringLiterals;

namespace {

QImage bundledImage(const QString &fileName)
{
    const QString path = Bundle::main().pathForResource(fileName);
    return path.isEmpty() ? QImage() : QImage(path);
}

} // namespace

QString OnboardingResources::backgroundVideoPath()
{
    return Bundle::main().pathForResource(u"kestrin-kv-video.mp4"_s);
}

QImage OnboardingResources::backgroundImage()
{
    // Decoded once: every screen that shows the background shares it.
    static const QImage image = bundledImage(u"KestrinBackground.jpg"_s);
    return image;
}

QImage OnboardingResources::logoImage()
{
    static const QImage image = bundledImage(u"KestrinLogo.png"_s);
    return image;
}
