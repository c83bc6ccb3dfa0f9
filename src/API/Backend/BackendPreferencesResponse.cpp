/*
 * Decodes the preferences reply. "success" is read as required, and "preferences" is checked by
 * hand, so that a missing key, an empty object and a non-object value each get their own outcome.
 */
#include "API/Backend/BackendPreferencesResponse.h"

#include "KestrinShared/Json/JsonReader.h"

using namespace Qt::StringLiterals;

BackendPreferencesResponse::BackendPreferencesResponse(bool success, std::optional<QJsonObject> preferences)
    : m_success(success)
    , m_preferences(std::move(preferences))
{
}

BackendPreferencesResponse BackendPreferencesResponse::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    const bool success = reader.requiredBool("success"_L1);
    // A missing key is accepted and yields no preferences.
    if (!reader.contains("preferences"_L1))
        return BackendPreferencesResponse(success, std::nullopt);

    // Null is no object either: only a missing key means "no preferences".
    const QJsonValue preferences = reader.value("preferences"_L1);
    if (!preferences.isObject())
        throw JsonReader::mismatch(u"preferences"_s, "Dictionary", preferences);
    const QJsonObject object = preferences.toObject();
    // {} becomes nullopt, so callers see it exactly as they see a missing key.
    return BackendPreferencesResponse(success, object.isEmpty() ? std::nullopt : std::optional(object));
}
