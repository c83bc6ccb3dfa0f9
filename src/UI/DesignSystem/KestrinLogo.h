#pragma once

#include <QIcon>
#include <QPixmap>

// The program's mark: the bundled "kestrin_logo" image when the resources
// hold one, else a rose tile with a "K" drawn here.
class KestrinLogo
{
public:
    KestrinLogo() = delete;

    static QPixmap pixmap(int size, qreal devicePixelRatio = 1.0);
    static QIcon icon();
    // The drawn mark alone, without looking at the resources.
    static QPixmap drawn(int size, qreal devicePixelRatio = 1.0);
};
