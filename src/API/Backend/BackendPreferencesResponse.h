#pragma once

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

// The backend's reply to the preferences read: {"success": bool,
// "preferences": {...}}. Every member of the preferences object is kept as
// it came, nested objects, lists and nulls included: the settings screen
// saves back what it was shown, so anything left out here would be erased
// on the backend by the next save.
class BackendPreferencesResponse
{
public:
    BackendPreferencesResponse(bool success, std::optional<QJsonObject> preferences);

    // "preferences" may be missing; when present it must be an object. An
    // empty object reads as no preferences.
    static BackendPreferencesResponse fromJson(const QJsonValue &value);

    bool success() const noexcept { return m_success; }
    const std::optional<QJsonObject> &preferences() const noexcept { return m_preferences; }

    bool operator==(const BackendPreferencesResponse &other) const = default;

private:
    bool m_success;
    std::optional<QJsonObject> m_preferences;
};
