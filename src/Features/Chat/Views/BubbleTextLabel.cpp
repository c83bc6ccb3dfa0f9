#include "Features/Chat/Views/BubbleTextLabel.h"

#include <QEvent>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

BubbleTextLabel::BubbleTextLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void BubbleTextLabel::setRichText(const QString &html)
{
    setText(html);
    measure();
}

void BubbleTextLabel::setAvailableWidth(int width)
{
    width = std::max(1, width);
    if (width == m_availableWidth)
        return;
    m_availableWidth = width;
    updateGeometry();
}

int BubbleTextLabel::widthFor(int available) const
{
    return std::clamp(m_idealWidth, 1, std::max(1, available));
}

QSize BubbleTextLabel::sizeHint() const
{
    const int width = widthFor(m_availableWidth);
    return {width, heightForWidth(width)};
}

QSize BubbleTextLabel::minimumSizeHint() const
{
    // As tall as the text is at the width it will get: measuring it at the
    // narrowest width would make every bubble claim a column of words.
    return {std::min(m_idealWidth, 40), sizeHint().height()};
}

void BubbleTextLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        measure();
}

void BubbleTextLabel::measure()
{
    QTextDocument document;
    document.setDefaultFont(font());
    document.setDocumentMargin(0);
    document.setHtml(text());
    // A few spare pixels: the label's own layout must not push the last
    // word to a new line.
    m_idealWidth = int(std::ceil(document.idealWidth())) + 4;
    updateGeometry();
}
