#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// What the backend client needs of the signed-in account: the bearer token
// for a request and the session's state for the event stream. The account
// service above implements it, so the request layer never depends on it.
class AccessTokenProvider
{
public:
    virtual ~AccessTokenProvider() = default;

    // The token of the signed-in session, refreshed first when it is about
    // to run out; nothing without a session. Never throws.
    virtual QCoro::Task<std::optional<QString>> getAccessTokenAsync() = 0;
    // Forces a refresh of the session; the new token, or nothing. Never throws.
    virtual QCoro::Task<std::optional<QString>> refreshSessionAsync() = 0;
    // The cached token, without ever waiting.
    virtual std::optional<QString> getAccessTokenForSSE() = 0;
    virtual bool isAuthenticated() const = 0;
    // The id of the account the tokens belong to; nothing while signed out.
    // Read right after a token was taken, with no wait between, it names
    // that token's account. Never waits.
    virtual std::optional<QString> signedInUserId() = 0;

    // The provider that requests use: resolved on first use through the
    // resolver the program installed at start, so the account service is
    // made only when someone asks for a token. Null when none was installed.
    static AccessTokenProvider *shared();
    using Resolver = std::function<AccessTokenProvider &()>;
    static void installShared(Resolver resolver);
    // The shared provider's signedInUserId(); nothing when none is installed.
    static std::optional<QString> sharedSignedInUserId();
};
