/*
 * Blankness is checked after trimming, but the comparison uses the untrimmed ids, so surrounding
 * spaces prevent a match.
 */
#include "AppState/ChatSender.h"

bool ChatSender::isCurrentUser(const std::optional<QString> &sender, const std::optional<QString> &currentUserId)
{
    if (!sender || !currentUserId || sender->trimmed().isEmpty() || currentUserId->trimmed().isEmpty())
        return false;
    return sender->compare(*currentUserId, Qt::CaseInsensitive) == 0;
}
