#include "UI/DesignSystem/ElidingPushButton.h"

#include "UI/DesignSystem/DisplayText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionButton>

using namespace Qt::StringLiterals;

namespace {

// The fewest letters a squeezed button keeps beside its ellipsis.
const QString squeezedSample = u"Ab…"_s;

QString withoutMnemonic(QString text)
{
    return text.replace(u'&', u"&&"_s);
}

} // namespace

ElidingPushButton::ElidingPushButton(const QString &text, QWidget *parent)
    : QPushButton(parent)
{
    // A push button's own policy never lets a layout give it less than its text.
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
    setFullText(text);
}

void ElidingPushButton::setFullText(const QString &whole)
{
    const QString text = DisplayText::bounded(whole);
    // A screen reader reads the whole text, unless it was given a name of its own.
    if (accessibleName().isEmpty() || accessibleName() == m_fullText)
        setAccessibleName(text);
    m_fullText = text;
    showText(text);
    updateGeometry();
    elide();
}

void ElidingPushButton::showText(const QString &text)
{
    if (text == m_shownText && QPushButton::text() == withoutMnemonic(text))
        return;
    m_shownText = text;
    QPushButton::setText(withoutMnemonic(text));
}

int ElidingPushButton::textWidth(const QString &text) const
{
    return fontMetrics().horizontalAdvance(text);
}

int ElidingPushButton::chrome() const
{
    // Measured without the text: some styles give a button with text a
    // minimum width, which would count as room the text cannot use.
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    const int iconRoom = icon().isNull() ? 0 : iconSize().width() + 4;
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(iconRoom, fontMetrics().height()), this)
        .width();
}

QSize ElidingPushButton::sizeHint() const
{
    // QPushButton measures what it shows; the layout should hear about the whole text.
    return {chrome() + textWidth(m_fullText), QPushButton::sizeHint().height()};
}

QSize ElidingPushButton::minimumSizeHint() const
{
    const int whole = sizeHint().width();
    return {std::min(whole, chrome() + textWidth(squeezedSample)), QPushButton::sizeHint().height()};
}

void ElidingPushButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    elide();
}

void ElidingPushButton::showEvent(QShowEvent *event)
{
    QPushButton::showEvent(event);
    elide();
}

void ElidingPushButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateGeometry();
        elide();
    }
}

void ElidingPushButton::elide()
{
    // Until it is shown and laid out, its width says nothing.
    const int room = width() - chrome();
    const QString shown = !isVisible() || textWidth(m_fullText) <= room
        ? m_fullText
        : fontMetrics().elidedText(m_fullText, Qt::ElideRight, std::max(0, room));
    showText(shown);
    setToolTip(shown == m_fullText ? QString() : m_fullText);
}
