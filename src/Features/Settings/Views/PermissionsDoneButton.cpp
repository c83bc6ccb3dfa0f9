/*
 * A QPushButton with its own look. The constructor fixes a 13 px medium font and attaches a small
 * drop shadow effect. sizeHint pads the measured text, and paintEvent fills a capsule path with a
 * faint white gradient, strokes a hairline around it and draws the label. The label dims while the
 * button is held down.
 */
#include "Features/Settings/Views/PermissionsDoneButton.h"

#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int horizontalPadding = 16;
constexpr int verticalPadding = 6;

} // namespace

PermissionsDoneButton::PermissionsDoneButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
    QFont label = font();
    label.setPixelSize(13);
    label.setWeight(QFont::Medium);
    // sizeHint measures with fontMetrics(), so it depends on this font being set here first.
    setFont(label);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);

    // The effect is parented to the button and set as its graphics effect, so the shadow comes
    // from the effect and not from paintEvent.
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 38));
    shadow->setBlurRadius(2);
    shadow->setOffset(0, 1);
    setGraphicsEffect(shadow);
}

QSize PermissionsDoneButton::sizeHint() const
{
    const QSize textSize = fontMetrics().size(Qt::TextSingleLine, text());
    // Example: text 30×16 gives a 62×28 button.
    return {textSize.width() + 2 * horizontalPadding, textSize.height() + 2 * verticalPadding};
}

void PermissionsDoneButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 0.25 inset keeps the 0.5 px outline, which is centred on the path, inside the widget.
    const QRectF capsule = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath path;
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    QLinearGradient fill(capsule.topLeft(), capsule.bottomLeft());
    fill.setColorAt(0, QColor(255, 255, 255, 33));
    fill.setColorAt(1, QColor(255, 255, 255, 20));
    painter.fillPath(path, fill);
    painter.setPen(QPen(QColor(255, 255, 255, 13), 0.5));
    painter.drawPath(path);
    // Pressed text drops from alpha 230 to 160.
    painter.setPen(QColor(255, 255, 255, isDown() ? 160 : 230));
    // The text is centred in the whole rect, which has the same centre as the capsule.
    painter.drawText(rect(), Qt::AlignCenter, text());
}
