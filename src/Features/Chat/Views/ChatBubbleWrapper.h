#pragma once

#include "AppState/ChatBubbleData.h"
#include "Features/Chat/Views/ChatBubble.h"

#include <QString>

#include <optional>

// The timeline's message row: a pass-through that hands the row and the chat
// screen's field being edited to the bubble it builds, and passes later
// changes of that field on to the bubble. It adds no widget of its own, so
// the bubble sits in the timeline as it always did.
class ChatBubbleWrapper
{
public:
    ChatBubbleWrapper() = delete;

    static ChatBubble *build(ChatBubbleDataPtr data, const std::optional<QString> &editingFieldId,
                             QWidget *parent = nullptr);
    // `entry` is a timeline entry; an entry that is no bubble is left alone.
    static void passOn(QWidget *entry, const std::optional<QString> &editingFieldId);
};
