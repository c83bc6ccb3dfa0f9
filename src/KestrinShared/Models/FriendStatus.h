#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The state of a friendship, from request to acceptance or blocking.
enum class FriendStatus {
    Pending,
    Accepted,
    Blocked,
};

// Wire text and labels of FriendStatus. Never instantiated.
class FriendStatuses
{
public:
    FriendStatuses() = delete;

    // "pending", "accepted" or "blocked": the text used on the wire.
    static QString rawValue(FriendStatus status);
    // The value for its exact wire text (case-sensitive); empty for any other text.
    static std::optional<FriendStatus> fromRawValue(QStringView text);
    // The label shown to the user.
    static QString displayName(FriendStatus status);
    // Every value, in the order the screens list them.
    static QList<FriendStatus> allCases();
};
