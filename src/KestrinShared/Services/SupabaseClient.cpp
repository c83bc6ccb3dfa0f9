/*
 * Builds the process-wide Supabase holder from the SUPABASE_URL and SUPABASE_KEY environment
 * values the first time it is asked for, using a double-checked lock. It also wraps the client's
 * session calls so that a KestrinError becomes an absent value and a log line. Configuration
 * failures throw without storing anything, so the next call to shared() reads the environment
 * again.
 */
#include "KestrinShared/Services/SupabaseClient.h"

#include "Foundation/Config/Env.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Errors/DomainError.h"

#include <QMutex>
#include <QStringList>

#include <atomic>

namespace {

QString configurationMessage(const QString &supabaseUrl, const QString &supabaseKey)
{
    // Reports only whether each value is empty, so the message and the log line never contain the
    // key itself.
    const auto state = [](const QString &value) {
        return value.isEmpty() ? QStringLiteral("NOT SET") : QStringLiteral("SET");
    };
    return QStringList{
        QStringLiteral("Missing required environment variables: SUPABASE_URL and SUPABASE_KEY."),
        QString(),
        QStringLiteral("Please follow one of these methods:"),
        QStringLiteral("1. Add .env.public and .env.secret files to your Xcode project (see ENV_SETUP.md)"),
        QStringLiteral("2. Or set them in Xcode Scheme → Run → Arguments → Environment Variables"),
        QString(),
        QStringLiteral("Current values:"),
        QStringLiteral("- SUPABASE_URL: ") + state(supabaseUrl),
        QStringLiteral("- SUPABASE_KEY: ") + state(supabaseKey),
    }.join(u'\n');
}

} // namespace

SupabaseClient::SupabaseClient(QString supabaseUrl, QString supabaseKey, const QUrl &projectUrl)
    : m_client(std::make_unique<SupabaseServiceClient>(projectUrl, supabaseKey))
    , m_supabaseUrl(std::move(supabaseUrl))
    , m_supabaseKey(std::move(supabaseKey))
{
}

SupabaseClient &SupabaseClient::shared()
{
    // The atomic pointer is set only after construction and publishes the holder. The unique_ptr
    // owns it for the life of the process, and the mutex lets only one thread build it.
    static std::atomic<SupabaseClient *> made{nullptr};
    static std::unique_ptr<SupabaseClient> owner;
    static QMutex creation;

    // This fast path takes no lock. The acquire load pairs with the release store below, so a
    // thread that sees the pointer also sees the fully built object.
    if (SupabaseClient *holder = made.load(std::memory_order_acquire))
        return *holder;

    QMutexLocker locker(&creation);
    // A second check under the lock, because another thread may have finished building while this
    // one waited. The mutex already orders the accesses, so a relaxed load is enough.
    if (SupabaseClient *holder = made.load(std::memory_order_relaxed))
        return *holder;

    const QString supabaseUrl = Env::get(QStringLiteral("SUPABASE_URL"));
    const QString supabaseKey = Env::get(QStringLiteral("SUPABASE_KEY"));
    const std::optional<QUrl> projectUrl = SupabaseServiceClient::parseProjectUrl(supabaseUrl);
    // The throw leaves the atomic pointer null, which is why a later call tries the whole setup
    // again.
    if (!projectUrl || supabaseKey.isEmpty()) {
        // Not fatal: the configuration may be fixed while the program runs,
        // and until then only the callers that need the project fail.
        const QString message = configurationMessage(supabaseUrl, supabaseKey);
        KLOG_ERROR(Database, message);
        throw DomainError(QString::fromLatin1(errorDomain), configurationErrorCode, message);
    }

    // Reached at most once, because every later call returns through one of the two checks above.
    owner.reset(new SupabaseClient(supabaseUrl, supabaseKey, *projectUrl));
    made.store(owner.get(), std::memory_order_release);
    KLOG_INFO(Database, QStringLiteral("SupabaseClient initialized"));
    return *owner;
}

QCoro::Task<std::optional<AuthSession>> SupabaseClient::session() const
{
    try {
        // Only KestrinError is turned into an absent session; any other exception still reaches
        // the caller.
        co_return co_await m_client->auth().session();
    } catch (const KestrinError &error) {
        KLOG_ERROR(Auth, QStringLiteral("Failed to get session: ") + error.description());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> SupabaseClient::getAccessToken() const
{
    try {
        const AuthSession session = co_await m_client->auth().session();
        co_return session.accessToken;
    } catch (const KestrinError &error) {
        KLOG_ERROR(Auth, QStringLiteral("Failed to get access token: ") + error.description());
    }
    co_return std::nullopt;
}

QCoro::Task<AuthSession> SupabaseClient::refreshSession() const
{
    // Unlike the two reads above, this call does not catch anything, so a failed refresh throws to
    // the caller.
    return m_client->auth().refreshSession();
}

PostgrestQueryBuilder SupabaseClient::from(const QString &table) const
{
    // The warning is logged on every call, not only the first.
    KLOG_WARNING(Database, QStringLiteral("Direct database access via from() is deprecated. Use backend APIs instead."));
    return m_client->from(table);
}

StorageFileApi SupabaseClient::storage(const QString &bucketId) const
{
    return m_client->storage(bucketId);
}
