#pragma once

#include "FakeBackend.h"
#include "ScopedEnv.h"

#include <QString>

// A FakeBackend that both the backend routes and the sign-in point at, for
// tests of code that talks to the backend as a signed-in user. The
// environment it sets lasts as long as the object.
class BackendTestServer
{
public:
    BackendTestServer() = default;
    BackendTestServer(const BackendTestServer &) = delete;
    BackendTestServer &operator=(const BackendTestServer &) = delete;

    // Starts the server, points BACKEND_BASE_URL and SUPABASE_URL at it,
    // hands the requests the account service's token and signs in; false
    // when no port could be bound.
    bool start();

    FakeBackend &backend() { return m_backend; }
    QString baseUrl() const { return m_backend.baseUrl(); }
    // The access token of the current sign-in; empty while signed out.
    QString token() const { return m_token; }

    // Signs in again as `userId`, with a fresh token.
    void signIn(const QString &userId = QStringLiteral("user-1"));
    void signOut();

private:
    FakeBackend m_backend;
    ScopedEnv m_env;
    QString m_token;
};
