#pragma once

#include <QString>

#include <optional>

// The one rule for "sent by me", shared by the history fetch and the live
// merge so that a row never changes sides between the two.
class ChatSender
{
public:
    ChatSender() = delete;

    // User ids compare ignoring case; an absent or blank id on either side
    // never matches (an unknown writer is not the user).
    static bool isCurrentUser(const std::optional<QString> &sender, const std::optional<QString> &currentUserId);
};
