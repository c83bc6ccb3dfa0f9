/*
 * Converts the settings screen's preferences text into the backend's preferences body in two
 * steps. parse turns the text into a JSON object. requestBody then sorts its keys into the three
 * text keys, notifications, and one merged other_preferences object.
 */
#include "API/Database/PreferencesPayload.h"

#include "KestrinShared/Errors/DecodingError.h"

#include <QJsonDocument>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

namespace {

const QString kOtherPreferences = u"other_preferences"_s;
const QString kNotifications = u"notifications"_s;
const QStringList kTextKeys{u"theme"_s, u"language"_s, u"timezone"_s};

} // namespace

QJsonObject PreferencesPayload::parse(const QString &content)
{
    // Empty text means no preferences at all rather than a parse error.
    if (content.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content.toUtf8(), &error);
    // Only an object or a list is a JSON text here; bare values and blanks fail.
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::Kind::DataCorrupted, QString(), error.errorString());
    return document.isObject() ? document.object() : QJsonObject();
}

QJsonObject PreferencesPayload::requestBody(const QJsonObject &preferences)
{
    QJsonObject body;
    for (const QString &key : kTextKeys) {
        // A value of another kind has no place on the backend and is left out.
        const QJsonValue value = preferences.value(key);
        if (value.isString())
            body.insert(key, value);
    }
    if (preferences.contains(kNotifications))
        body.insert(kNotifications, preferences.value(kNotifications));

    QJsonObject others;
    const QJsonValue nested = preferences.value(kOtherPreferences);
    // Example: {"theme":"dark","other_preferences":{"a":1},"b":2} becomes
    // {"theme":"dark","other_preferences":{"a":1,"b":2}}. A top-level key overwrites a nested one
    // of the same name. An other_preferences that is not an object is instead kept as one more key
    // inside others.
    if (nested.isObject())
        others = nested.toObject();
    for (auto it = preferences.begin(); it != preferences.end(); ++it) {
        // A text key whose value is not a string is skipped here as well, so it is dropped from
        // the body entirely.
        if (kTextKeys.contains(it.key()) || it.key() == kNotifications)
            continue;
        if (it.key() == kOtherPreferences && nested.isObject())
            continue;
        others.insert(it.key(), it.value());
    }
    // An empty others object is left out rather than sent as {}.
    if (!others.isEmpty())
        body.insert(kOtherPreferences, others);
    return body;
}
