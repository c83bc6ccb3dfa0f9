#include "Features/Apps/Views/AppIconView.h"

#include "AppState/AppState.h"
#include "UI/DesignSystem/SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

AppIconView::AppIconView(const Look &look, QWidget *parent)
    : QWidget(parent)
    , m_look(look)
{
    setFixedSize(m_look.side, m_look.side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AppIconView::showIcon(const AppModel &app, AppState *appState)
{
    if (app.id == m_appId)
        return;
    m_appId = app.id;
    m_image = QImage();
    update();
    if (!appState || !app.iconUrl)
        return;

    const AppItem item(app.id, app.name, app.displayName(), app.isConnected, app.iconUrl);
    if (const std::optional<QImage> cached = appState->getCachedIcon(app.id)) {
        m_image = *cached;
        return;
    }
    QPointer<AppIconView> self(this);
    const QString appId = app.id;
    appState->loadAppIcon(item, [self, appId](const std::optional<QImage> &image) {
        if (!self || self->m_appId != appId || !image)
            return;
        self->m_image = *image;
        self->update();
    });
}

void AppIconView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame = rect();
    if (!m_image.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(frame, m_look.cornerRadius, m_look.cornerRadius);
        painter.setClipPath(clip);
        const QSizeF fitted = QSizeF(m_image.size()).scaled(frame.size(), Qt::KeepAspectRatio);
        const QRectF target(frame.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        painter.drawImage(target, m_image);
        return;
    }
    if (m_look.placeholderFill.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_look.placeholderFill);
        painter.drawRoundedRect(frame, m_look.cornerRadius, m_look.cornerRadius);
    }
    const QPixmap symbol = SymbolIcon::pixmap(QStringLiteral("app.fill"), m_look.symbolColor, m_look.symbolSize,
                                              devicePixelRatioF());
    const QPointF topLeft = frame.center() - QPointF(m_look.symbolSize / 2.0, m_look.symbolSize / 2.0);
    painter.drawPixmap(topLeft, symbol);
}
