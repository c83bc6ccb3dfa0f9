#pragma once

#include <QString>
#include <QUuid>

#include <optional>

// One row of the composer's mention list: a connected app or a chat member.
// Rows are told apart by `id`, which is fresh for every row built, so a
// rebuilt list is always a new set of rows.
struct AppSuggestion
{
    QUuid id;
    QString appName;
    QString displayName;
    bool isConnected = false;
    QString mentionText;
    std::optional<QString> iconUrl;
    QString appId;
    bool isPerson = false;
};
