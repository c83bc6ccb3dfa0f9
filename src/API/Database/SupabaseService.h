#pragma once

#include <QCoro/QCoroTask>
#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class SupabaseServiceClient;

// The account service: owns the signed-in session and hands its access
// token to every caller that builds a backend request. It lives on the main
// thread; its token getters may be called from any thread.
//
// The session lives in the session store of the Supabase project named by
// SUPABASE_URL, which this service's client shares with every other client of
// that project; the service itself caches only the last token it handed out.
class SupabaseService : public QObject
{
    Q_OBJECT

public:
    static SupabaseService &shared();

    // The access token of the signed-in session, refreshed first when it runs
    // out within five minutes; nothing when there is no session or it cannot be
    // had (the reason is logged). Never throws.
    QCoro::Task<std::optional<QString>> getAccessTokenAsync();

    // Blocking form for callers off the main thread: a cached token that stays
    // valid for more than five minutes comes back at once; otherwise the call
    // asks the main thread for one and waits at most two seconds. Called on
    // the main thread it cannot wait, and answers from the cache alone.
    std::optional<QString> getAccessToken();

    // --- Per-user routes -----------------------------------------------
    // Task database routes (Tasks.cpp), profile and account routes
    // (UserRoutes.cpp), memories, preferences and feedback (UserData.cpp),
    // activity records (UserActivity.cpp), profile image (StorageService.cpp).
    // --- End of per-user routes -----------------------------------------

private:
    struct PendingToken;

    explicit SupabaseService(QObject *parent = nullptr);
    ~SupabaseService() override;

    // The client for the configured project, made on first successful use;
    // throws DomainError while SUPABASE_URL or SUPABASE_KEY is unusable.
    const SupabaseServiceClient &serviceClient();
    // True when `token` runs out within the refresh margin or cannot be read.
    bool isTokenExpired(const QString &token) const;
    std::optional<QString> cachedToken() const;
    void cacheToken(const QString &token);
    QCoro::Task<> deliverToken(std::shared_ptr<PendingToken> pending);

    QMutex m_clientMutex;
    std::unique_ptr<SupabaseServiceClient> m_supabase;
    mutable QMutex m_tokenMutex;
    std::optional<QString> m_authToken;
};
