#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The backend's reply to "/version": the newest version on offer and the
// oldest one still supported. Unlike the other backend replies its keys are
// in camel case, spelled exactly like the accessors.
class AppVersionResponse
{
public:
    AppVersionResponse(QString latestVersion, QString minimumVersion, QString buildNumber, QString downloadURL,
                       QString releaseNotesURL, QString filesize, std::optional<QString> edSignature);

    static AppVersionResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    const QString &latestVersion() const noexcept { return m_latestVersion; }
    const QString &minimumVersion() const noexcept { return m_minimumVersion; }
    const QString &buildNumber() const noexcept { return m_buildNumber; }
    const QString &downloadURL() const noexcept { return m_downloadURL; }
    const QString &releaseNotesURL() const noexcept { return m_releaseNotesURL; }
    // The backend sends the size as text, not as a number.
    const QString &filesize() const noexcept { return m_filesize; }
    // The signature of the update download, when the backend has one.
    const std::optional<QString> &edSignature() const noexcept { return m_edSignature; }

private:
    QString m_latestVersion;
    QString m_minimumVersion;
    QString m_buildNumber;
    QString m_downloadURL;
    QString m_releaseNotesURL;
    QString m_filesize;
    std::optional<QString> m_edSignature;
};
