/*
 * Drives onboarding in three parts: a profile step (name, username, website) with a debounced
 * username availability check, an optional agents step where the user connects Gmail, and a final
 * user initialization. Edits update state and emit changed. fetchUserProfile fills only the fields
 * the user has not touched, and saveScreen1AndProceed saves, then opens the agents screen or goes
 * straight to initializeUser. Asynchronous work runs in coroutines or callbacks guarded by
 * QPointer, so a destroyed flow is never used after a suspension. Generation and sequence counters
 * drop stale replies. The agents step polls the app list until Gmail is connected or onboarding
 * completes, which stores a settings flag and posts onboardingCompleted.
 */
#include "Features/Onboarding/OnboardingFlow.h"

#include "API/Backend/BackendRoutes.h"
#include "API/Backend/AppRoutes.h"
#include "API/Backend/ResultOf.h"
#include "API/Backend/UserRoutes.h"
#include "API/Database/SupabaseService.h"
#include "Foundation/Config/Env.h"
#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Models/User.h"
#include "Platform/UrlOpener.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QPointer>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace {

// The timeout for the connection-link request, in milliseconds.
constexpr int kRequestTimeoutMs = 60'000;

QString trimmed(const QString &text)
{
    return text.trimmed();
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The first app called `name` in any letter case.
std::optional<AppItem> firstAppNamed(const QList<AppItem> &apps, const QString &name)
{
    // The app name is lower-cased but `name` is compared as given, so callers pass it in lower
    // case, as "gmail" and "googlecalendar" are.
    for (const AppItem &app : apps) {
        if (app.app_name().toLower() == name)
            return app;
    }
    return std::nullopt;
}

// Only a web address with a host may be handed to the browser: a link of any
// other kind (javascript:, file:, a local program's scheme) from the backend
// is not ours to open.
bool isWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"https"_s || scheme == u"http"_s) && !url.host().isEmpty();
}

QString boolText(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

} // namespace

OnboardingFlow::OnboardingFlow(SupabaseService &account, QObject *parent)
    : OnboardingFlow(account, Timing{}, parent)
{
}

OnboardingFlow::OnboardingFlow(SupabaseService &account, Timing timing, QObject *parent)
    : QObject(parent)
    , m_account(account)
    , m_timing(timing)
{
    m_usernameCheckTimer.setSingleShot(true);
    // Each edit restarts this single-shot timer, so a check is sent only after a pause in typing
    // that lasts usernameCheckDelay.
    m_usernameCheckTimer.setInterval(m_timing.usernameCheckDelay);
    // The generation and the name are read when the timer fires, so the check always carries the
    // latest values.
    connect(&m_usernameCheckTimer, &QTimer::timeout, this,
            [this] { checkUsername(m_usernameCheckGeneration, m_pendingUsernameCheck); });

    m_pollTimer.setInterval(m_timing.connectionPollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, &OnboardingFlow::pollTick);

    // A restart request can come from the account service or from the notification center, and
    // both are handled the same way.
    connect(&m_account, &SupabaseService::onboardingRestartRequested, this, &OnboardingFlow::handleRestartRequest);
    NotificationCenter::defaultCenter().addObserver(NotificationNames::onboardingRestartRequested, this,
                                                    [this](const NotificationCenter::Notification &) {
                                                        handleRestartRequest();
                                                    });
}

OnboardingFlow::~OnboardingFlow() = default;

bool OnboardingFlow::showsAgentsStep()
{
    // Only the value "true", in any letter case, shows the step; an unset or any other value hides
    // it.
    return Env::get(u"SHOW_ONBOARDING_AGENTS"_s).toLower() == u"true"_s;
}

std::optional<AppItem> OnboardingFlow::gmailApp() const
{
    return firstAppNamed(m_apps, u"gmail"_s);
}

// --- Profile step -----------------------------------------------------------

void OnboardingFlow::editName(const QString &text)
{
    // The flag is set even when the text is unchanged, so a later profile fetch will not overwrite
    // this field.
    m_nameEdited = true;
    if (m_name == text)
        return;
    m_name = text;
    emit changed();
}

void OnboardingFlow::editUsername(const QString &text)
{
    m_usernameEdited = true;
    setUsername(text);
}

void OnboardingFlow::editWebsite(const QString &text)
{
    m_websiteEdited = true;
    if (m_website == text)
        return;
    m_website = text;
    emit changed();
}

// Also called by fetchUserProfile to fill the field, which is why it leaves m_usernameEdited
// alone.
void OnboardingFlow::setUsername(const QString &text)
{
    if (m_username == text)
        return;
    m_username = text;
    handleUsernameChange(text);
    emit changed();
}

void OnboardingFlow::handleUsernameChange(const QString &text)
{
    const QString name = trimmed(text);
    // Every change clears the last error and cancels both a pending check and one already waiting
    // on the backend.
    setErrorMessage(std::nullopt);
    cancelUsernameCheck();
    if (name.isEmpty()) {
        setUsernameStatus(UsernameAvailability::idle());
        return;
    }
    // The user's own stored username needs no check: with "Alice" stored, typing "alice" is
    // available at once.
    if (!m_originalUsername.isEmpty() && sameName(name, m_originalUsername)) {
        setUsernameStatus(UsernameAvailability::available());
        return;
    }
    setUsernameStatus(UsernameAvailability::checking());
    m_pendingUsernameCheck = name;
    m_usernameCheckTimer.start();
}

void OnboardingFlow::cancelUsernameCheck()
{
    m_usernameCheckTimer.stop();
    // Raising the generation makes a check already awaiting the backend discard its result when it
    // returns.
    ++m_usernameCheckGeneration;
}

QCoro::Task<> OnboardingFlow::checkUsername(quint64 generation, QString username)
{
    // The QPointer becomes null if the flow is destroyed while the coroutine is suspended.
    const QPointer<OnboardingFlow> self(this);
    UsernameAvailability outcome;
    try {
        auto check = m_account.checkUsernameAvailability(username);
        const bool available = co_await std::move(check);
        outcome = available ? UsernameAvailability::available() : UsernameAvailability::unavailable();
    } catch (const KestrinError &error) {
        KLOG_WARNING(Auth, u"Username availability check failed: "_s + error.description());
        outcome = UsernameAvailability::error(u"Unable to verify username"_s);
    } catch (const std::exception &) {
        // Any other standard exception gives the same error status, but without a log line.
        outcome = UsernameAvailability::error(u"Unable to verify username"_s);
    }
    // Only the check of the latest name may report.
    if (!self || generation != m_usernameCheckGeneration)
        co_return;
    setUsernameStatus(outcome);
}

bool OnboardingFlow::canProceedFromScreen1() const
{
    const QString name = trimmed(m_username);
    // Name and username must both be non-blank. The username must also be the stored one or
    // confirmed available, so an idle, checking, unavailable or error status blocks.
    if (trimmed(m_name).isEmpty() || name.isEmpty())
        return false;
    if (!m_originalUsername.isEmpty() && sameName(name, m_originalUsername))
        return true;
    return m_usernameStatus.state == UsernameAvailability::State::available;
}

QString OnboardingFlow::profileButtonTitle() const
{
    if (m_isLoading)
        return u"Saving..."_s;
    return showsAgentsStep() ? u"Meet the Agents"_s : u"Let's Begin"_s;
}

void OnboardingFlow::loadUserData()
{
    // The returned task is not awaited; the coroutine runs on by itself.
    fetchUserProfile();
}

QCoro::Task<> OnboardingFlow::fetchUserProfile()
{
    const QPointer<OnboardingFlow> self(this);
    auto tokenTask = m_account.getAccessTokenAsync();
    const std::optional<QString> token = co_await std::move(tokenTask);
    if (!self)
        co_return;
    // Without an access token nothing is filled in, and the email stays as it was.
    if (!token) {
        KLOG_ERROR(API, u"Error fetching user profile: no signed-in session"_s);
        co_return;
    }
    const std::optional<AuthUser> sessionUser = m_account.currentUser();
    // The email is empty when the session has no user or the user has no email.
    m_email = sessionUser ? sessionUser->email().value_or(QString()) : QString();
    KLOG_DEBUG(Auth, u"✅ Got email from session: "_s + m_email);
    emit changed();

    const RequestPolicy policy = UserRoutes::accountPolicy(&m_account, UserRoutes::profileStepReadTimeoutMs);
    QCoro::Task<BackendResult<ProfileReply>> reading =
        resultOf(UserRoutes::readProfile(policy, UserRoutes::ProfileStatus::Only200));
    const BackendResult<ProfileReply> read = co_await std::move(reading);
    if (!self)
        co_return;
    // The failure is logged by kind, and no field is changed.
    if (!read.isSuccess()) {
        const BackendError *error = read.errorAs<BackendError>();
        if (error && error->kind() == BackendError::Kind::InvalidURL)
            KLOG_ERROR(API, u"Invalid backend URL for profile fetch: '"_s + Env::get(u"BACKEND_BASE_URL"_s) + u"'"_s);
        else if (error && error->kind() == BackendError::Kind::HttpError)
            KLOG_ERROR(API, u"Failed to fetch profile: HTTP "_s + QString::number(error->statusCode()));
        else
            KLOG_ERROR(API, u"Error fetching user profile: "_s + (error ? error->detail() : read.errorDescription()));
        co_return;
    }
    const BackendUserResponse &reply = read.value().reply;
    KLOG_INFO(Auth, u"Received profile response: success="_s + boolText(reply.success()));
    // A reply without success or without a profile leaves the form untouched apart from the email
    // already set.
    if (!reply.success() || !reply.profile()) {
        KLOG_ERROR(Auth, u"❌ No profile in response"_s);
        co_return;
    }
    const User &profile = *reply.profile();
    KLOG_DEBUG(Auth, u"Profile data - name: "_s + profile.name().value_or(u"nil"_s) + u", username: "_s
                         + profile.username().value_or(u"nil"_s));

    // What the user typed meanwhile stays: the stored values fill only the
    // fields the user has not edited.
    const QString storedName = trimmed(profile.name().value_or(QString()));
    // The name is filled only when it is untouched and still empty.
    if (!m_nameEdited && m_name.isEmpty() && !storedName.isEmpty()) {
        m_name = storedName;
        KLOG_DEBUG(Auth, u"✅ Pre-filled name from OAuth: "_s + storedName);
    }
    const QString storedUsername = trimmed(profile.username().value_or(QString()));
    // The stored username becomes the name the availability check treats as already owned, even
    // when it is empty.
    m_originalUsername = storedUsername;
    if (!m_usernameEdited) {
        // When the field already holds the stored name, setUsername would return early without
        // updating the status. handleUsernameChange is called directly so the status becomes
        // available, or idle when the name is empty.
        if (m_username == storedUsername)
            handleUsernameChange(storedUsername);
        else
            setUsername(storedUsername);
    } else if (!storedUsername.isEmpty() && sameName(trimmed(m_username), storedUsername)) {
        // The user typed the name the profile already has.
        cancelUsernameCheck();
        setUsernameStatus(UsernameAvailability::available());
    }
    const QString storedWebsite = trimmed(profile.website().value_or(QString()));
    if (!m_websiteEdited && !storedWebsite.isEmpty())
        m_website = storedWebsite;
    // The bio has no edited flag and is taken whenever the stored one is non-empty.
    if (profile.bio() && !profile.bio()->isEmpty())
        m_bio = *profile.bio();
    emit changed();
}

void OnboardingFlow::saveScreen1AndProceed()
{
    if (!canProceedFromScreen1()) {
        setErrorMessage(u"Please complete all required fields"_s);
        return;
    }
    // Loading stays on until the save callback answers; on the path without the agents step it
    // stays on through initializeUser.
    setLoading(true);
    setErrorMessage(std::nullopt);

    const QString name = trimmed(m_name);
    const QString username = trimmed(m_username);
    const QString website = trimmed(m_website);
    // A blank username or website is sent as absent rather than as an empty string.
    const std::optional<QString> sentUsername = username.isEmpty() ? std::nullopt : std::optional(username);
    const std::optional<QString> sentWebsite = website.isEmpty() ? std::nullopt : std::optional(website);
    const QPointer<OnboardingFlow> self(this);
    // The callback may run after the flow is gone, so it reaches the flow only through the
    // captured QPointer.
    m_account.updateUserDetails(name, sentUsername, std::nullopt, std::nullopt, sentWebsite, [self](bool success) {
        if (!self)
            return;
        if (!success) {
            self->setLoading(false);
            self->setErrorMessage(u"Failed to save. Please try again."_s);
            KLOG_ERROR(Auth, u"Failed to save screen 1 data"_s);
            return;
        }
        KLOG_INFO(Auth, u"Screen 1 saved successfully"_s);
        if (showsAgentsStep()) {
            self->setLoading(false);
            self->setCurrentScreen(agentsScreen);
        } else {
            self->initializeUser();
        }
    });
}

// --- Completion -------------------------------------------------------------

void OnboardingFlow::initializeUser()
{
    // A second call, for example from a double click, is ignored while a request is pending.
    if (m_isInitializing)
        return;
    m_isInitializing = true;
    setLoading(true);
    const QPointer<OnboardingFlow> self(this);
    m_account.initializeUser([self](bool success, const std::optional<QString> &error) {
        if (!self)
            return;
        self->m_isInitializing = false;
        self->setLoading(false);
        if (success)
            KLOG_INFO(System, u"User initialization successful - default projects created"_s);
        else
            KLOG_ERROR(System, u"Failed to initialize user projects: "_s + error.value_or(u"unknown error"_s));
        // Onboarding is over whatever the backend answered.
        self->m_hasCompleted = true;
        // Together with m_hasCompleted, this keeps polling stopped, because
        // startPollingForConnection refuses once onboarding has completed.
        self->stopPolling();
        // Stored in the default QSettings, so the flag outlives the process.
        QSettings().setValue(hasCompletedOnboardingKey, true);
        NotificationCenter::defaultCenter().post(NotificationNames::onboardingCompleted);
    });
}

void OnboardingFlow::handleRestartRequest()
{
    // Returns to the profile screen and clears loading and error; the entered fields and
    // m_hasCompleted stay as they are.
    setCurrentScreen(profileScreen);
    setLoading(false);
    setErrorMessage(std::nullopt);
}

// --- Gmail step -------------------------------------------------------------

void OnboardingFlow::agentsStepAppeared()
{
    // An immediately invoked coroutine lambda holds the QPointer by value in its frame. Polling
    // therefore starts only after the first fetch has finished, and only if the flow still exists.
    [](QPointer<OnboardingFlow> self) -> QCoro::Task<> {
        auto refresh = self->fetchApps();
        co_await std::move(refresh);
        if (self)
            self->startPollingForConnection();
    }(this);
}

QCoro::Task<> OnboardingFlow::fetchApps()
{
    const QPointer<OnboardingFlow> self(this);
    // Each request gets the next sequence number. Example: with requests 3 and 4 out and 4
    // answering first, 4 is applied and 3 is then dropped because 3 < 4.
    const quint64 sequence = ++m_refreshesSent;
    // The in-flight count lets pollTick skip ticks while a fetch is still out.
    ++m_refreshesInFlight;
    std::optional<QList<AppItem>> fetched;
    try {
        auto request = AppRoutes::fetchApps();
        fetched = co_await std::move(request);
    } catch (const KestrinError &error) {
        KLOG_ERROR(API, u"Error fetching apps: "_s + error.description());
    }
    if (!self)
        co_return;
    // A failed fetch also counts down, so polling resumes on the next tick.
    --m_refreshesInFlight;
    // A reply older than one already applied would undo what that one showed.
    if (!fetched || sequence < m_lastRefreshApplied)
        co_return;
    m_lastRefreshApplied = sequence;
    m_apps = *fetched;
    const std::optional<AppItem> gmail = firstAppNamed(m_apps, u"gmail"_s);
    const std::optional<AppItem> calendar = firstAppNamed(m_apps, u"googlecalendar"_s);
    m_gmailConnected = gmail && gmail->is_connected();
    m_gcalConnected = calendar && calendar->is_connected();
    KLOG_INFO(System, u"Fetched %1 apps - Gmail connected: %2, GCal connected: %3"_s.arg(m_apps.size())
                          .arg(boolText(m_gmailConnected), boolText(m_gcalConnected)));
    // Only Gmail stops the polling; the calendar state is reported but does not affect it.
    if (m_gmailConnected)
        stopPolling();
    emit changed();
}

void OnboardingFlow::startPollingForConnection()
{
    // Nothing starts once onboarding has completed or Gmail is already connected.
    if (m_hasCompleted || m_gmailConnected)
        return;
    // One poll per flow: starting again restarts its interval.
    m_pollTimer.start();
}

void OnboardingFlow::stopPolling()
{
    m_pollTimer.stop();
}

void OnboardingFlow::pollTick()
{
    // The next read waits for the one still out.
    if (m_refreshesInFlight > 0)
        return;
    // The task is not awaited; its result arrives through changed.
    fetchApps();
}

void OnboardingFlow::connectApp(const AppItem &app)
{
    openConnectionLink(app);
}

QCoro::Task<> OnboardingFlow::openConnectionLink(AppItem app)
{
    const QPointer<OnboardingFlow> self(this);
    // The token's "Authorization" is the link request's one header.
    const RequestPolicy policy =
        RequestPolicy::oneAttempt().withTimeout(kRequestTimeoutMs).signedIn(&m_account).withoutContentType();
    // The request makes one attempt and carries the account's token.
    QCoro::Task<BackendResult<QString>> asking = resultOf(AppRoutes::getConnectionLink(app.app_id(), policy));
    const BackendResult<QString> reply = co_await std::move(asking);
    if (!self)
        co_return;
    if (!reply.isSuccess()) {
        const BackendError *error = reply.errorAs<BackendError>();
        if (error && error->kind() == BackendError::Kind::NotSignedIn)
            KLOG_ERROR(API, u"No access token for connecting app"_s);
        else if (error && error->kind() == BackendError::Kind::HttpError)
            KLOG_ERROR(API, u"Failed to get OAuth URL for %1: HTTP %2"_s.arg(app.app_name()).arg(error->statusCode()));
        else if (error && error->kind() == BackendError::Kind::InvalidURL)
            KLOG_ERROR(API, u"Invalid connect URL for app %1: '%2'"_s.arg(app.app_name(), Env::get(u"BACKEND_BASE_URL"_s)));
        else
            KLOG_ERROR(API, u"Error connecting app %1: %2"_s.arg(app.app_name(), reply.errorDescription()));
        co_return;
    }
    const QUrl link(reply.value());
    // A link that fails isWebLink is logged and dropped, and polling does not start.
    if (!isWebLink(link)) {
        KLOG_WARNING(API, u"Not opening the connection link for %1: not an http(s) address with a host"_s
                              .arg(app.app_name()));
        co_return;
    }
    if (!UrlOpener::open(link)) {
        KLOG_ERROR(API, u"No browser could open the connection link for "_s + app.app_name());
        co_return;
    }
    KLOG_INFO(API, u"Opened OAuth URL for "_s + app.app_name());
    // Polling starts only after a browser has opened, so it can see the connection once the user
    // finishes in the browser.
    startPollingForConnection();
}

// --- State ------------------------------------------------------------------

void OnboardingFlow::setUsernameStatus(const UsernameAvailability &status)
{
    // This setter and the ones below emit only on a real change, so listeners never see a repeated
    // signal.
    if (m_usernameStatus == status)
        return;
    m_usernameStatus = status;
    emit changed();
}

void OnboardingFlow::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit changed();
}

void OnboardingFlow::setErrorMessage(const std::optional<QString> &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit changed();
}

void OnboardingFlow::setCurrentScreen(int screen)
{
    if (m_currentScreen == screen)
        return;
    m_currentScreen = screen;
    // currentScreenChanged is emitted before the general changed signal.
    emit currentScreenChanged();
    emit changed();
}
