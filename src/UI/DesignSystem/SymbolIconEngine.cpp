/*
 * Draws a named pictogram through SymbolIcon on demand, at the size and device pixel ratio that
 * the painter or caller asks for. Both paint() and pixmap() go through scaledPixmap(). That method
 * keeps the last pixmap it produced along with its mode, so repeated requests at the same side,
 * ratio and mode reuse it. Modes other than Normal and Active go through the application style to
 * get its generated look.
 */
#include "UI/DesignSystem/SymbolIconEngine.h"

#include "UI/DesignSystem/SymbolIcon.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

SymbolIconEngine::SymbolIconEngine(const QString &name, const QColor &color, int size)
    : m_name(name)
    , m_color(color)
    , m_size(size)
{
}

void SymbolIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // rect is in logical units, and multiplying by the device ratio gives the device-pixel size
    // that scaledPixmap() expects: 16x16 at ratio 2 asks for 32x32.
    const QPixmap drawn = scaledPixmap(rect.size() * ratio, mode, state, ratio);
    if (drawn.isNull())
        return;
    // Converts back to logical size (32 px at ratio 2 gives 16) and centres the result in rect, so
    // a rect that is not square keeps the square icon in its middle.
    QRect target(QPoint(), drawn.size() / ratio);
    target.moveCenter(rect.center());
    painter->drawPixmap(target, drawn);
}

QSize SymbolIconEngine::actualSize(const QSize &size, QIcon::Mode, QIcon::State)
{
    // Square, and drawn at any size.
    const int side = std::min(size.width(), size.height());
    return side > 0 ? QSize(side, side) : QSize();
}

QPixmap SymbolIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

QPixmap SymbolIconEngine::scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale)
{
    // `size` is in device pixels.
    const int side = std::min(size.width(), size.height());
    if (side <= 0 || scale <= 0)
        return {};
    if (!m_drawn.isNull() && m_drawnMode == mode && m_drawn.width() == side
        && qFuzzyCompare(m_drawn.devicePixelRatio(), scale))
        return m_drawn;
    // The logical size handed to SymbolIcon is at least 1: side 32 at scale 2 gives 16.
    const int logical = std::max(1, int(std::lround(side / scale)));
    QPixmap drawn = SymbolIcon::pixmap(m_name, m_color, logical, scale);
    if (drawn.width() != side) // a ratio that does not divide evenly
        drawn = SymbolIcon::pixmap(m_name, m_color, side, 1.0);
    if (mode != QIcon::Normal && mode != QIcon::Active && qApp && !drawn.isNull()) {
        // Greyed out the way the style greys every other icon.
        const qreal ratio = drawn.devicePixelRatio();
        QStyleOption option;
        drawn = QApplication::style()->generatedIconPixmap(mode, drawn, &option);
        // Puts the ratio of the pixmap it was given back on the style's generated pixmap.
        drawn.setDevicePixelRatio(ratio);
    }
    drawn.setDevicePixelRatio(scale);
    // Only one pixmap is cached, so asking for a different mode, side or ratio redraws and
    // replaces it.
    m_drawn = drawn;
    m_drawnMode = mode;
    return drawn;
}

QList<QSize> SymbolIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    return {QSize(m_size, m_size)};
}

QString SymbolIconEngine::key() const
{
    return QStringLiteral("SymbolIconEngine");
}

QIconEngine *SymbolIconEngine::clone() const
{
    return new SymbolIconEngine(m_name, m_color, m_size);
}
