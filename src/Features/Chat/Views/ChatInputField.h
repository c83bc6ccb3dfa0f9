#pragma once

#include <QColor>
#include <QPlainTextEdit>

class MentionHighlighter;

// A single-line chat field that shows @-mentions in bold blue. While the
// stored "showingAppSuggestions" flag says a mention list is open, it turns
// Return and Tab, the arrows and Escape into the notifications the list
// observes ("ChatInputTabPressed", ...) instead of acting on them; it reads
// the flag afresh at every such key. Taking focus posts "ChatInputFocused".
// No screen embeds it yet (the chat composer has a multi-line field of its
// own), so only its tests build it and nothing posts those notifications.
class ChatInputField : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ChatInputField(QWidget *parent = nullptr);

    QString text() const { return toPlainText(); }
    // The host's text; tells no textEdited(). The cursor keeps its place,
    // capped to the new text.
    void setText(const QString &text);
    // In characters as the user sees them, the unit of the mention parser.
    int cursorPosition() const;
    void setCursorPosition(int position);
    QColor textColor() const noexcept { return m_textColor; }
    void setTextColor(const QColor &color);
    void setTextFont(const QFont &font);
    // A disabled field takes no input.
    void setDisabled(bool disabled) { setEnabled(!disabled); }

    static const QString &suggestionsShownKey();

Q_SIGNALS:
    // The user changed the text; the cursor in characters.
    void textEdited(const QString &text, int cursorPosition);
    // Return while no mention list is open.
    void submitted();

protected:
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void onContentsChanged();
    void fitHeight();

    MentionHighlighter *m_highlighter;
    QColor m_textColor = Qt::white;
    bool m_settingText = false;
};
