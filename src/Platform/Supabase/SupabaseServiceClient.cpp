/*
 * Ties one project's HTTP settings, auth client and session store together, and hands out table
 * and bucket clients carrying copies of them.
 */
#include "Platform/Supabase/SupabaseServiceClient.h"

#include "Platform/Supabase/AuthSessionStore.h"

SupabaseServiceClient::SupabaseServiceClient(const QUrl &projectUrl, const QString &apiKey)
    : m_http(projectUrl, apiKey)
    , m_auth(m_http, AuthSessionStore::forProject(projectUrl))
{
}

std::optional<QUrl> SupabaseServiceClient::parseProjectUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return std::nullopt;
    return url;
}

PostgrestQueryBuilder SupabaseServiceClient::from(const QString &table) const
{
    return PostgrestQueryBuilder(m_http, m_auth, table);
}

StorageFileApi SupabaseServiceClient::storage(const QString &bucketId) const
{
    return StorageFileApi(m_http, m_auth, bucketId);
}
