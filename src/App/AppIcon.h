#pragma once

#include <QIcon>
#include <QMap>
#include <QString>

#include <array>

// The program's icon: "kestrin" from the desktop's icon theme (installed into
// hicolor), else the copy installed beside the program: PNG renders of the
// mark in a few sizes, so that showing the window needs no SVG support.
class AppIcon
{
public:
    AppIcon() = delete;

    static inline const QString themeName = QStringLiteral("kestrin");
    static constexpr std::array<int, 7> bundledSizes{16, 24, 32, 48, 64, 128, 256};

    // share/icons/hicolor/<n>x<n>/apps/kestrin.png under the program's
    // prefix, by edge length; the missing ones left out.
    static QMap<int, QString> bundledFiles();
    static QIcon icon();
};
