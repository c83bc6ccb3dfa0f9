#pragma once

#include "Platform/Network/UrlSession.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <optional>

class AccessTokenProvider;

// How the request core sends one call: how many attempts, how long a
// transfer may take, how big a reply it takes, whether the call needs the
// signed-in account's token, and whether a reply that is no 2xx becomes an
// error or goes back to the route to judge. Each route keeps the policy it
// has always had; the two usual ones are `retrying()` (GET and POST) and
// `oneAttempt()` (the rest). What other code calls NetworkConfiguration, a
// session of each call's own with the call's time-out, is `withTimeout()`.
struct RequestPolicy
{
    // The largest reply body of a call: far above any reply but the long
    // lists, so a broken or hostile server cannot fill the memory.
    static constexpr qint64 kReplyLimitBytes = qint64(32) << 20;
    // The long lists' (the task list, a chat's history): 50,000 tasks make
    // about 14 MB, so this leaves room for tasks many times as wordy.
    static constexpr qint64 kLargeReplyLimitBytes = qint64(256) << 20;
    // The longest a whole transfer may take where data keeps coming: on the
    // process's default session, and for the long lists.
    static constexpr int kLongestTransferMs = 30 * 60'000;
    static constexpr int kLargeReplyTransferMs = 10 * 60'000;

    // What the core makes of a failed call.
    enum class Errors {
        // Every failure throws BackendError (HTTP status, transfer, decoding).
        Backend,
        // Any HTTP reply comes back as it is, whatever its status; a transfer
        // that got no reply throws its TransportError unchanged.
        ReplyAsIs,
    };

    // Attempts in all; a later attempt is made only for what shouldRetry takes.
    int attempts = 1;
    // The request's own time-out (the longest pause without data).
    int timeoutMs = 60'000;
    // The session the call goes over: the core's shared one unless changed;
    // its resource time-out is the call's whole-transfer time-out.
    UrlSession::Configuration session{30'000, 60'000};
    // The largest reply body taken; a bigger one fails as a transfer error
    // (TransportError::DataLengthExceedsMaximum, which is not retried).
    qint64 replyLimitBytes = kReplyLimitBytes;
    // Whether the call carries the signed-in account's token.
    enum class Token {
        // When there is one; else the call goes out without it (and says so in the log).
        IfSignedIn,
        // Without one the call fails before anything is sent (BackendError::notSignedIn).
        Required,
        // Never: the route is not the account's.
        None,
    };
    Token token = Token::IfSignedIn;
    // Where the token comes from; null: the provider the program installed.
    AccessTokenProvider *tokenProvider = nullptr;
    // The one account the call may go out under; nothing: whoever is signed in.
    std::optional<QString> account;
    Errors errors = Errors::Backend;
    // The statuses that count as success when errors map to BackendError; empty: any 2xx.
    QList<int> successStatuses;
    // The warning logged when the call goes out without a token; empty: the core's own line.
    QString noTokenWarning;
    // "Content-Type" of the request; empty: none. Besides it the core sends
    // only the token's "Authorization".
    QByteArray contentType = "application/json";

    // Reads and creations: up to three attempts, after 1 s and then 2 s.
    static RequestPolicy retrying()
    {
        RequestPolicy policy;
        policy.attempts = 3;
        return policy;
    }

    // Sent once.
    static RequestPolicy oneAttempt() { return RequestPolicy(); }

    // Request and whole transfer both limited to `ms`, on a session of the call's own.
    RequestPolicy withTimeout(int ms) const
    {
        RequestPolicy policy = *this;
        policy.timeoutMs = ms;
        policy.session = UrlSession::Configuration{ms, ms};
        return policy;
    }

    // The request's time-out `ms` on the process's default session (a long
    // transfer may go on as long as data keeps coming, up to kLongestTransferMs).
    RequestPolicy onDefaultSession(int ms = 60'000) const
    {
        RequestPolicy policy = *this;
        policy.timeoutMs = ms;
        policy.session = UrlSession::Configuration{};
        policy.session.resourceTimeoutMs = kLongestTransferMs;
        return policy;
    }

    // For the long lists: a reply up to kLargeReplyLimitBytes, and a whole
    // transfer of up to kLargeReplyTransferMs (a stall still ends it early).
    RequestPolicy withLargeReply() const
    {
        RequestPolicy policy = *this;
        policy.replyLimitBytes = kLargeReplyLimitBytes;
        policy.session.resourceTimeoutMs = std::max(policy.session.resourceTimeoutMs, kLargeReplyTransferMs);
        return policy;
    }

    // The call needs a token, taken from `provider` (null: the installed one).
    RequestPolicy signedIn(AccessTokenProvider *provider = nullptr) const
    {
        RequestPolicy policy = *this;
        policy.token = Token::Required;
        policy.tokenProvider = provider;
        return policy;
    }

    // The call belongs to the account `userId` (what was recorded for it, say):
    // it needs a token, and fails before anything is sent
    // (BackendError::signedInAsAnotherAccount) when the token's account is
    // another.
    RequestPolicy forAccount(const QString &userId) const
    {
        RequestPolicy policy = *this;
        policy.token = Token::Required;
        policy.account = userId;
        return policy;
    }

    RequestPolicy withoutToken() const
    {
        RequestPolicy policy = *this;
        policy.token = Token::None;
        return policy;
    }

    // The request carries no "Content-Type": for a route whose only header
    // is the token's "Authorization".
    RequestPolicy withoutContentType() const
    {
        RequestPolicy policy = *this;
        policy.contentType.clear();
        return policy;
    }

    RequestPolicy replyAsIs() const
    {
        RequestPolicy policy = *this;
        policy.errors = Errors::ReplyAsIs;
        return policy;
    }
};
