/*
 * Polls the backend for the version policy and turns each reply into the updateRequired and
 * updateAvailable flags. The timer's timeout and startPeriodicUpdateChecks() both call
 * checkForUpdatesFromBackend(). That call throttles by the injected monotonic clock, counts checks
 * in flight and starts the static fetchVersion() coroutine. fetchVersion() reports back through
 * finishCheck() only if the manager still exists, and finishCheck() hands a successful reply to
 * processVersionResponse(). The installer is created lazily on the first "Update Now", using the
 * Setup stored at that time.
 */
#include "Utilities/UpdateManager/UpdateManager.h"

#include "API/Backend/AppVersionResponse.h"
#include "API/Backend/AppRoutes.h"
#include "API/Backend/ResultOf.h"
#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"
#include "Utilities/UpdateManager/VersionComparer.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

// An empty clock falls back to steady_clock::now; the timer is parented to this object, so Qt
// deletes it with the manager.
UpdateManager::UpdateManager(Clock clock, QObject *parent, Start start)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now))
    , m_updateCheckTimer(new QTimer(this))
{
    // Coarse timing is plenty for a half-hourly check and lets the system batch wake-ups.
    m_updateCheckTimer->setTimerType(Qt::VeryCoarseTimer);
    // QTimer accepts the chrono value directly: 1800 s becomes a 1,800,000 ms interval.
    m_updateCheckTimer->setInterval(checkInterval);
    connect(m_updateCheckTimer, &QTimer::timeout, this, &UpdateManager::checkForUpdatesFromBackend);
    // With Start::onRequest nothing is sent and the timer stays idle until
    // startPeriodicUpdateChecks().
    if (start == Start::now)
        startPeriodicUpdateChecks();
}

UpdateManager::~UpdateManager()
{
    stopPeriodicUpdateChecks();
}

void UpdateManager::startPeriodicUpdateChecks()
{
    // A repeated call restarts the 30-minute count from now; its immediate check still obeys the
    // five-minute spacing.
    stopPeriodicUpdateChecks();
    checkForUpdatesFromBackend();
    m_updateCheckTimer->start();
    KLOG_INFO(Update, u"Started periodic update checks (every 30 minutes)"_s);
}

void UpdateManager::stopPeriodicUpdateChecks()
{
    m_updateCheckTimer->stop();
    KLOG_INFO(Update, u"Stopped periodic update checks"_s);
}

void UpdateManager::checkForUpdatesFromBackend()
{
    const auto now = m_clock();
    // The first check always goes, because no time is stored yet. Example: a check at t=0 s and a
    // call at t=120 s gives 120 < 300, so it is skipped, while the timer's check at t=1800 s goes.
    if (m_lastCheckTime && now - *m_lastCheckTime < minimumCheckSpacing) {
        KLOG_DEBUG(Update, u"Skipping version check - already checked within 5 minutes"_s);
        return;
    }
    // Stamped before the request, so a failing backend is not asked again at once.
    m_lastCheckTime = now;
    KLOG_DEBUG(Update, u"Checking for updates from backend"_s);

    // The counter makes isCheckingChanged fire only on 0→1 and 1→0, even if a new check starts
    // while an older one is still pending.
    if (++m_checksInFlight == 1)
        Q_EMIT isCheckingChanged();
    // Nobody awaits the check: it ends on its own and catches its own errors.
    fetchVersion(QPointer<UpdateManager>(this));
}

// Static and given a QPointer, so no member is touched after the await unless the manager
// survived.
QCoro::Task<> UpdateManager::fetchVersion(QPointer<UpdateManager> manager)
{
    QCoro::Task<BackendResult<AppVersionResponse>> fetching = resultOf(AppRoutes::fetchAppVersion());
    const BackendResult<AppVersionResponse> outcome = co_await std::move(fetching);
    std::optional<AppVersionResponse> response;
    // The value is copied out while `outcome` is alive; the error text is read in both cases and
    // used only on failure.
    if (outcome.isSuccess())
        response.emplace(outcome.value());
    const QString failure = outcome.errorDescription();
    // The manager may have gone while the request ran; then the reply has no one to tell.
    if (manager)
        manager->finishCheck(response, failure);
}

// A failed check leaves the earlier policy, flags and version untouched and only records the
// error.
void UpdateManager::finishCheck(const std::optional<AppVersionResponse> &response, const QString &failure)
{
    if (response) {
        setLastError(QString());
        processVersionResponse(*response);
    } else {
        KLOG_ERROR(Update, u"Failed to fetch version information from backend: "_s + failure);
        setLastError(failure);
    }
    // Pairs with the increment in checkForUpdatesFromBackend(); each started check ends here
    // exactly once.
    if (--m_checksInFlight == 0)
        Q_EMIT isCheckingChanged();
}

void UpdateManager::processVersionResponse(const AppVersionResponse &response)
{
    // Every policy field is overwritten, absent values included, and versionPolicyChanged fires on
    // every reply, even when nothing differs.
    m_latestVersion = response.latestVersion();
    m_minimumVersion = response.minimumVersion();
    m_downloadURL = response.downloadURL();
    m_buildNumber = response.buildNumber();
    m_releaseNotesURL = response.releaseNotesURL();
    m_filesize = response.filesize();
    m_updateSignature = response.edSignature();
    Q_EMIT versionPolicyChanged();

    const QString running = QCoreApplication::applicationVersion();
    // Without an application version the flags keep their previous values.
    if (running.isEmpty()) {
        KLOG_ERROR(Update, u"Failed to get current app version"_s);
        return;
    }
    if (running != m_currentVersion) {
        m_currentVersion = running;
        Q_EMIT currentVersionChanged();
    }

    // Used only for the log line below.
    const bool signaturePresent = response.edSignature() && !response.edSignature()->isEmpty();
    KLOG_DEBUG(Update, u"Version check - Current: "_s + running + u", Latest: "_s + response.latestVersion()
                           + u", Minimum: "_s + response.minimumVersion() + u", Build: "_s + response.buildNumber()
                           + u", Signature Present: "_s + (signaturePresent ? u"true"_s : u"false"_s));

    // Required wins: available is forced false when required. With minimum 1.8.0 and latest 2.1.0,
    // running 1.7.3 gives required; 1.9.0 gives available; 2.1.0 gives neither.
    const bool required = VersionComparer::isBelow(running, response.minimumVersion());
    setUpdateRequired(required);
    setUpdateAvailable(!required && VersionComparer::isBelow(running, response.latestVersion()));

    // Reads the members just set, so the log matches what the screens see.
    if (m_updateRequired)
        KLOG_WARNING(Update, u"App version "_s + running + u" is below minimum required version "_s
                                 + response.minimumVersion());
    else if (m_updateAvailable)
        KLOG_INFO(Update, u"App version "_s + running + u" is below latest version "_s + response.latestVersion());
    else
        KLOG_DEBUG(Update, u"App is up to date"_s);
}

void UpdateManager::initializeUpdexIfNeeded()
{
    // Created once; a later setInstallerSetup() does not reach an existing installer.
    if (m_installer)
        return;
    m_installer = new UpdateInstaller(m_installerSetup, this);
    KLOG_INFO(Update, u"Updex updater initialized on-demand"_s);
}

void UpdateManager::triggerUpdexUpdate()
{
    KLOG_INFO(Update, u"Triggering Updex update check"_s);
    initializeUpdexIfNeeded();
    // The installer is created even when no reply has supplied a link yet; the request then stops
    // here.
    if (!m_downloadURL) {
        KLOG_WARNING(Update, u"No update download is known yet"_s);
        return;
    }
    // The installer reports its own outcome in the log and never throws.
    m_installer->install(QUrl(*m_downloadURL), m_updateSignature);
}

// Stored only; it takes effect in initializeUpdexIfNeeded().
void UpdateManager::setInstallerSetup(UpdateInstaller::Setup setup)
{
    m_installerSetup = std::move(setup);
}

void UpdateManager::setUpdateRequired(bool required)
{
    // Each setter emits its signal only when the value changes, so repeated identical replies stay
    // silent.
    if (m_updateRequired == required)
        return;
    m_updateRequired = required;
    Q_EMIT updateRequiredChanged();
}

void UpdateManager::setUpdateAvailable(bool available)
{
    if (m_updateAvailable == available)
        return;
    m_updateAvailable = available;
    Q_EMIT updateAvailableChanged();
}

void UpdateManager::setLastError(const QString &error)
{
    if (m_lastError == error)
        return;
    m_lastError = error;
    Q_EMIT lastErrorChanged();
}
