#pragma once

#include <QClipboard>
#include <QLabel>

// The text of a message bubble. A wrapping QLabel guesses a narrow, squarish
// shape; this one asks for the width its text needs on one line per
// paragraph, up to the room the bubble has, so short messages stay on one
// line and long ones fill the row before they wrap. A word wider than the
// bubble (a long link, a hash) may break anywhere, so nothing is cut off.
class FormattedTextView : public QLabel
{
    Q_OBJECT

public:
    // Where a word wider than the bubble may break; invisible, and taken
    // out again of what is copied.
    static constexpr QChar breakOpportunity{0x200B};

    explicit FormattedTextView(QWidget *parent = nullptr);

    void setRichText(const QString &html);
    // The rich text as set, without the break opportunities.
    const QString &richText() const noexcept { return m_richText; }
    // The widest the text may be; the bubble sets it from its row's width.
    void setAvailableWidth(int width);

    // The width of the text without wrapping.
    int idealWidth() const noexcept { return m_idealWidth; }
    // The width the text takes in a bubble of `available` text width.
    int widthFor(int available) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // `html` with break opportunities between the characters of every word
    // wider than `maximumWidth` pixels in `font` (tags and entities stay whole).
    static QString breakWideWords(const QString &html, const QFont &font, int maximumWidth);

protected:
    void changeEvent(QEvent *event) override;

private:
    void showText();
    void measure();
    void cleanClipboard(QClipboard::Mode mode);

    QString m_richText;
    int m_idealWidth = 0;
    int m_availableWidth = QWIDGETSIZE_MAX;
    bool m_watchesClipboard = false;
};
