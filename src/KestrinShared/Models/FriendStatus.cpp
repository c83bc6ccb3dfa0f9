/*
 * Maps FriendStatus to its wire text and its display label, and back again. fromRawValue searches
 * allCases and compares each entry against rawValue. Adding a status therefore needs a case in
 * rawValue, displayName and allCases.
 */
#include "KestrinShared/Models/FriendStatus.h"

QString FriendStatuses::rawValue(FriendStatus status)
{
    switch (status) {
    case FriendStatus::Pending: return QStringLiteral("pending");
    case FriendStatus::Accepted: return QStringLiteral("accepted");
    case FriendStatus::Blocked: return QStringLiteral("blocked");
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<FriendStatus> FriendStatuses::fromRawValue(QStringView text)
{
    // Linear search over three values. For example, "blocked" matches on the third pass, while
    // "Blocked" matches none and returns nullopt.
    for (const FriendStatus status : allCases()) {
        if (text == rawValue(status))
            return status;
    }
    return std::nullopt;
}

QString FriendStatuses::displayName(FriendStatus status)
{
    switch (status) {
    case FriendStatus::Pending: return QStringLiteral("Pending");
    // Accepted is shown as "Friends" rather than being a capitalised copy of its wire text.
    case FriendStatus::Accepted: return QStringLiteral("Friends");
    case FriendStatus::Blocked: return QStringLiteral("Blocked");
    }
    Q_UNREACHABLE();
    return {};
}

QList<FriendStatus> FriendStatuses::allCases()
{
    return {FriendStatus::Pending, FriendStatus::Accepted, FriendStatus::Blocked};
}
