/*
 * Draws the onboarding primary button by hand: a rounded capsule with a translucent white fill and
 * outline, the title, and a stroked arrow after it. The size hint is the text width plus padding
 * and, when showsArrow() holds, room for the arrow. The size policy is fixed, so changes to
 * loading, enabled state or font call updateGeometry() for the layout to pick up the size.
 */
#include "Features/Onboarding/Views/StandardButton.h"

#include "Features/Onboarding/Views/OnboardingFonts.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {

constexpr int kHorizontalPadding = 32;
constexpr int kVerticalPadding = 14;
constexpr int kArrowGap = 8;
constexpr int kArrowWidth = 14;

} // namespace

StandardButton::StandardButton(const QString &title, QWidget *parent)
    : QPushButton(title, parent)
{
    setFont(OnboardingFonts::system(16, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    // Fixed both ways: the layout gives the button exactly its size hint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The focus ring follows the capsule.
    setProperty("focusRingRadius", -1);
}

void StandardButton::setLoading(bool loading)
{
    // An unchanged loading state costs no relayout or repaint.
    if (m_loading == loading)
        return;
    m_loading = loading;
    updateGeometry();
    update();
}

bool StandardButton::showsArrow() const
{
    // A title with its own '→' gets no second arrow.
    return !m_loading && !text().contains(u'→');
}

QSize StandardButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text()) + 2 * kHorizontalPadding;
    if (showsArrow())
        width += kArrowGap + kArrowWidth;
    // Example: text 100 wide with the arrow gives 100 + 64 + 22 = 186 wide; the height is the
    // font's height plus 28.
    return QSize(width, metrics.height() + 2 * kVerticalPadding);
}

void StandardButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        updateGeometry();
}

void StandardButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);

    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    // A radius of half the height rounds both ends into semicircles.
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    // A frosted fill stands in for the ultra-thin material.
    painter.fillPath(path, QColor(255, 255, 255, isDown() ? 46 : 26));
    painter.setPen(QPen(QColor(255, 255, 255, 77), 1));
    painter.drawPath(path);

    const QColor ink(255, 255, 255, 230);
    painter.setPen(ink);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    const int contentWidth = textWidth + (showsArrow() ? kArrowGap + kArrowWidth : 0);
    // Text and arrow are centred together as one run.
    const int left = (width() - contentWidth) / 2;
    // One pixel wider than the advance so the last glyph is not clipped.
    painter.drawText(QRect(left, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (!showsArrow())
        return;
    // The arrow of the "arrow.right" symbol: a shaft and a head.
    const qreal x = left + textWidth + kArrowGap;
    const qreal y = height() / 2.0;
    QPen arrowPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(arrowPen);
    painter.drawLine(QPointF(x + 1, y), QPointF(x + kArrowWidth - 1, y));
    // The head is two strokes meeting at the shaft's tip, 5 back and 5 up and down from it.
    painter.drawPolyline(QList<QPointF>{{x + kArrowWidth - 6, y - 5}, {x + kArrowWidth - 1, y}, {x + kArrowWidth - 6, y + 5}});
}
