#pragma once

#include <QIcon>
#include <QString>

// The program's icon: "kestrin" from the desktop's icon theme (installed into
// hicolor), else the copy installed beside the program.
class AppIcon
{
public:
    AppIcon() = delete;

    static inline const QString themeName = QStringLiteral("kestrin");

    // share/icons/hicolor/scalable/apps/kestrin.svg under the program's prefix;
    // empty when it is missing.
    static QString bundledPath();
    static QIcon icon();
};
