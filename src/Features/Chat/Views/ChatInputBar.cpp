/*
 * The chat composer at the bottom of the screen: a plain-text field that grows with its text,
 * inside a rounded row with an attachment toggle, an optional dictation button and a send button,
 * and a preview bar of queued documents above it. The field's layout size drives
 * updateFieldHeight, which resizes the field and realigns the buttons. Text edits and each state
 * setter (cooking, processing, uploading, recording, attachment menu) run refreshState, which
 * redraws every icon from the current flags. eventFilter sends navigation keys to the mention list
 * while it is shown; otherwise Return submits. submit emits sendRequested and then clears the
 * field and the queue, unless m_sendRejected was set before the emit returned.
 */
#include "Features/Chat/Views/ChatInputBar.h"

#include "Features/Chat/AttachmentQueue.h"
#include "Features/Chat/UploadedDocument.h"
#include "Features/Chat/Views/DocumentPreviewBar.h"
#include "UI/DesignSystem/AttachmentOptionsPopupNew.h"
#include "UI/DesignSystem/Constants.h"
#include "UI/DesignSystem/KestrinTheme.h"
#include "UI/DesignSystem/PopupOverlay.h"
#include "Utilities/Extensions/CharacterOffsets.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QAbstractTextDocumentLayout>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <cstdlib>

namespace {

// Half of this becomes the document margin on each side in the constructor. updateFieldHeight
// subtracts both margins from the document height and adds the full reserve back.
constexpr int fieldHeightReserve = 10; // room around the laid-out text
constexpr qreal cookingOpacity = 0.6;

// Returns a transparent square of `size` points backed by size×dpr device pixels, so the icons
// stay sharp on dense screens. For example, 32 at dpr 2 gives 64×64 pixels.
QPixmap blankPixmap(int size, qreal dpr)
{
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// "plus" or "xmark" in a 32 point square.
QIcon toggleIcon(bool open, const QColor &color, qreal dpr)
{
    QPixmap pixmap = blankPixmap(32, dpr);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    // Open draws an X from (11,11) to (21,21) and back, centred on 16. Closed draws a plus whose
    // arms reach 6.5 points from the centre.
    if (open) {
        painter.drawLine(QPointF(11, 11), QPointF(21, 21));
        painter.drawLine(QPointF(21, 11), QPointF(11, 21));
    } else {
        painter.drawLine(QPointF(16, 9.5), QPointF(16, 22.5));
        painter.drawLine(QPointF(9.5, 16), QPointF(22.5, 16));
    }
    return QIcon(pixmap);
}

// The send button's round face with its upward arrow, in a 28 point square.
// "mic.fill" or, while recording, "stop.fill" on a faint red disc.
QIcon voiceIcon(bool recording, const QColor &color, bool disc, qreal dpr)
{
    QPixmap pixmap = blankPixmap(32, dpr);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The disc is painted before the glyph so the glyph lies on top. refreshState asks for the
    // disc only while recording and not cooking.
    if (disc) {
        QColor red(Qt::red);
        red.setAlphaF(0.15f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(red);
        painter.drawEllipse(QRectF(0, 0, 32, 32));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // Recording shows a 12-point stop square. Otherwise a microphone is drawn: a 7×12 capsule, an
    // arc under it spanning 200° to 340° (the lower part of a circle in Qt's counter-clockwise
    // degrees), and a short stem.
    if (recording) {
        painter.drawRoundedRect(QRectF(10, 10, 12, 12), 2, 2);
    } else {
        painter.drawRoundedRect(QRectF(12.5, 7, 7, 12), 3.5, 3.5);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(QRectF(10, 10, 12, 12), 200 * 16, 140 * 16);
        painter.drawLine(QPointF(16, 22), QPointF(16, 25));
    }
    return QIcon(pixmap);
}

// fillOpacity tints the round face and arrowOpacity the arrow, so refreshState can dim each
// separately.
QIcon sendIcon(qreal fillOpacity, qreal arrowOpacity, qreal dpr)
{
    QPixmap pixmap = blankPixmap(28, dpr);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(KestrinTheme::withOpacity(Qt::white, fillOpacity));
    painter.setPen(QPen(KestrinTheme::withOpacity(Qt::white, 0.1), 0.5));
    // The disc is inset by 0.25 so its 0.5-wide outline stays inside the 28-point canvas.
    painter.drawEllipse(QRectF(0.25, 0.25, 27.5, 27.5));
    painter.setPen(QPen(KestrinTheme::withOpacity(Qt::white, arrowOpacity), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(QPointF(14, 20), QPointF(14, 8.5));
    QPainterPath head;
    head.moveTo(9, 13);
    head.lineTo(14, 8);
    head.lineTo(19, 13);
    painter.drawPath(head);
    return QIcon(pixmap);
}

} // namespace

ChatInputBar::ChatInputBar(AttachmentQueue &queue, QWidget *parent)
    : QWidget(parent)
    , m_queue(queue)
{
    // Stays hidden until refreshPreview finds documents in the queue.
    m_previewBar = new DocumentPreviewBar(this);
    m_previewBar->hide();

    auto *hairline = new QFrame(this);
    hairline->setFixedHeight(1);
    hairline->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 0.05); border: none;"));

    // The dimming while cooking sits on a host around the row. The row gets
    // no shadow effect: Qt cannot paint one graphics effect inside another.
    auto *rowHost = new QWidget(this);
    // setCooking animates this effect's opacity, which dims the whole row with its buttons.
    m_rowOpacity = new QGraphicsOpacityEffect(rowHost);
    m_rowOpacity->setOpacity(1.0);
    rowHost->setGraphicsEffect(m_rowOpacity);

    m_row = new QFrame(rowHost);
    m_row->setObjectName(QStringLiteral("composerRow"));
    m_row->setStyleSheet(QStringLiteral("QFrame#composerRow { background: transparent; border: 1px solid %1;"
                                        " border-radius: 22px; }")
                             .arg(Constants::kestrinRoseQuaternary().name(QColor::HexArgb)));

    m_field = new QTextEdit(m_row);
    m_field->setAcceptRichText(false);
    m_field->setFrameShape(QFrame::NoFrame);
    m_field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_field->setLineWrapMode(QTextEdit::WidgetWidth);
    m_field->setTabChangesFocus(true);
    m_field->setAccessibleName(QStringLiteral("Message to Kestrin"));
    // With a 5-point margin on each side, updateFieldHeight can subtract both margins and add the
    // 10-point reserve back in one step.
    m_field->document()->setDocumentMargin(fieldHeightReserve / 2);
    QFont font = m_field->font();
    font.setPixelSize(15);
    font.setWeight(QFont::Normal);
    m_field->setFont(font);
    m_field->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; color: white; border: none; }"));
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::PlaceholderText, KestrinTheme::withOpacity(Qt::white, 0.45));
    palette.setColor(QPalette::Text, Qt::white);
    m_field->setPalette(palette);
    // Fixed vertical policy so the layout never stretches the field; only applyFieldHeight sets
    // its height.
    m_field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The filter catches resizes (to re-elide the placeholder) and key presses (for sending and
    // the mention list).
    m_field->installEventFilter(this);
    // Dropped files are attachments for the whole chat screen, not text.
    m_field->setAcceptDrops(false);

    auto *textArea = new QWidget(m_row);
    m_textAreaLayout = new QVBoxLayout(textArea);
    m_textAreaLayout->setSpacing(0);
    m_textAreaLayout->addWidget(m_field);

    m_attachmentButton = new QToolButton(m_row);
    m_attachmentButton->setAutoRaise(true);
    m_attachmentButton->setFixedSize(32, 32);
    m_attachmentButton->setIconSize(QSize(32, 32));
    m_attachmentButton->setCursor(Qt::PointingHandCursor);
    m_attachmentButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    m_attachmentButton->setAccessibleName(QStringLiteral("Attach files to the message"));
    // Clicks are ignored while cooking, in addition to the button being disabled by refreshState.
    connect(m_attachmentButton, &QToolButton::clicked, this, [this] {
        if (!m_cooking)
            setShowAttachmentOptions(!m_showAttachmentOptions);
    });

    m_voiceButton = new QToolButton(m_row);
    m_voiceButton->setObjectName(QStringLiteral("voiceButton"));
    m_voiceButton->setAutoRaise(true);
    m_voiceButton->setFixedSize(32, 32);
    m_voiceButton->setIconSize(QSize(32, 32));
    m_voiceButton->setCursor(Qt::PointingHandCursor);
    m_voiceButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    m_voiceButton->setAccessibleName(QStringLiteral("Dictate the message"));
    // Shown only where dictation can run.
    m_voiceButton->hide();
    connect(m_voiceButton, &QToolButton::clicked, this, [this] {
        if (!m_cooking)
            Q_EMIT voiceInputRequested();
    });

    m_voiceNotice = new QLabel(m_row);
    m_voiceNotice->setObjectName(QStringLiteral("voiceNotice"));
    m_voiceNotice->setTextFormat(Qt::PlainText);
    m_voiceNotice->setStyleSheet(QStringLiteral("color: #ff9f0a; font-size: 11px; padding: 0 4px;"));
    m_voiceNotice->hide();

    // Its enabled state, tooltip and icon are all set by refreshState.
    m_sendButton = new QToolButton(m_row);
    m_sendButton->setAutoRaise(true);
    m_sendButton->setFixedSize(28, 28);
    m_sendButton->setIconSize(QSize(28, 28));
    m_sendButton->setCursor(Qt::PointingHandCursor);
    m_sendButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // Qt maps CTRL to Command on macOS, which matches the ⌘↩ in the tooltip.
    m_sendButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    m_sendButton->setAccessibleName(QStringLiteral("Send the message"));
    connect(m_sendButton, &QToolButton::clicked, this, &ChatInputBar::submit);

    // Order from left to right: text, attachment toggle, voice notice, voice button, then the send
    // button with 4 points before it and 6 after.
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    m_rowLayout->addWidget(textArea, 1);
    m_rowLayout->addWidget(m_attachmentButton);
    m_rowLayout->addWidget(m_voiceNotice);
    m_rowLayout->addWidget(m_voiceButton);
    m_rowLayout->addSpacing(4);
    m_rowLayout->addWidget(m_sendButton);
    m_rowLayout->addSpacing(6);

    auto *hostLayout = new QHBoxLayout(rowHost);
    hostLayout->setContentsMargins(16, 8, 16, 8);
    hostLayout->addWidget(m_row);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_previewBar);
    layout->addWidget(hairline);
    layout->addWidget(rowHost);

    connect(m_field, &QTextEdit::textChanged, this, &ChatInputBar::onTextChanged);
    // The document layout reports every change in text height here, including reflow after a
    // resize, so the field grows or shrinks line by line.
    connect(m_field->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ChatInputBar::updateFieldHeight);
    connect(&m_queue, &AttachmentQueue::documentsChanged, this, &ChatInputBar::refreshPreview);
    // Removal from the preview goes straight to the queue. Its documentsChanged signal then calls
    // refreshPreview, so the bar never edits its own list.
    connect(m_previewBar, &DocumentPreviewBar::removeRequested, &m_queue, &AttachmentQueue::remove);

    // Passing the current height sets the paddings and button alignment without emitting
    // inputTextHeightChanged, since nothing changed.
    applyFieldHeight(m_inputTextHeight);
    refreshPreview();
    refreshState();
}

QString ChatInputBar::messageText() const
{
    return m_field->toPlainText();
}

void ChatInputBar::setMessageText(const QString &text)
{
    m_field->setPlainText(text);
    m_field->moveCursor(QTextCursor::End);
}

// The text cursor counts UTF-16 code units; mentions count characters.
int ChatInputBar::cursorPosition() const
{
    // Converts the field's UTF-16 cursor offset into a character count over the same text.
    return CharacterOffsets::characterPosition(messageText(), m_field->textCursor().position());
}

void ChatInputBar::setCursorPosition(int position)
{
    const QString text = messageText();
    QTextCursor cursor = m_field->textCursor();
    // Negative positions are clamped to 0 before being turned back into a UTF-16 index.
    cursor.setPosition(int(CharacterOffsets::utf16Index(text, std::max(position, 0))));
    m_field->setTextCursor(cursor);
}

void ChatInputBar::setSuggestionsShown(bool shown)
{
    // Only stored here; eventFilter reads it on each key to decide whether the mention list takes
    // the key.
    m_suggestionsShown = shown;
}

bool ChatInputBar::hasText() const
{
    // Whitespace-only text counts as empty, so the send button stays disabled and submit does
    // nothing.
    return !messageText().trimmed().isEmpty();
}

void ChatInputBar::setCooking(bool cooking)
{
    // Without this early return a repeated call would start another fade animation.
    if (m_cooking == cooking)
        return;
    m_cooking = cooking;
    m_field->setReadOnly(cooking);

    // No start value is set, so the fade begins at the current opacity and a reversal mid-fade
    // carries on smoothly. The effect owns the animation, which deletes itself when stopped.
    auto *fade = new QPropertyAnimation(m_rowOpacity, "opacity", m_rowOpacity);
    fade->setDuration(200);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    fade->setEndValue(rowOpacity());
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    refreshState();
}

void ChatInputBar::setProcessing(bool processing)
{
    if (m_processing == processing)
        return;
    m_processing = processing;
    refreshState();
}

void ChatInputBar::setUploadingDocuments(bool uploading)
{
    if (m_uploading == uploading)
        return;
    m_uploading = uploading;
    // Uploading leaves the send button enabled but dims its arrow in refreshState, and submit
    // refuses to send until the upload ends.
    m_previewBar->setUploading(uploading);
    refreshState();
}

void ChatInputBar::setShowAttachmentOptions(bool show)
{
    if (m_showAttachmentOptions == show)
        return;
    // The flag changes before the menu opens or closes. If the overlay's dismiss callback calls
    // back in here, the early return stops a second close.
    m_showAttachmentOptions = show;
    if (show)
        openAttachmentMenu();
    else
        closeAttachmentMenu();
    refreshState();
    Q_EMIT showAttachmentOptionsChanged(show);
}

QString ChatInputBar::placeholderText() const
{
    return m_cooking || m_processing ? QStringLiteral("Processing...") : QStringLiteral("Chat with Kestrin...");
}

void ChatInputBar::setVoiceInputAvailable(bool available)
{
    // Only visibility changes; the button's clicks and icon are handled elsewhere in this class.
    m_voiceButton->setVisible(available);
}

void ChatInputBar::setVoiceNotice(const QString &notice)
{
    m_voiceNotice->setText(notice);
    // An empty notice hides the label so it takes no room in the row.
    m_voiceNotice->setVisible(!notice.isEmpty());
}

void ChatInputBar::setRecording(bool recording)
{
    if (m_recording == recording)
        return;
    m_recording = recording;
    // Starting to record clears any earlier notice so it does not linger next to the stop button.
    if (recording)
        setVoiceNotice(QString());
    refreshState();
}

QString ChatInputBar::voiceButtonToolTip() const
{
    if (m_cooking)
        return QStringLiteral("Processing...");
    return m_recording ? QStringLiteral("Stop recording") : QStringLiteral("Start voice input");
}

QString ChatInputBar::dictatedText(const QString &baseText, const QString &transcript)
{
    // A blank is added only where both sides would otherwise touch. For example, "Hi" + "there"
    // gives "Hi there", "Hi " + "there" gives "Hi there", and "" + "there" gives "there".
    const bool needsBlank = !baseText.isEmpty() && !baseText.endsWith(u' ') && !transcript.startsWith(u' ');
    return needsBlank ? baseText + u' ' + transcript : baseText + transcript;
}

QString ChatInputBar::sendButtonToolTip() const
{
    return hasText() ? QStringLiteral("Send message (⌘↩)") : QStringLiteral("Type a message to send");
}

int ChatInputBar::textAreaVerticalPadding() const
{
    // Up to 36 points, roughly one line, the field gets 6 points above and below; a taller field
    // gets 10.
    return m_inputTextHeight <= 36 ? 6 : 10;
}

Qt::Alignment ChatInputBar::buttonAlignment() const
{
    // A grown field keeps the buttons at its last line.
    return m_inputTextHeight <= minimumFieldHeight ? Qt::AlignVCenter : Qt::AlignBottom;
}

double ChatInputBar::rowOpacity() const
{
    return m_cooking ? cookingOpacity : 1.0;
}

void ChatInputBar::submit()
{
    // Cooking, an upload in progress or blank text all drop the request silently.
    if (m_cooking || m_uploading || !hasText())
        return;
    const QString text = messageText();
    const QList<UploadedDocument *> documents = m_queue.documents();
    // Reset before the emit so that a rejection set while the emit runs is seen right after it
    // returns; the text and attachments then stay for another try.
    m_sendRejected = false;
    Q_EMIT sendRequested(text, documents);
    if (m_sendRejected)
        return;
    // Clearing the field fires textChanged, which runs refreshState and disables the send button
    // again.
    m_field->clear();
    m_queue.clear();
}

void ChatInputBar::showPlaceholder()
{
    // The field wraps its placeholder and shows one line of it: a narrow
    // field (the task panel at twice the scale) would show the top half of
    // two lines. Cut to the room on one line instead.
    const QString whole = placeholderText();
    // Its own geometry is new when the resize reaches this filter; the
    // viewport's follows only after.
    const int room = m_field->contentsRect().width() - 2 * int(m_field->document()->documentMargin());
    // Before the first layout the room can be 0 or less, and the whole text is kept. For example,
    // 80 points of room for "Chat with Kestrin..." gives a shorter text ending in an ellipsis.
    const QString shown = room > 0 ? m_field->fontMetrics().elidedText(whole, Qt::ElideRight, room) : whole;
    // Skipped when unchanged, since refreshState calls this on every edit.
    if (m_field->placeholderText() != shown)
        m_field->setPlaceholderText(shown);
}

bool ChatInputBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::Resize)
        showPlaceholder();
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The mention list is asked first, so while it shows, Return chooses a mention instead of
        // sending.
        if (m_suggestionsShown && routeToSuggestions(*key))
            return true;
    }
    // A window shortcut on Escape or Tab must not take the keys the list needs.
    if (watched == m_field && event->type() == QEvent::ShortcutOverride && m_suggestionsShown) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Up
            || key->key() == Qt::Key_Down) {
            // Accepting ShortcutOverride makes Qt deliver the key to the field as a key press,
            // which then reaches routeToSuggestions, instead of firing a window shortcut.
            key->accept();
            return true;
        }
    }
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier) {
                // Shift+Return breaks the line only when editable; while cooking the field is
                // read-only and the key is simply swallowed.
                if (!m_field->isReadOnly())
                    m_field->textCursor().insertText(QStringLiteral("\n"));
            } else {
                submit();
            }
            // Return is always consumed, even when submit refuses, so it never inserts a newline
            // of its own.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// While the mention list shows rows, the navigation keys work it instead of
// the text: Up and Down move its highlight, Tab and Return choose, Escape
// closes it. Shift+Return still breaks the line.
bool ChatInputBar::routeToSuggestions(const QKeyEvent &key)
{
    const bool shift = key.modifiers() & Qt::ShiftModifier;
    QString name;
    switch (key.key()) {
    case Qt::Key_Up:
        name = NotificationNames::chatInputUpArrow;
        break;
    case Qt::Key_Down:
        name = NotificationNames::chatInputDownArrow;
        break;
    case Qt::Key_Tab:
        name = NotificationNames::chatInputTabPressed;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (shift)
            return false;
        // Return posts the same notification as Tab, so both choose the highlighted mention.
        name = NotificationNames::chatInputTabPressed;
        break;
    case Qt::Key_Escape:
        name = NotificationNames::chatInputEscape;
        break;
    default:
        // Any other key reaches the field as normal typing.
        return false;
    }
    NotificationCenter::defaultCenter().post(name);
    return true;
}

void ChatInputBar::onTextChanged()
{
    // The state is refreshed before listeners learn of the edit, so the send button already
    // matches the new text.
    refreshState();
    Q_EMIT textEdited(messageText(), cursorPosition());
}

void ChatInputBar::updateFieldHeight()
{
    const QTextDocument *document = m_field->document();
    // For example, laid-out text of 40.3 points gives 41 plus the 10-point reserve, 51. This is
    // then clamped between the minimum and maximum field heights.
    const qreal laidOut = document->size().height() - 2 * document->documentMargin();
    const int wanted = std::clamp(qCeil(laidOut) + fieldHeightReserve, minimumFieldHeight, maximumFieldHeight);
    // Sub-point wobble of the layout is not worth a relayout of the bar.
    if (std::abs(wanted - m_inputTextHeight) > 1)
        applyFieldHeight(wanted);
}

void ChatInputBar::applyFieldHeight(int height)
{
    // Compared before the overwrite; the signal fires only on a real change.
    const bool changed = m_inputTextHeight != height;
    m_inputTextHeight = height;
    m_field->setFixedHeight(height);
    const int padding = textAreaVerticalPadding();
    // 14 points on the left and 8 on the right, with the vertical padding from
    // textAreaVerticalPadding.
    m_textAreaLayout->setContentsMargins(14, padding, 8, padding);
    const Qt::Alignment alignment = buttonAlignment();
    // Only the attachment and send buttons are realigned here.
    m_rowLayout->setAlignment(m_attachmentButton, alignment);
    m_rowLayout->setAlignment(m_sendButton, alignment);
    if (changed)
        Q_EMIT inputTextHeightChanged(height);
}

void ChatInputBar::refreshState()
{
    // Read on every refresh so the icons follow the screen the bar is currently on.
    const qreal dpr = devicePixelRatioF();
    // Uploading does not enter canSend. The button stays enabled and only the arrow dims to 0.3.
    const bool canSend = hasText() && !m_cooking;

    // The placeholder depends on cooking and processing, so it is re-elided on each state change
    // as well as on resize.
    showPlaceholder();

    m_attachmentButton->setEnabled(!m_cooking);
    m_attachmentButton->setIcon(toggleIcon(m_showAttachmentOptions, KestrinTheme::withOpacity(Qt::white, m_cooking ? 0.2 : 0.6), dpr));

    m_voiceButton->setEnabled(!m_cooking);
    m_voiceButton->setToolTip(voiceButtonToolTip());
    // While cooking the icon is dimmed whatever the recording state; otherwise it is red while
    // recording and white at 0.6 opacity when idle.
    const QColor voiceColor = m_cooking ? KestrinTheme::withOpacity(Qt::white, 0.2) : m_recording ? QColor(Qt::red) : KestrinTheme::withOpacity(Qt::white, 0.6);
    m_voiceButton->setIcon(voiceIcon(m_recording, voiceColor, m_recording && !m_cooking, dpr));

    m_sendButton->setEnabled(canSend);
    m_sendButton->setToolTip(sendButtonToolTip());
    // A sendable message gets a 0.15 face, against 0.08 otherwise. The arrow is at 0.9 only when
    // sendable and not uploading.
    m_sendButton->setIcon(sendIcon(canSend ? 0.15 : 0.08, canSend && !m_uploading ? 0.9 : 0.3, dpr));
}

void ChatInputBar::refreshPreview()
{
    m_previewBar->setDocuments(m_queue.documents());
    // An empty queue hides the bar, so the hairline sits directly under the timeline.
    m_previewBar->setVisible(!m_queue.isEmpty());
}

void ChatInputBar::openAttachmentMenu()
{
    QWidget *host = window();
    // Without a separate top-level window there is nowhere to lay the overlay, so no menu opens;
    // the flag still reads as open.
    if (!host || host == this)
        return;
    auto dismiss = [this] { setShowAttachmentOptions(false); };
    // The option chosen is not looked at; the queue runs its own document picker, given the window
    // and the field.
    auto choose = [this](AttachmentOption) { m_queue.selectAndUploadDocument(window(), m_field); };
    auto *popup = new AttachmentOptionsPopupNew(choose, dismiss, host);
    m_attachmentMenu = new PopupOverlay(popup, dismiss, 0.2, host);
    // In the bottom trailing corner of the chat screen the bar sits in.
    QWidget *screen = parentWidget() ? parentWidget() : this;
    const QRect area(screen->mapTo(host, QPoint(0, 0)), screen->size());
    // The margins pin the popup 20 points in from the right edge and 65 up from the bottom of the
    // bar's parent, measured in host coordinates. For example, a 1000-wide host with a parent
    // ending at x 999 gets 1000−999−1+20 = 20. Negative values are clamped to 0.
    m_attachmentMenu->setContentPlacement(
        Qt::AlignRight | Qt::AlignBottom,
        QMargins(0, 0, std::max(0, host->width() - area.right() - 1 + 20),
                 std::max(0, host->height() - area.bottom() - 1 + 65)));
    m_attachmentMenu->present();
}

void ChatInputBar::closeAttachmentMenu()
{
    // The overlay is dismissed only if one is still held. The reference is cleared either way, so
    // the next open builds a fresh overlay.
    if (m_attachmentMenu)
        m_attachmentMenu->dismissAnimated();
    m_attachmentMenu.clear();
}
