#pragma once

#include "FakeBackend.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <optional>

// The auth server of a Supabase project, played on a FakeBackend: the token
// endpoint with its two grants (refresh token, PKCE code exchange) and the
// sign-out, each answering from its own script. Unscripted, a grant is
// refused with 400 and a sign-out succeeds with 204.
class FakeAuthServer
{
public:
    explicit FakeAuthServer(FakeBackend &backend);
    FakeAuthServer(const FakeAuthServer &) = delete;
    FakeAuthServer &operator=(const FakeAuthServer &) = delete;

    void onRefresh(const FakeBackend::Reply &reply);
    void onCodeExchange(const FakeBackend::Reply &reply);
    void onLogout(const FakeBackend::Reply &reply);

    // The requests each script received, in order.
    QList<FakeBackend::Request> refreshes() const;
    QList<FakeBackend::Request> codeExchanges() const;
    QList<FakeBackend::Request> logouts() const;

    // What the server answers to a granted sign-in or refresh.
    static QByteArray sessionReply(const QString &accessToken, const QString &refreshToken, const QString &userId,
                                   const std::optional<QString> &email = std::nullopt);

private:
    QList<FakeBackend::Request> tokenRequests(const QString &grantType) const;

    FakeBackend &m_backend;
    mutable QMutex m_mutex;
    FakeBackend::Reply m_refresh;
    FakeBackend::Reply m_codeExchange;
    FakeBackend::Reply m_logout;
};
