#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

// The small line pictograms of the chat rows ("brain", "chevron.down",
// "chevron.up", "chevron.left", "person.badge.plus", "checkmark.circle",
// "xmark.circle", "chef_hat"), drawn in
// any colour. Unknown names give a null pixmap.
class ChatSymbols
{
public:
    ChatSymbols() = delete;

    static QPixmap pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio = 1.0);
};
