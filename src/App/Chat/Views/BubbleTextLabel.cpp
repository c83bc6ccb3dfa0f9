/*
 * A word-wrapped rich-text label whose size hint is the text's natural unwrapped width, capped by
 * a width set from outside. Short messages get narrow bubbles and long ones wrap at the cap.
 * measure() recomputes the natural width whenever the text, font or style changes.
 */
#include "App/Chat/Views/BubbleTextLabel.h"

#include <QEvent>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

BubbleTextLabel::BubbleTextLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void BubbleTextLabel::setRichText(const QString &html)
{
    setText(html);
    measure();
}

void BubbleTextLabel::setAvailableWidth(int width)
{
    // Kept at least 1 so that the clamp in sizeHint always has an upper bound no lower than its
    // lower bound.
    width = std::max(1, width);
    if (width == m_availableWidth)
        return;
    m_availableWidth = width;
    updateGeometry();
}

QSize BubbleTextLabel::sizeHint() const
{
    // For example, a natural width of 120 with 300 available gives 120; a natural width of 500
    // gives 300, with the height of the wrapped text.
    const int width = std::clamp(m_idealWidth, 1, m_availableWidth);
    return {width, heightForWidth(width)};
}

QSize BubbleTextLabel::minimumSizeHint() const
{
    // The minimum is at most 40 px wide, so the layout can squeeze the bubble hard before it
    // overflows.
    const int width = std::min(m_idealWidth, std::min(m_availableWidth, 40));
    return {width, heightForWidth(std::max(width, 1))};
}

void BubbleTextLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        measure();
}

void BubbleTextLabel::measure()
{
    // A separate document with zero margin and the label's font measures the text the way the
    // label lays it out.
    QTextDocument document;
    document.setDefaultFont(font());
    document.setDocumentMargin(0);
    document.setHtml(text());
    // One spare pixel: rounding must not push the last word to a new line.
    m_idealWidth = int(std::ceil(document.idealWidth())) + 1;
    updateGeometry();
}
