#pragma once

#include "KestrinShared/Models/AppItem.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// One outside app as the integration screens show it: built from the
// backend's AppItem when the agent store first lists it, and kept in memory
// while the store is shown. Identified by `id`; equal when every field is.
struct AppModel
{
    enum class ConnectionType { oauth, apiKey };

    QString id;
    QString name;
    std::optional<QString> customDisplayName;
    QString description;
    QString category;
    std::optional<QString> iconUrl;
    bool isConnected = false;
    QDateTime createdAt;
    QStringList features;
    QStringList permissions;
    QStringList tools;
    ConnectionType connectionType = ConnectionType::oauth;

    // The model of a listed app, made at `now`.
    static AppModel fromItem(const AppItem &item, const QDateTime &now = QDateTime::currentDateTimeUtc());

    // `customDisplayName` when it has text; otherwise `name` with each
    // blank-separated word capitalised and then "_" turned into blanks
    // ("google_calendar" shows as "Google calendar").
    QString displayName() const;
    // The app whose name, lower-cased, is exactly "browser" is connected
    // through the companion browser extension rather than OAuth.
    bool isBrowserApp() const;

    static QString connectionTypeRawValue(ConnectionType type);
    static std::optional<ConnectionType> connectionTypeFromRawValue(const QString &raw);

    // Keys as the field names; createdAt as milliseconds since the epoch.
    QJsonObject toJson() const;
    // Throws DecodingError.
    static AppModel fromJson(const QJsonValue &value);

    bool operator==(const AppModel &other) const = default;
};
