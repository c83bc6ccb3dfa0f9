#include "Platform/Supabase/SupabaseClientError.h"

SupabaseClientError::SupabaseClientError(Kind kind, QString description, int httpStatus)
    : KestrinError(std::move(description))
    , m_kind(kind)
    , m_httpStatus(httpStatus)
{
}

SupabaseClientError SupabaseClientError::sessionMissing()
{
    return SupabaseClientError(Kind::SessionMissing, QStringLiteral("Auth session missing."));
}
