#pragma once

#include "KestrinShared/API/AccessTokenProvider.h"

// The account's token and id as a test sets them: signed in while `token`
// holds one; `userId` names the session's account (kept while a token
// cannot be had, as when a refresh fails).
class SettableTokenProvider : public AccessTokenProvider
{
public:
    // Copies: QCoro's co_return of a non-const lvalue moves it, which would empty `token`.
    QCoro::Task<std::optional<QString>> getAccessTokenAsync() override { co_return std::optional<QString>(token); }
    QCoro::Task<std::optional<QString>> refreshSessionAsync() override { co_return std::optional<QString>(token); }
    std::optional<QString> getAccessTokenForSSE() override { return token; }
    bool isAuthenticated() const override { return token.has_value(); }
    std::optional<QString> signedInUserId() override { return userId; }

    std::optional<QString> token;
    std::optional<QString> userId;
};
