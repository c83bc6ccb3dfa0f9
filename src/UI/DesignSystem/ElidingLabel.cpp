#include "UI/DesignSystem/ElidingLabel.h"

#include "UI/DesignSystem/DisplayText.h"

#include <QEvent>
#include <QFontMetrics>

namespace {

// The fewest letters a squeezed label keeps beside its ellipsis.
const QString squeezedSample = QStringLiteral("Ab…");

} // namespace

ElidingLabel::ElidingLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFullText(text);
}

void ElidingLabel::setFullText(const QString &whole)
{
    const QString text = DisplayText::bounded(whole);
    if (text == m_fullText && !text.isEmpty())
        return;
    // A screen reader reads the whole text, unless it was given a name of its own.
    if (accessibleName().isEmpty() || accessibleName() == m_fullText)
        setAccessibleName(text);
    m_fullText = text;
    QLabel::setText(text);
    updateGeometry();
    elide();
}

int ElidingLabel::textWidth(const QString &text) const
{
    return fontMetrics().horizontalAdvance(text);
}

QSize ElidingLabel::sizeHint() const
{
    // QLabel measures what it shows; the layout should hear about the whole text.
    const QSize shown = QLabel::sizeHint();
    return {shown.width() - textWidth(text()) + textWidth(m_fullText), shown.height()};
}

QSize ElidingLabel::minimumSizeHint() const
{
    const QSize whole = sizeHint();
    const int frame = whole.width() - textWidth(m_fullText);
    return {std::min(whole.width(), frame + textWidth(squeezedSample)), whole.height()};
}

void ElidingLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidingLabel::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    elide();
}

void ElidingLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateGeometry();
        elide();
    }
}

void ElidingLabel::elide()
{
    // Until it is shown and laid out, its width says nothing.
    const int room = contentsRect().width() - 2 * margin() - (indent() > 0 ? indent() : 0);
    const QString shown = !isVisible() || textWidth(m_fullText) <= room
        ? m_fullText
        : fontMetrics().elidedText(m_fullText, Qt::ElideRight, std::max(0, room));
    if (shown != text())
        QLabel::setText(shown);
    setToolTip(shown == m_fullText ? QString() : m_fullText);
}
