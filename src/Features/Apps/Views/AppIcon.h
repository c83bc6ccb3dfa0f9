#pragma once

#include "Features/Apps/Models/AppModel.h"

#include <QColor>
#include <QImage>
#include <QObject>

class AppState;
class QPainter;

// An app's logo as a view draws it in a square frame, taken from the
// store's icon cache (one download per app, however many views show it),
// with the gray "app.fill" symbol while it loads, when it fails, and for
// apps without an icon. Not a widget, so that a tile can draw it itself.
class AppIcon : public QObject
{
    Q_OBJECT

public:
    struct Look
    {
        int side = 50;
        int cornerRadius = 12;
        int symbolSize = 32;
        QColor symbolColor = QColor(142, 142, 147);
        // A filled rounded square behind the symbol (the detail page's).
        QColor placeholderFill = Qt::transparent;
    };

    explicit AppIcon(const Look &look, QObject *parent = nullptr);

    const Look &look() const { return m_look; }
    // Shows `app`'s icon, loading it through `appState` (may be null: the
    // placeholder stays).
    void show(const AppModel &app, AppState *appState);
    bool hasImage() const { return !m_image.isNull(); }
    // Draws the logo, or the placeholder, into `frame`.
    void paint(QPainter &painter, const QRectF &frame, qreal devicePixelRatio) const;

Q_SIGNALS:
    // What paint() draws changed.
    void changed();

private:
    const Look m_look;
    QString m_appId;
    QImage m_image;
};
