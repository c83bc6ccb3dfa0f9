#pragma once

#include "Platform/Supabase/AuthSession.h"
#include "Platform/Supabase/SupabaseHttp.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

class AuthSessionStore;
struct PkceChallenge;

// The authentication part of the Supabase client: the session of the
// project's session store, its refresh, the PKCE sign-in with an outside
// identity provider and the sign-out, through the project's auth server.
//
// The object holds no state of its own beyond the project's address, key and
// store, so copies and clients made elsewhere for the same project agree on
// who is signed in. Its operations may run on any thread that runs an event
// loop; a task keeps what it needs and does not depend on this object staying
// alive.
class SupabaseAuthClient
{
public:
    // Which sessions a sign-out ends: every session of the user, only this
    // one, or all but this one.
    enum class SignOutScope { Global, Local, Others };

    SupabaseAuthClient(SupabaseHttp http, AuthSessionStore &store);

    // The current session, refreshed first when its token runs out within a
    // minute. Throws SupabaseClientError: SessionMissing ("Auth session
    // missing.") when no one is signed in, else what the refresh throws.
    QCoro::Task<AuthSession> session() const;

    // Trades the refresh token (the given one, else the current session's) for
    // a new session, which is stored and returned. Only one refresh per project
    // runs at a time: a caller that comes while one runs shares its outcome.
    // A refusal throws SupabaseClientError with the server's message, no reply
    // TransportError; either way the stored session stays as it was.
    QCoro::Task<AuthSession> refreshSession(std::optional<QString> refreshToken = {}) const;

    // The address of the auth server's page that starts a sign-in with the
    // identity `provider` ("google"), sending the browser back to `redirectTo`
    // with a code that only `pkce`'s verifier can redeem.
    QUrl authorizeUrl(const QString &provider, const QUrl &redirectTo, const PkceChallenge &pkce) const;

    // Redeems the code of a PKCE sign-in with its verifier for a session,
    // which is stored and returned. Throws as refreshSession() does; the
    // stored session then stays as it was.
    QCoro::Task<AuthSession> exchangeCodeForSession(QString authCode, QString codeVerifier) const;

    // Ends the current session on the server for `scope`, then clears the
    // store. A session the server no longer knows (refresh refused, or the
    // sign-out answered with 401, 403 or 404) is already over and just
    // cleared. Any other refusal, or no reply, throws and keeps the session.
    QCoro::Task<> signOut(SignOutScope scope = SignOutScope::Global) const;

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
    static QCoro::Task<AuthSession> requestRefresh(SupabaseAuthClient self, QString refreshToken);
    static QCoro::Task<AuthSession> exchanged(SupabaseAuthClient self, QString authCode, QString codeVerifier);
    static QCoro::Task<> signedOut(SupabaseAuthClient self, SignOutScope scope);
    static QCoro::Task<QString> bearerFor(SupabaseAuthClient self);
    // Sends a token request and stores the session it answers with.
    static QCoro::Task<AuthSession> grant(SupabaseAuthClient self, QString grantType, QJsonObject body);

    SupabaseHttp m_http;
    AuthSessionStore *m_store;
};
