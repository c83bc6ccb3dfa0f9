/*
 * Paints a fixed-height clickable sidebar row. When highlighted, a rounded capsule in the
 * selection colour is drawn behind it; the title sits at the left and an optional count at the
 * right. Both setters repaint only when their value actually changes, and the title is elided so
 * it stops short of the count.
 */
#include "App/SidebarEntryButton.h"

#include "UI/DesignSystem/DisplayText.h"
#include "UI/DesignSystem/KestrinTheme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kHeight = 36;
constexpr int kHorizontalInset = 16;
}

SidebarEntryButton::SidebarEntryButton(const QString &title, QWidget *parent)
    : QAbstractButton(parent)
{
    // The title goes through DisplayText::bounded once, here; later setText calls bypass it.
    setText(DisplayText::bounded(title));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kHeight);
    // The width expands so the capsule spans the column, while the height stays fixed at kHeight.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarEntryButton::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

void SidebarEntryButton::setCount(std::optional<int> count)
{
    if (m_count == count)
        return;
    m_count = count;
    update();
}

QSize SidebarEntryButton::sizeHint() const
{
    return {180, kHeight};
}

void SidebarEntryButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    if (m_highlighted) {
        QPainterPath capsule;
        // A radius of half the height turns the ends into full semicircles: 18 pixels for the
        // 36-pixel row.
        capsule.addRoundedRect(area, area.height() / 2, area.height() / 2);
        painter.fillPath(capsule, KestrinTheme::selectionBackground());
    }

    const QRect content = rect().adjusted(kHorizontalInset, 0, -kHorizontalInset, 0);
    QFont titleFont = font();
    // Both sizes are scaled by 0.75: the title's 15.3 becomes about 11.5 points and the count's
    // 11.7 about 8.8.
    titleFont.setPointSizeF(15.3 * 0.75);
    titleFont.setWeight(QFont::Medium);
    painter.setFont(titleFont);
    painter.setPen(m_highlighted ? KestrinTheme::kestrinRosePrimary() : QColor(Qt::white));
    QFont countFont = font();
    countFont.setPointSizeF(11.7 * 0.75);
    const QString count = m_count ? QString::number(*m_count) : QString();
    // The count's room is its width plus half the inset, an 8-pixel gap; with no count the title
    // may use the whole content width. Example: a 200-pixel row leaves 168 content pixels, and a
    // 14-pixel count leaves the title 146.
    const int countRoom = count.isEmpty() ? 0 : QFontMetrics(countFont).horizontalAdvance(count) + kHorizontalInset / 2;
    // A long name is cut before the count, never drawn under it.
    painter.drawText(content, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(titleFont).elidedText(text(), Qt::ElideRight, content.width() - countRoom));

    if (!count.isEmpty()) {
        painter.setFont(countFont);
        painter.setPen(KestrinTheme::kestrinRoseTertiary());
        // The count is drawn in the same content rectangle, right-aligned, so it ends at the right
        // inset.
        painter.drawText(content, Qt::AlignVCenter | Qt::AlignRight, count);
    }
}
