#include "App/AppIcon.h"

#include "Foundation/System/Bundle.h"

#include <QDir>
#include <QFile>

QString AppIcon::bundledPath()
{
    const QString path = QDir(Bundle::main().bundlePath())
                             .filePath(QStringLiteral("share/icons/hicolor/scalable/apps/") + themeName
                                       + QStringLiteral(".svg"));
    return QFile::exists(path) ? QDir::cleanPath(path) : QString();
}

QIcon AppIcon::icon()
{
    const QString bundled = bundledPath();
    return QIcon::fromTheme(themeName, bundled.isEmpty() ? QIcon() : QIcon(bundled));
}
