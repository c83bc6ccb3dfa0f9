/*
 * Draws a popup row as a custom button: a rounded background, an optional icon at the leading
 * edge, an optional check mark at the trailing edge, and an elided title between them. sizeHint()
 * and paintEvent() use the same padding and frame constants, so the width a layout gives matches
 * what is drawn. Hovering animates m_hoverAmount between 0 and 1, and the background tint follows
 * it. Selection adds the check mark's width, so setSelected() also updates the geometry.
 */
#include "UI/DesignSystem/PopupRowButton.h"

#include "UI/DesignSystem/KestrinAnimations.h"
#include "UI/DesignSystem/KestrinTheme.h"
#include "UI/DesignSystem/SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVariantAnimation>

#include <algorithm>

namespace {

constexpr int verticalPadding = 8;
constexpr int horizontalPadding = 10;
constexpr int spacing = 10;
constexpr int iconFrameWidth = 14;
constexpr int iconPixelSize = 12;
constexpr int checkmarkSize = 11;
constexpr int titlePixelSize = 13;
constexpr qreal cornerRadius = 8;

} // namespace

PopupRowButton::PopupRowButton(const QString &title, const QString &iconName, bool isSelected, bool showsCheckmark,
                               std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_iconName(iconName)
    , m_showsCheckmark(showsCheckmark)
    , m_isSelected(isSelected)
    , m_hoverAnimation(new QVariantAnimation(this))
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_hoverAnimation->setDuration(KestrinAnimations::hoverDurationMs);
    m_hoverAnimation->setEasingCurve(KestrinAnimations::easeInOut());
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_hoverAmount = value.toReal();
        update();
    });
    // The action is moved into the lambda and runs on every click.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void PopupRowButton::setSelected(bool selected)
{
    if (selected == m_isSelected)
        return;
    m_isSelected = selected;
    // When the row shows a check mark, selecting it widens its size hint, so the layout must be
    // asked again.
    updateGeometry();
    update();
}

QFont PopupRowButton::titleFont() const
{
    QFont font = this->font();
    font.setPixelSize(titlePixelSize);
    font.setWeight(QFont::Normal);
    return font;
}

QSize PopupRowButton::sizeHint() const
{
    const QFontMetrics metrics(titleFont());
    // For example, an 80 px title with an icon and a shown check mark gives 20 + 80 + 24 + 21 =
    // 145 px. The height is the larger of the font height and 14, plus 16.
    int width = horizontalPadding * 2 + metrics.horizontalAdvance(text());
    if (!m_iconName.isEmpty())
        width += iconFrameWidth + spacing;
    if (m_showsCheckmark && m_isSelected)
        width += spacing + checkmarkSize;
    // The icon frame's width also serves as the minimum content height, so rows with and without
    // icons are equally tall.
    const int contentHeight = std::max(metrics.height(), iconFrameWidth);
    return {width, contentHeight + verticalPadding * 2};
}

void PopupRowButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void PopupRowButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void PopupRowButton::setHovered(bool hovered)
{
    if (hovered == m_isHovered)
        return;
    m_isHovered = hovered;
    m_hoverAnimation->stop();
    // Starting from the current amount lets a hover that reverses mid-fade turn around without a
    // jump.
    m_hoverAnimation->setStartValue(m_hoverAmount);
    m_hoverAnimation->setEndValue(hovered ? 1.0 : 0.0);
    m_hoverAnimation->start();
}

void PopupRowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // The selection fill replaces the hover tint rather than adding to it.
    if (m_isSelected)
        painter.fillPath(background, KestrinTheme::kestrinRoseQuaternary());
    else if (m_hoverAmount > 0.0)
        painter.fillPath(background, KestrinTheme::withOpacity(Qt::white, 0.05 * m_hoverAmount));

    QRect content = rect().adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    if (!m_iconName.isEmpty()) {
        const QColor iconColor = m_isSelected ? QColor(Qt::white) : KestrinTheme::withOpacity(Qt::white, 0.6);
        const QPixmap icon = SymbolIcon::pixmap(m_iconName, iconColor, iconPixelSize, devicePixelRatioF());
        const QRect frame(content.left(), content.top(), iconFrameWidth, content.height());
        painter.drawPixmap(QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, QSize(iconPixelSize, iconPixelSize), frame), icon);
        // The title starts 14 px for the frame plus 10 px of spacing after the content's left
        // edge.
        content.setLeft(frame.right() + 1 + spacing);
    }
    if (m_showsCheckmark && m_isSelected) {
        // The frame is 11 px wide and its right edge lands on content.right(), so the check mark
        // hugs the trailing padding.
        const QRect frame(content.right() - checkmarkSize + 1, content.top(), checkmarkSize, content.height());
        const QPixmap check = SymbolIcon::pixmap(QStringLiteral("checkmark"), KestrinTheme::kestrinRosePrimary(),
                                                 checkmarkSize, devicePixelRatioF());
        painter.drawPixmap(QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, QSize(checkmarkSize, checkmarkSize), frame), check);
        content.setRight(frame.left() - spacing);
    }

    painter.setFont(titleFont());
    painter.setPen(m_isSelected ? QColor(Qt::white) : KestrinTheme::withOpacity(Qt::white, 0.7));
    // A title wider than the space left between the icon and the check mark is cut off with an
    // ellipsis at the right.
    const QString title = painter.fontMetrics().elidedText(text(), Qt::ElideRight, content.width());
    painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter, title);
}
