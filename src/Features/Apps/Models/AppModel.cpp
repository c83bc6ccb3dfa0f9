/*
 * Converts between the backend's AppItem, the in-memory AppModel and a JSON object. fromItem fills
 * in what the item lacks: a description made from the display name, a fixed category and the OAuth
 * type. toJson writes every field. fromJson reads every field back and throws DecodingError at the
 * first missing, mistyped or unknown value. displayName and the raw-value helpers give the forms
 * the screens and JSON use.
 */
#include "Features/Apps/Models/AppModel.h"

#include "KestrinShared/Errors/DecodingError.h"
#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

QString capitalizedWords(const QString &text)
{
    QString result;
    result.reserve(text.size());
    // Only whitespace starts a word, so "_" does not, and the rest of each word is lower-cased:
    // "gMAIL" becomes "Gmail", and "google_calendar" becomes "Google_calendar", which displayName
    // then turns into "Google calendar".
    bool atWordStart = true;
    for (const QChar character : text) {
        if (character.isSpace()) {
            atWordStart = true;
            result.append(character);
            continue;
        }
        result.append(atWordStart ? character.toUpper() : character.toLower());
        atWordStart = false;
    }
    return result;
}

QStringList readStringList(const JsonReader &reader, QLatin1StringView key)
{
    const QJsonValue value = reader.value(key);
    // A missing key and a value that is not an array throw different kinds. A bad element names
    // its path as key and index, for example "tools.2".
    if (value.isUndefined())
        throw DecodingError(DecodingError::Kind::KeyNotFound, QString(key), u"No value associated with key"_s);
    if (!value.isArray())
        throw DecodingError(DecodingError::Kind::TypeMismatch, QString(key), u"Expected an array of strings"_s);
    QStringList list;
    const QJsonArray array = value.toArray();
    for (qsizetype index = 0; index < array.size(); ++index) {
        if (!array.at(index).isString())
            throw DecodingError(DecodingError::Kind::TypeMismatch, QString(key) + u'.' + QString::number(index),
                                u"Expected a string"_s);
        list.append(array.at(index).toString());
    }
    return list;
}

} // namespace

AppModel AppModel::fromItem(const AppItem &item, const QDateTime &now)
{
    AppModel model;
    model.id = item.app_id();
    // The name is lower-cased with blanks as underscores, so "Google Calendar" becomes
    // "google_calendar"; isBrowserApp and the grid's search use this form.
    model.name = item.app_name().toLower().replace(u' ', u'_');
    model.customDisplayName = item.display_name();
    // Features, permissions and tools are left empty for a listed app.
    model.description = u"Connect your "_s + item.display_name() + u" account"_s;
    model.category = u"Integrations"_s;
    model.iconUrl = item.icon_url();
    model.isConnected = item.is_connected();
    // createdAt is the time the model was made, not a time from the backend.
    model.createdAt = now;
    model.connectionType = ConnectionType::oauth;
    return model;
}

QString AppModel::displayName() const
{
    // An empty custom name counts as none.
    if (customDisplayName && !customDisplayName->isEmpty())
        return *customDisplayName;
    return capitalizedWords(name).replace(u'_', u' ');
}

bool AppModel::isBrowserApp() const
{
    return name.toLower() == u"browser"_s;
}

QString AppModel::connectionTypeRawValue(ConnectionType type)
{
    // Every type other than apiKey writes "oauth".
    return type == ConnectionType::apiKey ? u"api_key"_s : u"oauth"_s;
}

std::optional<AppModel::ConnectionType> AppModel::connectionTypeFromRawValue(const QString &raw)
{
    // The match is exact and case-sensitive. Anything else gives nullopt, which fromJson turns
    // into a DataCorrupted error.
    if (raw == u"oauth"_s)
        return ConnectionType::oauth;
    if (raw == u"api_key"_s)
        return ConnectionType::apiKey;
    return std::nullopt;
}

QJsonObject AppModel::toJson() const
{
    JsonWriter writer;
    writer.set("id"_L1, id)
        .set("name"_L1, name)
        .setIfPresent("customDisplayName"_L1, customDisplayName)
        .set("description"_L1, description)
        .set("category"_L1, category)
        .setIfPresent("iconUrl"_L1, iconUrl)
        .set("isConnected"_L1, isConnected)
        .set("createdAt"_L1, createdAt.toMSecsSinceEpoch())
        .set("features"_L1, QJsonArray::fromStringList(features))
        .set("permissions"_L1, QJsonArray::fromStringList(permissions))
        .set("tools"_L1, QJsonArray::fromStringList(tools))
        .set("connectionType"_L1, connectionTypeRawValue(connectionType));
    return writer.object();
}

AppModel AppModel::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    AppModel model;
    model.id = reader.requiredString("id"_L1);
    model.name = reader.requiredString("name"_L1);
    model.customDisplayName = reader.optionalString("customDisplayName"_L1);
    model.description = reader.requiredString("description"_L1);
    model.category = reader.requiredString("category"_L1);
    model.iconUrl = reader.optionalString("iconUrl"_L1);
    model.isConnected = reader.requiredBool("isConnected"_L1);
    // Read back as UTC milliseconds, the form toJson writes.
    model.createdAt = QDateTime::fromMSecsSinceEpoch(reader.requiredInt64("createdAt"_L1), Qt::UTC);
    model.features = readStringList(reader, "features"_L1);
    model.permissions = readStringList(reader, "permissions"_L1);
    model.tools = readStringList(reader, "tools"_L1);
    const QString rawType = reader.requiredString("connectionType"_L1);
    const std::optional<ConnectionType> type = connectionTypeFromRawValue(rawType);
    if (!type)
        throw DecodingError(DecodingError::Kind::DataCorrupted, u"connectionType"_s,
                            u"Cannot initialize ConnectionType from invalid String value "_s + rawType);
    model.connectionType = *type;
    return model;
}
