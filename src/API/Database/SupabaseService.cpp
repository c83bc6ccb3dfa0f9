#include "API/Database/SupabaseService.h"

#include "KestrinShared/Config/Env.h"
#include "KestrinShared/Errors/DomainError.h"
#include "KestrinShared/Logging/Logger.h"
#include "Platform/Supabase/AuthSession.h"
#include "Platform/Supabase/JsonWebToken.h"
#include "Platform/Supabase/SupabaseServiceClient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSemaphore>
#include <QThread>

namespace {

// A token that runs out within this margin is refreshed before it is handed out.
constexpr qint64 refreshMarginSecs = 300;
// How long the blocking getter waits for the main thread.
constexpr int blockingWaitMs = 2000;

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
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

SupabaseService::SupabaseService(QObject *parent)
    : QObject(parent)
{
    // Whichever thread asks first, the service belongs to the main thread.
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

SupabaseService::~SupabaseService() = default;

SupabaseService &SupabaseService::shared()
{
    static SupabaseService instance;
    return instance;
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
        throw DomainError(QStringLiteral("SupabaseService"), 1, reason);
    }
    if (supabaseKey.isEmpty())
        throw DomainError(QStringLiteral("SupabaseService"), 2, QStringLiteral("SUPABASE_KEY is not set"));

    m_supabase = std::make_unique<SupabaseServiceClient>(*projectUrl, supabaseKey);
    return *m_supabase;
}

QCoro::Task<std::optional<QString>> SupabaseService::getAccessTokenAsync()
{
    try {
        const SupabaseServiceClient &client = serviceClient();
        AuthSession session = co_await client.auth().session();
        if (isTokenExpired(session.accessToken)) {
            KLOG_WARNING(Auth, QStringLiteral("Access token is expired, attempting refresh"));
            session = co_await client.auth().refreshSession();
        }
        // The cache is guarded by a lock, so storing it from the caller's
        // thread is as safe as hopping to the main thread first.
        cacheToken(session.accessToken);
        co_return session.accessToken;
    } catch (const KestrinError &error) {
        KLOG_ERROR(Auth, QStringLiteral("Failed to get access token async: ") + error.description());
    }
    co_return std::nullopt;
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
