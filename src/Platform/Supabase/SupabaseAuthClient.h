#pragma once

#include "Platform/Supabase/AuthSession.h"
#include "Platform/Supabase/SupabaseHttp.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class AuthSessionStore;

// The authentication part of the Supabase client: the session of the
// project's session store, and its refresh through the auth server.
//
// The object holds no state of its own beyond the project's address, key and
// store, so copies and clients made elsewhere for the same project agree on
// who is signed in. Its operations may run on any thread that runs an event
// loop; a task keeps what it needs and does not depend on this object staying
// alive. Sign-in (the OAuth address with its PKCE verifier, the exchange of
// the callback's code), sign-out and a session kept across runs join here as
// further operations on the same store.
class SupabaseAuthClient
{
public:
    SupabaseAuthClient(SupabaseHttp http, AuthSessionStore &store);

    // The current session, refreshed first when its token runs out within a
    // minute. Throws SupabaseClientError: SessionMissing ("Auth session
    // missing.") when no one is signed in, else what the refresh throws.
    QCoro::Task<AuthSession> session() const;

    // Trades the refresh token (the given one, else the current session's) for
    // a new session, which is stored and returned. A refusal throws
    // SupabaseClientError with the server's message, no reply TransportError;
    // either way the stored session stays as it was.
    QCoro::Task<AuthSession> refreshSession(std::optional<QString> refreshToken = {}) const;

    // The stored session as it stands, without refreshing; absent when signed out.
    std::optional<AuthSession> currentSession() const;
    void setSession(const AuthSession &session) const;
    void clearSession() const;

    AuthSessionStore &sessionStore() const noexcept { return *m_store; }

    // The bearer for data and storage requests: the signed-in session's
    // access token, else the project key, as Supabase expects of anonymous callers.
    QCoro::Task<QString> bearerToken() const;

private:
    static QCoro::Task<AuthSession> validSession(SupabaseAuthClient self);
    static QCoro::Task<AuthSession> refreshed(SupabaseAuthClient self, std::optional<QString> refreshToken);
    static QCoro::Task<QString> bearerFor(SupabaseAuthClient self);

    SupabaseHttp m_http;
    AuthSessionStore *m_store;
};
