/*
 * A single-line plain-text field. Every way text gets in (setText and paste or drop) has its line
 * breaks flattened to spaces, wrapping and scroll bars are off, and fitHeight() pins the height to
 * one line. Cursor positions cross the public interface in user-perceived characters and are
 * converted through CharacterOffsets to the UTF-16 indices QTextCursor uses. Keys are handled in
 * two stages under the same stored flag: event() catches Tab before Qt's focus chain does, and
 * keyPressEvent() routes Return, Enter, Tab, the arrows and Escape. m_settingText separates the
 * host's writes from the user's edits, so textEdited() reports only the user's.
 */
#include "Features/Chat/Views/ChatInputField.h"

#include "Features/Chat/Views/MentionHighlighter.h"
#include "Utilities/Extensions/CharacterOffsets.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QSettings>
#include <QTextBlock>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// "\r\n" is replaced before the single characters so a CR-LF pair becomes one space, not two:
// "a\r\nb" gives "a b".
QString oneLine(QString text)
{
    text.replace(u"\r\n"_s, u" "_s);
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    text.replace(QChar::ParagraphSeparator, u' ');
    text.replace(QChar::LineSeparator, u' ');
    return text;
}

} // namespace

ChatInputField::ChatInputField(QWidget *parent)
    : QPlainTextEdit(parent)
    , m_highlighter(new MentionHighlighter(document()))
{
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    setStyleSheet(u"QPlainTextEdit { background: transparent; border: none; }"_s);
    // The highlighter gets the base colour and font before any text exists; setTextColor() and
    // setTextFont() hand them over again on every change.
    m_highlighter->setBaseFormat(m_textColor, font());
    connect(document(), &QTextDocument::contentsChanged, this, &ChatInputField::onContentsChanged);
    // Sizes the field to one line for the initial font, before any setTextFont() call.
    fitHeight();
}

const QString &ChatInputField::suggestionsShownKey()
{
    static const QString key = u"showingAppSuggestions"_s;
    return key;
}

void ChatInputField::setText(const QString &text)
{
    const QString line = oneLine(text);
    // Equal text returns early, so the cursor is not moved and contentsChanged does not fire for
    // nothing.
    if (line == toPlainText())
        return;
    // Saved in characters so it can be capped against the new text's character count.
    const int cursor = cursorPosition();
    m_settingText = true;
    setPlainText(line);
    m_settingText = false;
    // A cursor that was past the new end moves to the end: at 10 with a new 4-character text, it
    // lands at 4.
    setCursorPosition(std::min(cursor, CharacterOffsets::characterCount(line)));
}

int ChatInputField::cursorPosition() const
{
    return CharacterOffsets::characterPosition(toPlainText(), textCursor().position());
}

void ChatInputField::setCursorPosition(int position)
{
    QTextCursor cursor = textCursor();
    // Negative positions are clamped to 0 before being turned into a UTF-16 index.
    cursor.setPosition(int(CharacterOffsets::utf16Index(toPlainText(), std::max(position, 0))));
    setTextCursor(cursor);
}

void ChatInputField::setTextColor(const QColor &color)
{
    m_textColor = color;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, color);
    setPalette(palette);
    m_highlighter->setBaseFormat(m_textColor, font());
}

void ChatInputField::setTextFont(const QFont &font)
{
    setFont(font);
    m_highlighter->setBaseFormat(m_textColor, font);
    // Line spacing depends on the font, so the one-line height is recomputed.
    fitHeight();
}

void ChatInputField::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    NotificationCenter::defaultCenter().post(NotificationNames::chatInputFocused, this);
}

// Tab would move the focus before keyPressEvent() sees it.
bool ChatInputField::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Ctrl+Tab and Alt+Tab are excluded and keep their default handling.
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
            && QSettings().value(suggestionsShownKey(), false).toBool()) {
            NotificationCenter::defaultCenter().post(NotificationNames::chatInputTabPressed);
            key->accept();
            // Returning true here stops QPlainTextEdit::event() from running its Tab focus change.
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void ChatInputField::keyPressEvent(QKeyEvent *event)
{
    QString routed;
    switch (event->key()) {
    // While the list is open, Return and Enter post the same notification as Tab.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        routed = NotificationNames::chatInputTabPressed;
        break;
    case Qt::Key_Up:
        routed = NotificationNames::chatInputUpArrow;
        break;
    case Qt::Key_Down:
        routed = NotificationNames::chatInputDownArrow;
        break;
    case Qt::Key_Escape:
        routed = NotificationNames::chatInputEscape;
        break;
    default:
        // Every other key is typed normally and is never routed.
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // Read at every key: the chat screen changes it as its list opens and closes.
    if (QSettings().value(suggestionsShownKey(), false).toBool()) {
        NotificationCenter::defaultCenter().post(routed);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        // The key is consumed, so no line break is inserted into the single line.
        Q_EMIT submitted();
        return;
    }
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Escape) {
        // Tab moves the focus on; Escape goes to whoever wants it.
        event->ignore();
        return;
    }
    // Up and Down with no list open get the base editor's cursor movement.
    QPlainTextEdit::keyPressEvent(event);
}

void ChatInputField::insertFromMimeData(const QMimeData *source)
{
    // Only the text part of a paste or drop is taken, flattened to one line; data with no text
    // inserts nothing.
    if (source && source->hasText())
        insertPlainText(oneLine(source->text()));
}

void ChatInputField::onContentsChanged()
{
    // The host's own text is no edit.
    if (!m_settingText)
        Q_EMIT textEdited(toPlainText(), cursorPosition());
}

void ChatInputField::fitHeight()
{
    const int line = fontMetrics().lineSpacing();
    // One line spacing plus the document margin above and below, plus the widget's own margins: a
    // 16 px line spacing and a 4 px document margin with no contents margins give 24 px.
    setFixedHeight(line + 2 * int(document()->documentMargin()) + contentsMargins().top()
                   + contentsMargins().bottom());
}
