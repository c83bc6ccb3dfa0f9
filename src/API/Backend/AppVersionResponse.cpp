/*
 * Maps the /version reply to and from JSON by camel-case keys. fromJson reads six required strings
 * and an optional edSignature. toJson writes the same keys back and leaves edSignature out when it
 * is absent, so a decoded reply re-encodes with the keys it was read from.
 */
#include "API/Backend/AppVersionResponse.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

AppVersionResponse::AppVersionResponse(QString latestVersion, QString minimumVersion, QString buildNumber,
                                       QString downloadURL, QString releaseNotesURL, QString filesize,
                                       std::optional<QString> edSignature)
    : m_latestVersion(std::move(latestVersion))
    , m_minimumVersion(std::move(minimumVersion))
    , m_buildNumber(std::move(buildNumber))
    , m_downloadURL(std::move(downloadURL))
    , m_releaseNotesURL(std::move(releaseNotesURL))
    , m_filesize(std::move(filesize))
    , m_edSignature(std::move(edSignature))
{
}

AppVersionResponse AppVersionResponse::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    // Every field is read into a local in constructor order and then moved in, so no string is
    // copied.
    QString latestVersion = reader.requiredString("latestVersion"_L1);
    QString minimumVersion = reader.requiredString("minimumVersion"_L1);
    QString buildNumber = reader.requiredString("buildNumber"_L1);
    QString downloadURL = reader.requiredString("downloadURL"_L1);
    QString releaseNotesURL = reader.requiredString("releaseNotesURL"_L1);
    QString filesize = reader.requiredString("filesize"_L1);
    // Only the signature may be missing; it then stays std::nullopt.
    std::optional<QString> edSignature = reader.optionalString("edSignature"_L1);
    return AppVersionResponse(std::move(latestVersion), std::move(minimumVersion), std::move(buildNumber),
                              std::move(downloadURL), std::move(releaseNotesURL), std::move(filesize),
                              std::move(edSignature));
}

// The chained writer builds one object, and object() hands back the finished result.
QJsonObject AppVersionResponse::toJson() const
{
    return JsonWriter()
        .set("latestVersion"_L1, m_latestVersion)
        .set("minimumVersion"_L1, m_minimumVersion)
        .set("buildNumber"_L1, m_buildNumber)
        .set("downloadURL"_L1, m_downloadURL)
        .set("releaseNotesURL"_L1, m_releaseNotesURL)
        .set("filesize"_L1, m_filesize)
        .setIfPresent("edSignature"_L1, m_edSignature)
        .object();
}
