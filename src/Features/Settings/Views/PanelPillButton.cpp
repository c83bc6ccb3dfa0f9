/*
 * Draws a fixed-size capsule button by hand. sizeHint measures the title in titleFont and adds the
 * insets plus room for the shadow. paintEvent fills what is left of the widget with a two-pass
 * shadow, a dark vertical gradient with a hairline outline, and the centred title. Because both
 * use titleFont, the measured text and the painted text match. The pill darkens while pressed and
 * the title fades when the button is disabled.
 */
#include "Features/Settings/Views/PanelPillButton.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

namespace {

// Added on each side of the title, so the width is the text advance plus 32.
constexpr int horizontalInset = 16;
constexpr int verticalInset = 6;
// Room below the pill for its shadow (offset 1, radius 2).
constexpr int shadowRoom = 3;

} // namespace

PanelPillButton::PanelPillButton(const QString &title, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont PanelPillButton::titleFont() const
{
    QFont font = this->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    return font;
}

QSize PanelPillButton::sizeHint() const
{
    // Example: a title 40 px wide in a font 16 px high gives 40 + 32 = 72 by 16 + 12 + 3 = 31.
    const QFontMetrics metrics(titleFont());
    return {metrics.horizontalAdvance(text()) + 2 * horizontalInset,
            metrics.height() + 2 * verticalInset + shadowRoom};
}

void PanelPillButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Keeps 1 px free at the sides and 0.5 px at the top for the outline, and keeps shadowRoom at
    // the bottom. For 72×31 this gives a 70×27.5 pill with radius 13.75.
    const QRectF pill = QRectF(rect()).adjusted(1, 0.5, -1, -shadowRoom);
    const qreal radius = pill.height() / 2;

    // The shadow: black 15 %, a little below, softened by two wider passes.
    painter.setPen(Qt::NoPen);
    // Spread 2 is drawn first with alpha 38/3 = 12, then spread 1 with alpha 19. Each pass is
    // moved 1 px down, widened by spread/2 on both sides and extended down by spread, so the edge
    // fades outward.
    for (int spread = 2; spread >= 1; --spread) {
        painter.setBrush(QColor(0, 0, 0, 38 / (spread + 1)));
        painter.drawRoundedRect(pill.translated(0, 1).adjusted(-spread / 2.0, 0, spread / 2.0, spread), radius, radius);
    }

    QLinearGradient fill(pill.topLeft(), pill.bottomLeft());
    // Pressing scales every channel: the top goes from 0.13 to 0.104.
    const qreal dim = isDown() ? 0.8 : 1.0;
    fill.setColorAt(0, QColor::fromRgbF(0.13 * dim, 0.13 * dim, 0.13 * dim));
    fill.setColorAt(1, QColor::fromRgbF(0.08 * dim, 0.08 * dim, 0.08 * dim));
    painter.setBrush(fill);
    painter.setPen(QPen(QColor(255, 255, 255, 13), 0.5));
    painter.drawRoundedRect(pill, radius, radius);

    painter.setFont(titleFont());
    // About 90 % white text when enabled and about 43 % when disabled.
    painter.setPen(QColor(255, 255, 255, isEnabled() ? 230 : 110));
    painter.drawText(pill, Qt::AlignCenter, text());
}
