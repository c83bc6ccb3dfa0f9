#pragma once

#include "Utilities/UpdateManager/UpdateInstaller.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class AppVersionResponse;
class QTimer;

// Asks the backend which versions are current and still supported, at
// creation and then every 30 minutes, and tells the screens whether this
// version must (updateRequired) or may (updateAvailable) be updated. One
// lives for the whole run, on the main thread.
class UpdateManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool updateRequired READ updateRequired NOTIFY updateRequiredChanged)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateAvailableChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion NOTIFY currentVersionChanged)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY isCheckingChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)

public:
    // A monotonic clock, so that changing the wall clock cannot lift or
    // stretch the pause between two checks. Tests pass their own.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::seconds checkInterval{1800};
    static constexpr std::chrono::seconds minimumCheckSpacing{300};

    // When the checks start: at construction, or at startPeriodicUpdateChecks().
    enum class Start { now, onRequest };

    // With Start::now the first request leaves at once.
    explicit UpdateManager(Clock clock = {}, QObject *parent = nullptr, Start start = Start::now);
    ~UpdateManager() override;

    // Checks now (unless one went ahead less than five minutes ago) and
    // then every 30 minutes.
    void startPeriodicUpdateChecks();

    bool updateRequired() const noexcept { return m_updateRequired; }
    bool updateAvailable() const noexcept { return m_updateAvailable; }
    // The version this program runs as (the application version); empty until
    // the first reply has been compared with it.
    const QString &currentVersion() const noexcept { return m_currentVersion; }
    bool isChecking() const noexcept { return m_checksInFlight > 0; }
    // Why the last check failed; empty after a check that succeeded.
    const QString &lastError() const noexcept { return m_lastError; }

    // Copied from the last version policy received.
    const std::optional<QString> &latestVersion() const noexcept { return m_latestVersion; }
    const std::optional<QString> &minimumVersion() const noexcept { return m_minimumVersion; }
    const std::optional<QString> &downloadURL() const noexcept { return m_downloadURL; }
    const std::optional<QString> &buildNumber() const noexcept { return m_buildNumber; }
    const std::optional<QString> &releaseNotesURL() const noexcept { return m_releaseNotesURL; }
    const std::optional<QString> &filesize() const noexcept { return m_filesize; }
    const std::optional<QString> &updateSignature() const noexcept { return m_updateSignature; }

    // Asks the backend again, unless a check went ahead less than five minutes ago.
    void checkForUpdatesFromBackend();

    // Creates the installer the first time an update is asked for.
    void initializeUpdexIfNeeded();
    // "Update Now": fetches and opens the release through the installer.
    void triggerUpdexUpdate();

    // How the installer opens links and where it keeps downloads; takes
    // effect when the installer is created (on the first "Update Now").
    void setInstallerSetup(UpdateInstaller::Setup setup);
    // The installer, or null before the first "Update Now".
    UpdateInstaller *installer() const noexcept { return m_installer; }

Q_SIGNALS:
    void updateRequiredChanged();
    void updateAvailableChanged();
    void currentVersionChanged();
    void isCheckingChanged();
    void lastErrorChanged();
    // Any of the copied policy texts changed.
    void versionPolicyChanged();

private:
    void stopPeriodicUpdateChecks();
    static QCoro::Task<> fetchVersion(QPointer<UpdateManager> manager);
    void finishCheck(const std::optional<AppVersionResponse> &response, const QString &failure);
    void processVersionResponse(const AppVersionResponse &response);
    void setUpdateRequired(bool required);
    void setUpdateAvailable(bool available);
    void setLastError(const QString &error);

    Clock m_clock;
    UpdateInstaller::Setup m_installerSetup;
    UpdateInstaller *m_installer = nullptr;
    QTimer *m_updateCheckTimer = nullptr;
    std::optional<std::chrono::steady_clock::time_point> m_lastCheckTime;
    int m_checksInFlight = 0;

    bool m_updateAvailable = false;
    bool m_updateRequired = false;
    QString m_currentVersion;
    QString m_lastError;
    std::optional<QString> m_latestVersion;
    std::optional<QString> m_minimumVersion;
    std::optional<QString> m_downloadURL;
    std::optional<QString> m_buildNumber;
    std::optional<QString> m_releaseNotesURL;
    std::optional<QString> m_filesize;
    std::optional<QString> m_updateSignature;
};
