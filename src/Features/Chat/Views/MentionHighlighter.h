#pragma once

#include <QColor>
#include <QFont>
#include <QSyntaxHighlighter>

// Draws every "@word" of a text in bold system blue, the rest in the text's
// own font and colour. An "@" inside a word starts a highlight too.
class MentionHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    explicit MentionHighlighter(QTextDocument *document);

    void setBaseFormat(const QColor &textColor, const QFont &font);

    static const QColor &mentionColor();

protected:
    void highlightBlock(const QString &text) override;

private:
    QColor m_textColor = Qt::white;
    QFont m_font;
};
