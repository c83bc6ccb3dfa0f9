#pragma once

#include "Platform/Supabase/AuthSession.h"
#include "Platform/Supabase/PostgrestQueryBuilder.h"
#include "Platform/Supabase/StorageFileApi.h"
#include "Platform/Supabase/SupabaseServiceClient.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

// The shared module's one client for the Supabase project, made from
// SUPABASE_URL and SUPABASE_KEY on first use and kept for the life of the
// process. It keeps no session of its own: every read goes to the client,
// whose session store the account service's client shares.
class SupabaseClient
{
public:
    // The domain of the error thrown while the configuration is unusable.
    static constexpr auto errorDomain = "SupabaseClient";
    static constexpr int configurationErrorCode = 1;

    // The holder, made on first use. While SUPABASE_URL is not a usable URL or
    // SUPABASE_KEY is empty, each call logs and throws a DomainError whose
    // description explains the configuration; the program keeps running, and a
    // later call tries again. Once made, the holder never changes.
    static SupabaseClient &shared();

    SupabaseServiceClient &client() noexcept { return *m_client; }
    const QString &supabaseUrl() const noexcept { return m_supabaseUrl; }
    const QString &supabaseKey() const noexcept { return m_supabaseKey; }

    // The current session; absent, with an error line, when the client has none.
    QCoro::Task<std::optional<AuthSession>> session() const;
    // The current session's access token; absent, with an error line, when there is none.
    QCoro::Task<std::optional<QString>> getAccessToken() const;
    // Refreshes the session with the refresh token the client holds; throws the client's error.
    QCoro::Task<AuthSession> refreshSession() const;

    // The client's query builder for `table`. Deprecated: reads belong to the backend's routes.
    PostgrestQueryBuilder from(const QString &table) const;
    // The client's file interface for the storage bucket `bucketId`.
    StorageFileApi storage(const QString &bucketId) const;

private:
    SupabaseClient(QString supabaseUrl, QString supabaseKey, const QUrl &projectUrl);

    std::unique_ptr<SupabaseServiceClient> m_client;
    QString m_supabaseUrl;
    QString m_supabaseKey;
};
