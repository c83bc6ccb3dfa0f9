#pragma once

#include "API/Backend/BackendRoutes.h"
#include "API/Backend/ChatMembersResponse.h"
#include "API/Backend/ChatMessagesResponse.h"
#include "API/Backend/InviteResponse.h"

#include <QString>

// The routes of one existing chat: its members, invitations and stored
// history. Each returns at once; the completion later gets the reply or the
// request core's error. The chat id always travels as one path segment.
class ChatRoutes : public BackendRoutes
{
public:
    ChatRoutes() = delete;

    static void getChatMembers(const QString &chatId, BackendCompletion<ChatMembersResponse> completion);
    // The e-mail goes out as given; the backend judges it.
    static void inviteMember(const QString &chatId, const QString &email,
                             BackendCompletion<InviteResponse> completion);
    static void getChatMessages(const QString &chatId, BackendCompletion<ChatMessagesResponse> completion);

private:
    // "/chat/<chat id>/<route>".
    static QString chatPath(const QString &chatId, QStringView route);
};
