/*
 * Loads an app's logo into a QImage, either from the app state's icon cache or by an asynchronous
 * load, and paints that image or a placeholder symbol into a frame the caller gives. show() clears
 * the image and emits changed() at once, so an owner repaints the placeholder right away. A load
 * callback that arrives later emits changed() again, but only while it still belongs to the app
 * being shown. paint() reads only the look and the current image, so an owner can call it from its
 * own paint event.
 */
#include "Features/Apps/Views/AppIcon.h"

#include "AppState/AppState.h"
#include "UI/DesignSystem/SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

AppIcon::AppIcon(const Look &look, QObject *parent)
    : QObject(parent)
    , m_look(look)
{
}

void AppIcon::show(const AppModel &app, AppState *appState)
{
    // Showing the same id again keeps the current image and starts no new load, so repeated setApp
    // calls with a fresh model cost nothing here.
    if (app.id == m_appId)
        return;
    m_appId = app.id;
    // Cleared before the lookup, so the previous app's logo never stays on screen while the new
    // one loads.
    m_image = QImage();
    if (appState && app.iconUrl) {
        const AppItem item(app.id, app.name, app.displayName(), app.isConnected, app.iconUrl);
        if (const std::optional<QImage> cached = appState->getCachedIcon(app.id)) {
            m_image = *cached;
        } else {
            // Guarded, since the load can finish after this object is deleted; the callback then
            // does nothing.
            QPointer<AppIcon> self(this);
            const QString appId = app.id;
            appState->loadAppIcon(item, [self, appId](const std::optional<QImage> &image) {
                // Drops a failed load, which leaves the placeholder. Also drops a result for an
                // app no longer shown: after show(A) then show(B), A's late image is ignored.
                if (!self || self->m_appId != appId || !image)
                    return;
                self->m_image = *image;
                Q_EMIT self->changed();
            });
        }
    }
    // Emitted on every switch, whether the image came from the cache, is still loading, or there
    // is no icon at all.
    Q_EMIT changed();
}

void AppIcon::paint(QPainter &painter, const QRectF &frame, qreal devicePixelRatio) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_image.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(frame, m_look.cornerRadius, m_look.cornerRadius);
        painter.setClipPath(clip, Qt::IntersectClip);
        // Fits the image inside the frame with its shape kept, then centres it. A 100x50 image in
        // a 50x50 frame becomes 50x25, starting 12.5 below the frame's top.
        const QSizeF fitted = QSizeF(m_image.size()).scaled(frame.size(), Qt::KeepAspectRatio);
        const QRectF target(frame.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        painter.drawImage(target, m_image);
        painter.restore();
        return;
    }
    // With the default transparent fill, nothing is drawn here and only the symbol shows.
    if (m_look.placeholderFill.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_look.placeholderFill);
        painter.drawRoundedRect(frame, m_look.cornerRadius, m_look.cornerRadius);
    }
    const QPixmap symbol =
        SymbolIcon::pixmap(QStringLiteral("app.fill"), m_look.symbolColor, m_look.symbolSize, devicePixelRatio);
    // Centres the symbol: a 32 symbol in a 50 frame at the origin starts at 9,9.
    const QPointF topLeft = frame.center() - QPointF(m_look.symbolSize / 2.0, m_look.symbolSize / 2.0);
    painter.drawPixmap(topLeft, symbol);
    painter.restore();
}
