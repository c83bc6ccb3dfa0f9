#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Line pictograms for the symbol names the menus and the chat use ("folder",
// "checkmark", "brain", "chevron.left", ...), drawn in any colour so that
// they follow the dark design on every desktop. Unknown names give a null
// pixmap.
class SymbolIcon
{
public:
    SymbolIcon() = delete;

    static bool isKnown(const QString &name);
    static QPixmap pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio = 1.0);
    static QIcon icon(const QString &name, const QColor &color = Qt::white, int size = 16);
};
