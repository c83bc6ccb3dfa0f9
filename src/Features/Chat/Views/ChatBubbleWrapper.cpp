/*
 * Builds message bubbles for the timeline and forwards the field being edited to them, with no
 * widget of its own in between.
 */
#include "Features/Chat/Views/ChatBubbleWrapper.h"

#include "Features/Chat/Views/ChatBubble.h"

ChatBubble *ChatBubbleWrapper::build(ChatBubbleDataPtr data, const std::optional<QString> &editingFieldId,
                                     QWidget *parent)
{
    auto *bubble = new ChatBubble(std::move(data), parent);
    bubble->setEditingFieldId(editingFieldId);
    return bubble;
}

void ChatBubbleWrapper::passOn(QWidget *entry, const std::optional<QString> &editingFieldId)
{
    // qobject_cast yields null for entries that are not ChatBubble, so those are skipped.
    if (auto *bubble = qobject_cast<ChatBubble *>(entry))
        bubble->setEditingFieldId(editingFieldId);
}
