#include "API/Database/SupabaseService.h"

#include "API/Database/AccountDataService.h"
#include "API/Database/AccountProfileService.h"
#include "API/Database/PerUserRoute.h"
#include "API/Database/StoredSessionVault.h"
#include "Foundation/Config/Env.h"
#include "Foundation/Logging/Logger.h"
#include "API/Backend/BackendRoutes.h"
#include "Foundation/System/SharedInstance.h"
#include "KestrinShared/Errors/DomainError.h"
#include "Platform/Supabase/AuthSession.h"
#include "Platform/Supabase/AuthSessionStore.h"
#include "Platform/Supabase/JsonWebToken.h"
#include "Platform/Supabase/OAuthCallback.h"
#include "Platform/Supabase/PkceChallenge.h"
#include "Platform/Supabase/SupabaseClientError.h"
#include "Platform/Supabase/SupabaseServiceClient.h"
#include "Platform/UrlOpener.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>

namespace {

// A token that runs out within this margin is refreshed before it is handed out.
constexpr qint64 refreshMarginSecs = 300;
// How long the blocking getter waits for the main thread.
constexpr int blockingWaitMs = 2000;
// A sign-in whose browser round trip has not come back by then was abandoned;
// the auth server forgets its half of the exchange sooner than that.
constexpr qint64 signInPendingSecs = 15 * 60;

const QString errorDomain = QStringLiteral("SupabaseService");
const QString redirectKey = QStringLiteral("OAUTH_REDIRECT_URL");

enum ErrorCode {
    ProjectUrlUnusable = 1,
    ProjectKeyMissing = 2,
    RedirectTargetUnusable = 3,
    BrowserNotOpened = 4,
};

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QString emailOrUnknown(const std::optional<QString> &email)
{
    return email.value_or(QStringLiteral("unknown"));
}

// The one form of the user's id the program uses: storage paths and the
// recognition of the user's own messages depend on it being the same after a
// restore, a sign-in and a refresh.
AuthUser userOf(const AuthSession &session)
{
    return AuthUser(session.userId.toLower(), session.email);
}

// The server refused the refresh token: the session can never be renewed.
bool refusesSession(const KestrinError &error)
{
    const auto *clientError = dynamic_cast<const SupabaseClientError *>(&error);
    return clientError && clientError->isInvalidGrant();
}

bool isSessionMissing(const KestrinError &error)
{
    const auto *clientError = dynamic_cast<const SupabaseClientError *>(&error);
    return clientError && clientError->kind() == SupabaseClientError::Kind::SessionMissing;
}

QString backendUrlForLog()
{
    QString url = Env::get(QStringLiteral("BACKEND_BASE_URL"));
    if (url.isEmpty())
        return BackendRoutes::defaultBaseURL();
    while (url.startsWith(u'/'))
        url.remove(0, 1);
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

// The web app's "/auth/callback" page, which hands the browser on to the
// program's "kestrin://auth-callback" link. Plain http only for a web app
// served on this machine, as in development.
QUrl oauthRedirectTarget()
{
    const QString text = Env::get(redirectKey);
    if (text.isEmpty())
        throw DomainError(errorDomain, RedirectTargetUnusable, redirectKey + QStringLiteral(" is not set"));
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool local = url.host() == u"localhost" || url.host() == u"127.0.0.1";
    if (!url.isValid() || url.host().isEmpty() || !(scheme == u"https" || (scheme == u"http" && local)))
        throw DomainError(errorDomain, RedirectTargetUnusable, redirectKey + QStringLiteral(" is not an https address"));
    return url;
}

} // namespace

// The hand-over between the blocking getter and the main-thread task that
// fetches its token. Shared, so a caller that gave up leaves the late task
// something to write into.
struct SupabaseService::PendingToken
{
    QSemaphore done;
    std::optional<QString> token;
};

SupabaseService::SupabaseService(std::unique_ptr<StoredSessionVault> vault, QObject *parent)
    : QObject(parent)
    , m_vault(std::move(vault))
    , m_profile(std::make_unique<AccountProfileService>(
          *this, [this] { PerUserRoute::onMainThread([this] { Q_EMIT onboardingRestartRequested(); }); }))
    , m_userData(std::make_unique<AccountDataService>(*this))
{
    // Whichever thread asks first, the service and its keyring belong to the main thread.
    QCoreApplication *app = QCoreApplication::instance();
    if (app && !parent)
        moveToThread(app->thread());
    if (app)
        m_vault->moveToThread(app->thread());

    KLOG_INFO(Auth, QStringLiteral("SupabaseService initialized with backend: ") + backendUrlForLog());
    if (Env::get(QStringLiteral("SUPABASE_URL")).isEmpty())
        KLOG_WARNING(Database, QStringLiteral("SUPABASE_URL environment variable is empty"));
    if (Env::get(QStringLiteral("SUPABASE_KEY")).isEmpty())
        KLOG_WARNING(Database, QStringLiteral("SUPABASE_ANON_KEY environment variable is empty"));
    KLOG_INFO(Database, QStringLiteral("SupabaseClient initialized"));

    // From the event loop, so whoever made the service can connect to it first.
    QMetaObject::invokeMethod(this, [this] { checkExistingAuth(); }, Qt::QueuedConnection);
}

SupabaseService::~SupabaseService() = default;

SupabaseService &SupabaseService::shared()
{
    if (SupabaseService *owned = SharedInstance<SupabaseService>::owned())
        return *owned;
    static SupabaseService unowned(std::make_unique<StoredSessionVault>());
    return unowned;
}

void SupabaseService::serveBackendRequests()
{
    AccessTokenProvider::installShared([]() -> AccessTokenProvider & { return shared(); });
}

bool SupabaseService::isLoading() const
{
    return m_isLoading;
}

bool SupabaseService::isAuthenticated() const
{
    return m_isAuthenticated;
}

std::optional<AuthUser> SupabaseService::currentUser() const
{
    return m_currentUser;
}

void SupabaseService::setRecordingStopper(RecordingStopper stopper)
{
    m_recordingStopper = std::move(stopper);
}

const SupabaseServiceClient &SupabaseService::serviceClient()
{
    QMutexLocker locker(&m_clientMutex);
    if (m_supabase)
        return *m_supabase;

    const QString supabaseUrl = Env::get(QStringLiteral("SUPABASE_URL"));
    const QString supabaseKey = Env::get(QStringLiteral("SUPABASE_KEY"));
    const std::optional<QUrl> projectUrl = SupabaseServiceClient::parseProjectUrl(supabaseUrl);
    // Tried again on every use, so a configuration fixed later still takes effect.
    if (!projectUrl) {
        const QString reason = supabaseUrl.isEmpty() ? QStringLiteral("SUPABASE_URL is not set")
                                                     : QStringLiteral("SUPABASE_URL is not a valid URL");
        throw DomainError(errorDomain, ProjectUrlUnusable, reason);
    }
    if (supabaseKey.isEmpty())
        throw DomainError(errorDomain, ProjectKeyMissing, QStringLiteral("SUPABASE_KEY is not set"));

    m_supabase = std::make_unique<SupabaseServiceClient>(*projectUrl, supabaseKey);
    // Every change of the session, whichever client of the project made it
    // (a refresh rotates the refresh token), is kept for the next start.
    const QUrl project = *projectUrl;
    connect(&m_supabase->auth().sessionStore(), &AuthSessionStore::sessionChanged, this,
            [this, project] { keepSession(project); });
    return *m_supabase;
}

void SupabaseService::keepSession(const QUrl &projectUrl)
{
    const std::optional<AuthSession> current = AuthSessionStore::forProject(projectUrl).session();
    if (current == m_keptSession)
        return;
    m_keptSession = current;
    m_vault->keep(projectUrl, current);
}

QCoro::Task<> SupabaseService::checkExistingAuth()
{
    try {
        const SupabaseServiceClient &client = serviceClient();
        const SupabaseAuthClient auth = client.auth();
        if (!auth.currentSession()) {
            const std::optional<AuthSession> kept = co_await m_vault->load(client.projectUrl());
            // A sign-in that finished meanwhile is newer than what was kept.
            if (kept && !auth.currentSession()) {
                m_keptSession = kept;
                auth.setSession(*kept);
            }
        }
        // From here on the vault holds what the store holds, even a session
        // that reached the store before this service was made.
        keepSession(client.projectUrl());
        const std::optional<AuthSession> session = auth.currentSession();
        if (!session)
            throw SupabaseClientError::sessionMissing();

        // The e-mail address stays out of the info log, which the journal keeps.
        KLOG_INFO(Auth, QStringLiteral("Existing Supabase session found for user ") + userOf(*session).id()
                            + QStringLiteral(", restoring authentication"));
        KLOG_DEBUG(Auth, QStringLiteral("   Email: ") + emailOrUnknown(session->email));
        cacheToken(session->accessToken);
        setAuthenticated(true);
        setCurrentUser(userOf(*session));
        KLOG_INFO(Auth, QStringLiteral("✅ Session restored successfully"));
    } catch (const KestrinError &error) {
        setAuthenticated(false);
        setCurrentUser(std::nullopt);
        clearToken();
        KLOG_INFO(Auth, QStringLiteral("No existing session found: ") + error.description());
    }
    Q_EMIT restoreFinished();
}

QCoro::Task<> SupabaseService::signInWithGoogle()
{
    QUrl address;
    try {
        const SupabaseServiceClient &client = serviceClient();
        const QUrl redirectTo = oauthRedirectTarget();
        const PkceChallenge pkce = PkceChallenge::generate();
        address = client.auth().authorizeUrl(QStringLiteral("google"), redirectTo, pkce);
        // Only the callback of this sign-in will be taken, redeemed with this verifier.
        m_pendingSignIn = PendingSignIn{pkce.verifier, QDateTime::currentDateTimeUtc()};
    } catch (const KestrinError &error) {
        KLOG_ERROR(Auth, QStringLiteral("Google OAuth failed: ") + error.description());
        throw;
    }

    KLOG_INFO(Auth, QStringLiteral("Opening Google OAuth in default browser"));
    if (!UrlOpener::open(address)) {
        const DomainError error(errorDomain, BrowserNotOpened,
                                QStringLiteral("No browser could be opened for the sign-in page"));
        KLOG_ERROR(Auth, QStringLiteral("Google OAuth failed: ") + error.description());
        throw error;
    }
    co_return;
}

void SupabaseService::handleOAuthCallback(const QUrl &url)
{
    // The query and fragment carry the authorization code (or tokens): never
    // logged. The path comes from whoever made the link: its length at info.
    KLOG_INFO(Auth, QStringLiteral("🚀🚀🚀 OAUTH CALLBACK RECEIVED: ")
                        + OAuthCallback::loggableForm(url.adjusted(QUrl::RemovePath)));
    KLOG_INFO(Auth, QStringLiteral("   URL Scheme: ") + (url.scheme().isEmpty() ? QStringLiteral("none") : url.scheme()));
    KLOG_INFO(Auth, QStringLiteral("   URL Host: ") + (url.host().isEmpty() ? QStringLiteral("none") : url.host()));
    KLOG_INFO(Auth, QStringLiteral("   URL Path: %1 chars").arg(url.path().size()));
    KLOG_DEBUG(Auth, QStringLiteral("   URL Path: ") + url.path());
    completeOAuthCallback(url);
}

QCoro::Task<> SupabaseService::completeOAuthCallback(QUrl url)
{
    if (m_processingOAuthCallback) {
        KLOG_WARNING(Auth, QStringLiteral("OAuth callback already processing; ignoring duplicate invocation"));
        co_return;
    }
    if (m_pendingSignIn && m_pendingSignIn->startedAt.secsTo(QDateTime::currentDateTimeUtc()) > signInPendingSecs)
        m_pendingSignIn.reset();
    if (!m_pendingSignIn) {
        // A link from anywhere else must not sign this program into some account.
        KLOG_WARNING(Auth, QStringLiteral("OAuth callback ignored: no sign-in started by this program is pending"));
        co_return;
    }

    m_processingOAuthCallback = true;
    const auto clearFlag = qScopeGuard([this] { m_processingOAuthCallback = false; });

    const OAuthCallback callback = OAuthCallback::fromUrl(url);
    if (callback.error) {
        // The provider or the auth server ended this sign-in; a new one starts afresh.
        m_pendingSignIn.reset();
        KLOG_ERROR(Auth, QStringLiteral("OAuth callback failed: ") + *callback.error);
        co_return;
    }
    if (!callback.code) {
        KLOG_ERROR(Auth, QStringLiteral("OAuth callback failed: the callback carries no authorization code"));
        co_return;
    }

    KLOG_INFO(Auth, QStringLiteral("📱 Processing OAuth callback through Supabase SDK..."));
    try {
        const SupabaseServiceClient &client = serviceClient();
        // The server only redeems a code issued for this verifier's challenge.
        const QString verifier = m_pendingSignIn->codeVerifier;
        const AuthSession session = co_await client.auth().exchangeCodeForSession(*callback.code, verifier);
        m_pendingSignIn.reset();

        const AuthUser user = userOf(session);
        KLOG_INFO(Auth, QStringLiteral("✅ OAuth session created successfully"));
        KLOG_INFO(Auth, QStringLiteral("   User ID: ") + user.id());
        KLOG_DEBUG(Auth, QStringLiteral("   Email: ") + emailOrUnknown(user.email()));
        // Cached before anyone hears of the sign-in: the event stream asks for it at once.
        cacheToken(session.accessToken);
        KLOG_INFO(Auth, QStringLiteral("🔑 Auth token set: ") + (cachedToken() ? QStringLiteral("YES") : QStringLiteral("NO")));
        setAuthenticated(true);
        setCurrentUser(user);
        KLOG_INFO(Auth, QStringLiteral("✅ OAUTH SUCCESS: User authenticated - ") + user.id());
    } catch (const KestrinError &error) {
        KLOG_ERROR(Auth, QStringLiteral("OAuth callback failed: ") + error.description());
    }
}

void SupabaseService::signOut()
{
    performSignOut();
}

QCoro::Task<> SupabaseService::performSignOut()
{
    co_await stopAllRecordings();
    try {
        const SupabaseServiceClient &client = serviceClient();
        try {
            co_await client.auth().signOut(SupabaseAuthClient::SignOutScope::Global);
        } catch (const KestrinError &error) {
            // The user asked to leave: an unreachable server must not keep
            // them signed in on this machine.
            KLOG_ERROR(Auth, QStringLiteral("Sign out failed: ") + error.description());
            client.auth().clearSession();
        }
    } catch (const KestrinError &error) {
        KLOG_ERROR(Auth, QStringLiteral("Sign out failed: ") + error.description());
    }
    setCurrentUser(std::nullopt);
    setAuthenticated(false);
    clearToken();
    KLOG_INFO(Auth, QStringLiteral("User signed out"));
}

QCoro::Task<> SupabaseService::stopAllRecordings()
{
    KLOG_INFO(Auth, QStringLiteral("Stopping all recordings before logout"));
    // Until the recorders exist nothing is installed here, and nothing records.
    if (m_recordingStopper) {
        try {
            co_await m_recordingStopper();
        } catch (const KestrinError &error) {
            KLOG_WARNING(Auth, QStringLiteral("Stopping the recordings failed: ") + error.description());
        }
    }
    KLOG_INFO(Auth, QStringLiteral("All recordings stopped"));
}

QCoro::Task<std::optional<QString>> SupabaseService::getAccessTokenAsync()
{
    std::optional<AuthSession> before;
    try {
        const SupabaseAuthClient auth = serviceClient().auth();
        before = auth.currentSession();
        AuthSession session = co_await auth.session();
        if (isTokenExpired(session.accessToken)) {
            KLOG_WARNING(Auth, QStringLiteral("Access token is expired, attempting refresh"));
            session = co_await auth.refreshSession();
        }
        // The cache is guarded by a lock, so storing it from the caller's
        // thread is as safe as hopping to the main thread first.
        cacheToken(session.accessToken);
        co_return session.accessToken;
    } catch (const KestrinError &error) {
        KLOG_ERROR(Auth, QStringLiteral("Failed to get access token async: ") + error.description());
        if (before && refusesSession(error))
            endRefusedSession(*before);
    }
    co_return std::nullopt;
}

std::optional<QString> SupabaseService::signedInUserId()
{
    // The session store itself rather than the published user: a token is
    // taken from there, and the published user follows only from the event loop.
    try {
        const std::optional<AuthSession> session = serviceClient().auth().currentSession();
        if (session && !session->userId.isEmpty())
            return userOf(*session).id();
    } catch (const KestrinError &) {
        // An unusable project configuration has no session either.
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> SupabaseService::refreshSessionAsync()
{
    std::optional<AuthSession> before;
    try {
        const SupabaseAuthClient auth = serviceClient().auth();
        before = auth.currentSession();
        const AuthSession session = co_await auth.refreshSession();
        const AuthUser user = userOf(session);
        cacheToken(session.accessToken);
        onOwnThread([this, user] {
            setAuthenticated(true);
            setCurrentUser(user);
        });
        KLOG_INFO(Auth, QStringLiteral("Session refreshed successfully"));
        co_return session.accessToken;
    } catch (const KestrinError &error) {
        KLOG_ERROR(Auth, QStringLiteral("Failed to refresh session: ") + error.description());
        if (isSessionMissing(error))
            onOwnThread([this] { publishSignedOut(); });
        else if (before && refusesSession(error))
            endRefusedSession(*before);
        // Anything else (no reply, a server fault) may pass: the session stays.
    }
    co_return std::nullopt;
}

void SupabaseService::endRefusedSession(const AuthSession &refused)
{
    // Only while the store still holds the session whose refresh token was
    // refused: a sign-in or refresh that came since is alive.
    const bool cleared = serviceClient().auth().sessionStore().clearIf(
        [&refused](const AuthSession &current) { return current.refreshToken == refused.refreshToken; });
    if (!cleared)
        return;
    onOwnThread([this] {
        publishSignedOut();
        KLOG_INFO(Auth, QStringLiteral("The server refused the session's refresh token; signed out"));
    });
}

void SupabaseService::publishSignedOut()
{
    clearToken();
    setAuthenticated(false);
    setCurrentUser(std::nullopt);
}

std::optional<QString> SupabaseService::getAccessTokenForSSE()
{
    const std::optional<QString> cached = cachedToken();
    if (!cached) {
        KLOG_WARNING(Auth, QStringLiteral("No cached token available for SSE"));
        return std::nullopt;
    }
    if (isTokenExpired(*cached)) {
        KLOG_INFO(Auth, QStringLiteral("SSE token needs refresh, scheduling background refresh"));
        // Queued to the service's own thread; dropped if the service is gone by then.
        QMetaObject::invokeMethod(this, [this] { refreshSessionAsync(); }, Qt::QueuedConnection);
    }
    return cached;
}

std::optional<QString> SupabaseService::getAccessToken()
{
    const std::optional<QString> cached = cachedToken();
    if (cached && !isTokenExpired(*cached))
        return cached;

    if (onMainThread()) {
        // Waiting here would wait for ourselves: the fetch needs this very thread.
        KLOG_WARNING(Auth, QStringLiteral("getAccessToken() called on the main thread; answering from the cache "
                                          "only - use getAccessTokenAsync() instead"));
        return cached;
    }

    auto pending = std::make_shared<PendingToken>();
    QMetaObject::invokeMethod(this, [this, pending] { deliverToken(pending); }, Qt::QueuedConnection);

    // A fetch still running after the wait finishes on its own; whatever it
    // gets then lands in the cache for the next caller.
    std::optional<QString> token;
    if (pending->done.tryAcquire(1, blockingWaitMs))
        token = pending->token;
    if (!token)
        KLOG_WARNING(Auth, QStringLiteral("Failed to get access token synchronously - use async method instead"));
    return token;
}

QCoro::Task<> SupabaseService::deliverToken(std::shared_ptr<PendingToken> pending)
{
    pending->token = co_await getAccessTokenAsync();
    pending->done.release();
}

bool SupabaseService::isTokenExpired(const QString &token) const
{
    if (token.split(u'.').size() < 2) {
        KLOG_WARNING(Auth, QStringLiteral("Invalid JWT token format"));
        return true;
    }
    const std::optional<QDateTime> expiry = JsonWebToken::expiry(token);
    if (!expiry) {
        KLOG_WARNING(Auth, QStringLiteral("Failed to parse JWT token expiry"));
        return true;
    }
    const QDateTime now = QDateTime::currentDateTime();
    if (*expiry > now.addSecs(refreshMarginSecs))
        return false;
    KLOG_DEBUG(Auth, QStringLiteral("JWT token expires at %1, current time: %2")
                         .arg(expiry->toLocalTime().toString(), now.toString()));
    return true;
}

std::optional<QString> SupabaseService::cachedToken() const
{
    QMutexLocker locker(&m_tokenMutex);
    return m_authToken;
}

void SupabaseService::cacheToken(const QString &token)
{
    QMutexLocker locker(&m_tokenMutex);
    m_authToken = token;
}

void SupabaseService::clearToken()
{
    QMutexLocker locker(&m_tokenMutex);
    m_authToken.reset();
}

void SupabaseService::setAuthenticated(bool authenticated)
{
    if (m_isAuthenticated == authenticated)
        return;
    m_isAuthenticated = authenticated;
    Q_EMIT isAuthenticatedChanged();
}

void SupabaseService::setCurrentUser(const std::optional<AuthUser> &user)
{
    if (m_currentUser == user)
        return;
    m_currentUser = user;
    Q_EMIT currentUserChanged();
}

void SupabaseService::onOwnThread(std::function<void()> work)
{
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}
