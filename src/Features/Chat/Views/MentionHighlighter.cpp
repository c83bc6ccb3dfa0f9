/*
 * Colours a text document's blocks in a base font and colour, then redraws each "@" followed by
 * letters, marks, digits or connector punctuation in bold blue. setBaseFormat stores the base and
 * rehighlights the whole document, and Qt calls highlightBlock for each block as it changes.
 */
#include "Features/Chat/Views/MentionHighlighter.h"

#include <QRegularExpression>

namespace {

// "@(\w+)", with \w read as the mention parser reads it: letters, marks,
// digits and connector punctuation in any script.
const QRegularExpression &mentionPattern()
{
    // The Unicode properties option makes these classes match in any script, and the match
    // includes the "@" itself, so the whole "@name" is coloured.
    static const QRegularExpression pattern(QStringLiteral("@([\\p{L}\\p{M}\\p{Nd}\\p{Pc}]+)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

} // namespace

MentionHighlighter::MentionHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(document)
{
}

void MentionHighlighter::setBaseFormat(const QColor &textColor, const QFont &font)
{
    m_textColor = textColor;
    m_font = font;
    rehighlight();
}

const QColor &MentionHighlighter::mentionColor()
{
    static const QColor systemBlue(0, 122, 255);
    return systemBlue;
}

void MentionHighlighter::highlightBlock(const QString &text)
{
    QTextCharFormat base;
    base.setFont(m_font);
    base.setForeground(m_textColor);
    // The base goes over the whole block first, so text that stops being a mention goes back to
    // plain.
    setFormat(0, int(text.size()), base);

    const QRegularExpression &pattern = mentionPattern();
    if (!pattern.isValid())
        return;
    // The mention format starts from the base, so only weight and colour differ.
    QTextCharFormat mention = base;
    QFont bold = m_font;
    bold.setBold(true);
    mention.setFont(bold);
    mention.setForeground(mentionColor());
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        setFormat(int(match.capturedStart()), int(match.capturedLength()), mention);
    }
}
