#include "Features/Chat/Views/FormattedTextView.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace {

// What an entity of our own escaping shows, for measuring.
QChar shownCharacter(QStringView entity)
{
    if (entity == u"&amp;")
        return QLatin1Char('&');
    if (entity == u"&lt;")
        return QLatin1Char('<');
    if (entity == u"&gt;")
        return QLatin1Char('>');
    if (entity == u"&quot;")
        return QLatin1Char('"');
    return QLatin1Char('M');
}

} // namespace

FormattedTextView::FormattedTextView(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void FormattedTextView::setRichText(const QString &html)
{
    m_richText = html;
    showText();
}

void FormattedTextView::setAvailableWidth(int width)
{
    width = std::max(1, width);
    if (width == m_availableWidth)
        return;
    m_availableWidth = width;
    showText();
}

int FormattedTextView::widthFor(int available) const
{
    return std::clamp(m_idealWidth, 1, std::max(1, available));
}

QSize FormattedTextView::sizeHint() const
{
    const int width = widthFor(m_availableWidth);
    return {width, heightForWidth(width)};
}

QSize FormattedTextView::minimumSizeHint() const
{
    // As tall as the text is at the width it will get: measuring it at the
    // narrowest width would make every bubble claim a column of words.
    return {std::min(m_idealWidth, 40), sizeHint().height()};
}

void FormattedTextView::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        showText();
}

QString FormattedTextView::breakWideWords(const QString &html, const QFont &font, int maximumWidth)
{
    // Bold is the widest face a word may have in a bubble; measuring with
    // it errs on the side of breaking.
    QFont bold(font);
    bold.setBold(true);
    const QFontMetrics metrics(bold);

    QString out;
    out.reserve(html.size());
    QStringList fragments; // the word as written: characters and whole entities
    QString shown;      // the word as it shows
    const auto flush = [&] {
        const bool wide = metrics.horizontalAdvance(shown) > maximumWidth;
        for (qsizetype index = 0; index < fragments.size(); ++index) {
            if (wide && index > 0 && !fragments.at(index).at(0).isMark())
                out += breakOpportunity;
            out += fragments.at(index);
        }
        fragments.clear();
        shown.clear();
    };

    for (qsizetype at = 0; at < html.size();) {
        const QChar character = html.at(at);
        if (character == QLatin1Char('<')) {
            flush();
            const qsizetype end = html.indexOf(QLatin1Char('>'), at);
            const qsizetype stop = end < 0 ? html.size() : end + 1;
            out += QStringView(html).mid(at, stop - at);
            at = stop;
            continue;
        }
        if (character.isSpace() || character == breakOpportunity) {
            flush();
            out += character;
            ++at;
            continue;
        }
        qsizetype length = 1;
        if (character == QLatin1Char('&')) {
            const qsizetype end = html.indexOf(QLatin1Char(';'), at);
            if (end > at && end - at <= 10)
                length = end - at + 1;
        } else if (character.isHighSurrogate() && at + 1 < html.size()) {
            length = 2;
        }
        const QString fragment = html.mid(at, length);
        fragments.append(fragment);
        shown += length > 2 ? QString(shownCharacter(fragment)) : fragment;
        at += length;
    }
    flush();
    return out;
}

void FormattedTextView::showText()
{
    // A little less than the room the bubble has: the label's own layout
    // needs a few pixels, and the measuring face is only a guess.
    const int limit = m_availableWidth == QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : std::max(1, m_availableWidth * 9 / 10);
    const QString shown = limit == QWIDGETSIZE_MAX ? m_richText : breakWideWords(m_richText, font(), limit);
    if (shown != text())
        setText(shown);
    if (!m_watchesClipboard && shown.contains(breakOpportunity)) {
        // Whatever is copied from this text must not carry the invisible
        // breaks (a copied link would no longer open).
        m_watchesClipboard = true;
        QClipboard *clipboard = QGuiApplication::clipboard();
        connect(clipboard, &QClipboard::dataChanged, this, [this] { cleanClipboard(QClipboard::Clipboard); });
        connect(clipboard, &QClipboard::selectionChanged, this, [this] { cleanClipboard(QClipboard::Selection); });
    }
    measure();
}

void FormattedTextView::cleanClipboard(QClipboard::Mode mode)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Only what was copied from this label's selection.
    QString copied = clipboard->text(mode);
    if (!hasSelectedText() || !copied.contains(breakOpportunity))
        return;
    copied.remove(breakOpportunity);
    if (copied != selectedText().remove(breakOpportunity))
        return;
    clipboard->setText(copied, mode);
}

void FormattedTextView::measure()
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
