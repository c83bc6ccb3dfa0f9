#include "API/Backend/ChatRoutes.h"

#include <QJsonObject>

using namespace Qt::StringLiterals;

void ChatRoutes::getChatMembers(const QString &chatId, BackendCompletion<ChatMembersResponse> completion)
{
    performGET<ChatMembersResponse>(chatPath(chatId, u"members"), {}, std::move(completion));
}

void ChatRoutes::inviteMember(const QString &chatId, const QString &email,
                              BackendCompletion<InviteResponse> completion)
{
    performPOST<InviteResponse>(chatPath(chatId, u"invite"), QJsonObject{{"email"_L1, email}},
                                std::move(completion));
}

void ChatRoutes::getChatMessages(const QString &chatId, BackendCompletion<ChatMessagesResponse> completion)
{
    // A long chat's history takes a while to decode: not on the caller's thread,
    // and read straight from the reply's text.
    performGETDecodingOnWorker<ChatMessagesResponse>(chatPath(chatId, u"messages"), std::move(completion),
                                                     &ChatMessagesResponse::decode);
}

QString ChatRoutes::chatPath(const QString &chatId, QStringView route)
{
    // Percent-encoded, so an id holding "/", "?" or "#" cannot reach another route.
    return u"/chat/"_s + pathSegment(chatId) + u'/' + route.toString();
}
