#pragma once

#include "Platform/Supabase/PostgrestQueryBuilder.h"
#include "Platform/Supabase/StorageFileApi.h"
#include "Platform/Supabase/SupabaseAuthClient.h"
#include "Platform/Supabase/SupabaseHttp.h"

#include <QString>
#include <QUrl>

#include <optional>

// The client for one Supabase project: its authentication, its tables and its
// storage buckets. Clients made for the same project share one session store,
// so they all see the same sign-in. Safe to share between threads.
class SupabaseServiceClient
{
public:
    SupabaseServiceClient(const QUrl &projectUrl, const QString &apiKey);

    // The project address in `text` when it is usable: an http or https URL
    // with a host. Empty for anything else, including the empty text.
    static std::optional<QUrl> parseProjectUrl(const QString &text);

    const QUrl &projectUrl() const noexcept { return m_http.projectUrl(); }
    const QString &apiKey() const noexcept { return m_http.apiKey(); }

    const SupabaseAuthClient &auth() const noexcept { return m_auth; }
    PostgrestQueryBuilder from(const QString &table) const;
    StorageFileApi storage(const QString &bucketId) const;

private:
    SupabaseHttp m_http;
    SupabaseAuthClient m_auth;
};
