/*
 * Builds the Supabase client's error values and decides which refusals mean the grant is dead.
 */
#include "Platform/Supabase/SupabaseClientError.h"

SupabaseClientError::SupabaseClientError(Kind kind, QString description, int httpStatus, QString serverCode)
    : KestrinError(std::move(description))
    , m_kind(kind)
    , m_httpStatus(httpStatus)
    , m_serverCode(std::move(serverCode))
{
}

bool SupabaseClientError::isInvalidGrant() const noexcept
{
    // For example, a refresh refused with 400 counts even without a code, while a 500 counts only
    // when its code is "invalid_grant".
    return m_kind == Kind::Refused
           && (m_httpStatus == 400 || m_httpStatus == 401 || m_serverCode == u"invalid_grant");
}

SupabaseClientError SupabaseClientError::sessionMissing()
{
    return SupabaseClientError(Kind::SessionMissing, QStringLiteral("Auth session missing."));
}
