#pragma once

#include <QJsonObject>
#include <QString>

// Turns the preferences text that the settings screen edits into the body
// the backend's preferences route takes: "theme", "language" and "timezone"
// as texts, "notifications" as it stands, and every other key under
// "other_preferences". Never instantiated.
class PreferencesPayload
{
public:
    PreferencesPayload() = delete;

    // The object the text holds. Empty text, and a JSON list, give the empty
    // object; anything that is no JSON object or list throws DecodingError.
    static QJsonObject parse(const QString &content);

    // The request body for `preferences`. An "other_preferences" object in
    // the input (the form the backend hands preferences back in) is merged
    // into the body's own, not nested a level deeper, so a read and an
    // unchanged save leave the stored preferences as they were.
    static QJsonObject requestBody(const QJsonObject &preferences);
};
