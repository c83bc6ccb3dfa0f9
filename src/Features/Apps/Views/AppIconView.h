#pragma once

#include "Features/Apps/Models/AppModel.h"

#include <QImage>
#include <QWidget>

class AppState;

// An app's logo in a square frame, taken from the store's icon cache (one
// download per app, however many views show it), with the gray "app.fill"
// symbol while it loads, when it fails, and for apps without an icon.
class AppIconView : public QWidget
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

    AppIconView(const Look &look, QWidget *parent = nullptr);

    // Shows `app`'s icon, loading it through `appState` (may be null: the
    // placeholder stays).
    void showIcon(const AppModel &app, AppState *appState);
    bool hasImage() const { return !m_image.isNull(); }

    QSize sizeHint() const override { return {m_look.side, m_look.side}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
    QString m_appId;
    QImage m_image;
};
