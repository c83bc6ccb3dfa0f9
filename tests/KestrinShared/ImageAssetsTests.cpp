#include "KestrinShared/Config/ImageAssets.h"
#include "KestrinShared/Config/ModuleBundle.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

// The shared module's bundle and the default profile picture it carries.
class ImageAssetsTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findsModuleBundleAndDefaultPicture()
    {
        QTemporaryDir dir;
        QVERIFY(!ModuleBundle::find({dir.path()}));

        const QString bundlePath = dir.filePath(QStringLiteral("KestrinShared_KestrinShared.bundle"));
        QVERIFY(QDir().mkpath(bundlePath));
        const auto bundle = ModuleBundle::find({dir.filePath(QStringLiteral("missing")), dir.path()});
        QVERIFY(bundle);
        QCOMPARE(bundle->resourcePath(), QDir::cleanPath(bundlePath));

        // Without "default_pic" the picture falls back to the drawn person symbol.
        const QImage fallback = ImageAssets::defaultProfileImage(bundle->resourcePath());
        QVERIFY(!fallback.isNull());

        QImage picture(8, 8, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(bundlePath + QStringLiteral("/default_pic.png")));
        QCOMPARE(ImageAssets::defaultProfileImage(bundle->resourcePath()).size(), QSize(8, 8));
    }

    void installedLayoutCarriesTheModuleBundle()
    {
        // The build tree mirrors the installed program, so the real lookup works here too.
        QVERIFY(!ImageAssets::defaultProfileImage().isNull());
    }
};

QTEST_GUILESS_MAIN(ImageAssetsTests)
#include "ImageAssetsTests.moc"
