/*
 * Builds the window icon from the theme name, falling back to PNG files found under the program's
 * install prefix: one per size in bundledSizes that exists on disk.
 */
#include "App/AppIcon.h"

#include "Foundation/System/Bundle.h"
#include "UI/DesignSystem/PngIconEngine.h"

#include <QDir>
#include <QFile>

QMap<int, QString> AppIcon::bundledFiles()
{
    const QDir share(Bundle::main().bundlePath());
    QMap<int, QString> files;
    for (const int edge : bundledSizes) {
        const QString path = share.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/").arg(edge) + themeName
                                            + QStringLiteral(".png"));
        // Sizes without a file are skipped, so the map can be empty or have gaps.
        if (QFile::exists(path))
            files.insert(edge, QDir::cleanPath(path));
    }
    return files;
}

QIcon AppIcon::icon()
{
    QList<PngIconEngine::File> files;
    const QMap<int, QString> bundled = bundledFiles();
    for (auto file = bundled.cbegin(); file != bundled.cend(); ++file)
        files.append({QSize(file.key(), file.key()), file.value()});
    // With no bundled files the fallback is a null icon, so only the desktop theme can supply one.
    return QIcon::fromTheme(themeName, files.isEmpty() ? QIcon() : QIcon(new PngIconEngine(std::move(files))));
}
