/*
 * Builds one timeline row as a vertical column pushed to one side by a stretch. The column holds
 * an optional sender name, a stack of image views, the framed text, a "Show more" button and a
 * "Not delivered" note. showText, showImages and showDelivery each refill their part when the
 * matching ChatBubbleData signal fires. The constructor calls all three once, so the row starts in
 * step with its data. Images and links both pass through ChatUrlPolicy before they are loaded or
 * opened.
 */
#include "Features/Chat/Views/ChatBubble.h"

#include "Features/Chat/Views/ChatBubbleFrame.h"
#include "Features/Chat/Views/ChatImageView.h"
#include "Features/Chat/Views/ChatUrlPolicy.h"
#include "Features/Chat/Views/FormattedTextView.h"
#include "Features/Chat/Views/MarkdownText.h"
#include "Platform/UrlOpener.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString optimisticIdPrefix = QStringLiteral("temp-");

// The first `length` characters of `text`, never splitting a surrogate pair.
QString startOf(const QString &text, qsizetype length)
{
    // For example, if length is 10,000 and index 9,999 is a high surrogate, the cut falls at
    // 9,999. m_shownLength itself is not reduced, so the next "Show more" cuts at 20,000.
    if (length >= text.size())
        return text;
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}
} // namespace

ChatBubble::ChatBubble(ChatBubbleDataPtr data, QWidget *parent)
    : QWidget(parent)
    , m_data(std::move(data))
{
    // Every slot dereferences m_data without checking, so a null pointer is not allowed.
    Q_ASSERT(m_data);
    const bool fromUser = m_data->isFromUser();
    const Qt::Alignment side = fromUser ? Qt::AlignRight : Qt::AlignLeft;

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto *columnHost = new QWidget(this);
    m_column = new QVBoxLayout(columnHost);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(2);
    if (fromUser) {
        row->addStretch(1);
        row->addWidget(columnHost, 0, Qt::AlignTop);
    } else {
        row->addWidget(columnHost, 0, Qt::AlignTop);
        row->addStretch(1);
    }

    // Only other members' messages that carry a name get the label; the user's own rows never do.
    if (!fromUser && m_data->senderName()) {
        m_senderName = new QLabel(*m_data->senderName(), columnHost);
        m_senderName->setObjectName(QStringLiteral("senderName"));
        m_senderName->setTextFormat(Qt::PlainText);
        m_senderName->setContentsMargins(10, 0, 10, 2);
        m_senderName->setStyleSheet(QStringLiteral("color: rgba(235, 235, 245, 122); font-size: 11px; font-weight: 600;"));
        m_column->addWidget(m_senderName, 0, side);
    }

    m_images = new QWidget(columnHost);
    m_images->setObjectName(QStringLiteral("images"));
    auto *imageStack = new QVBoxLayout(m_images);
    imageStack->setContentsMargins(0, 0, 0, 8);
    imageStack->setSpacing(8);
    m_column->addWidget(m_images, 0, side);

    m_bubble = new ChatBubbleFrame(fromUser, columnHost);
    auto *bubbleLayout = new QHBoxLayout(m_bubble);
    // The layout repeats the frame's margins, and horizontalTextPadding counts both sets when
    // sizing the text.
    bubbleLayout->setContentsMargins(m_bubble->contentsMargins());
    bubbleLayout->setSpacing(4);
    m_text = new FormattedTextView(m_bubble);
    m_text->setObjectName(QStringLiteral("messageText"));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    // Clicks arrive through linkActivated and openLink, which lets ChatUrlPolicy refuse the
    // address first.
    m_text->setOpenExternalLinks(false);
    m_text->setStyleSheet(fromUser ? QStringLiteral("color: rgba(255, 255, 255, 217); background: transparent;")
                                   : QStringLiteral("color: palette(text); background: transparent;"));
    bubbleLayout->addWidget(m_text);
    m_column->addWidget(m_bubble, 0, side);

    m_showMore = new QPushButton(QStringLiteral("Show more"), columnHost);
    m_showMore->setObjectName(QStringLiteral("showMore"));
    m_showMore->setFlat(true);
    m_showMore->setCursor(Qt::PointingHandCursor);
    m_showMore->setStyleSheet(QStringLiteral("QPushButton { color: rgba(235, 235, 245, 153); font-size: 12px;"
                                             " border: none; padding: 2px 10px; text-decoration: underline; }"
                                             "QPushButton:focus { color: palette(highlight); }"));
    m_column->addWidget(m_showMore, 0, side);
    connect(m_showMore, &QPushButton::clicked, this, [this] {
        // For example, a 25,000-character message first shows 10,000 characters with the button.
        // One click shows 20,000, and a second click reaches 30,000, which covers the whole text
        // and hides the button.
        m_shownLength += longMessageStep;
        showText();
    });

    // A message that did not go out says so under its bubble.
    m_failureNote = new QLabel(QStringLiteral("Not delivered"), columnHost);
    m_failureNote->setObjectName(QStringLiteral("failureNote"));
    m_failureNote->setTextFormat(Qt::PlainText);
    m_failureNote->setContentsMargins(10, 0, 10, 0);
    m_failureNote->setStyleSheet(QStringLiteral("color: #ff453a; font-size: 11px;"));
    m_column->addWidget(m_failureNote, 0, side);

    connect(m_text, &QLabel::linkActivated, this, &ChatBubble::openLink);
    connect(m_data.get(), &ChatBubbleData::sendFailedChanged, this, &ChatBubble::showDelivery);
    connect(m_data.get(), &ChatBubbleData::messageChanged, this, &ChatBubble::showText);
    connect(m_data.get(), &ChatBubbleData::imageAttachmentsChanged, this, &ChatBubble::showImages);
    // An optimistic row's id changes when the backend confirms it; that
    // decides which pictures may come from the local disk.
    connect(m_data.get(), &ChatBubbleData::messageIdChanged, this, &ChatBubble::showImages);

    showText();
    showImages();
    showDelivery();
}

void ChatBubble::showDelivery()
{
    m_failureNote->setVisible(m_data->sendFailed());
}

void ChatBubble::setEditingFieldId(const std::optional<QString> &fieldId)
{
    // An unchanged id returns early, so no signal is emitted.
    if (m_editingFieldId == fieldId)
        return;
    m_editingFieldId = fieldId;
    Q_EMIT editingFieldIdChanged();
}

void ChatBubble::showText()
{
    const QString &message = m_data->message();
    // A later messageChanged keeps m_shownLength, so an expanded message stays expanded when its
    // text updates.
    const QString shown = startOf(message, m_shownLength);
    m_text->setRichText(MarkdownText::toRichText(shown));
    m_showMore->setVisible(shown.size() < message.size());
}

int ChatBubble::horizontalTextPadding() const
{
    const QMargins frame = m_bubble->contentsMargins();
    const QMargins inner = m_bubble->layout()->contentsMargins();
    return frame.left() + frame.right() + inner.left() + inner.right();
}

void ChatBubble::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The text may use the row's width less the bubble's own padding.
    m_text->setAvailableWidth(width() - horizontalTextPadding());
}

void ChatBubble::showImages()
{
    auto *stack = static_cast<QVBoxLayout *>(m_images->layout());
    // Every old image widget and layout item is deleted, and the stack is rebuilt from the current
    // attachments.
    while (QLayoutItem *item = stack->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const Qt::Alignment side = m_data->isFromUser() ? Qt::AlignRight : Qt::AlignLeft;
    // Local files are allowed only while the row is the user's own and still unconfirmed.
    // Confirming the id therefore reruns this and may drop local pictures.
    const bool allowLocalFile = isOwnUnsentRow();
    const auto &attachments = m_data->imageAttachments();
    if (attachments) {
        for (const ImageAttachment &attachment : *attachments) {
            const QUrl url(attachment.url(), QUrl::StrictMode);
            if (!ChatUrlPolicy::isLoadableImage(url, allowLocalFile))
                continue; // an address we cannot or may not load shows nothing
            auto *image = new ChatImageView(url, m_images);
            image->setObjectName(attachment.id());
            if (attachment.fileName())
                image->setFileName(*attachment.fileName());
            stack->addWidget(image, 0, side);
        }
    }
    // Hiding the empty container keeps its bottom margin from leaving a gap above the bubble.
    m_images->setVisible(stack->count() > 0);
}

void ChatBubble::openLink(const QString &link) const
{
    const QUrl url(link, QUrl::StrictMode);
    if (ChatUrlPolicy::isOpenableLink(url))
        UrlOpener::open(url);
}

bool ChatBubble::isOwnUnsentRow() const
{
    // True only for the user's own rows whose id exists and still starts with the optimistic
    // prefix.
    return m_data->isFromUser() && m_data->messageId() && m_data->messageId()->startsWith(optimisticIdPrefix);
}

