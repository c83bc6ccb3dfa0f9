#pragma once

#include "KestrinShared/API/AccessTokenProvider.h"

// The account's token as a test sets it: signed in while `token` holds one.
class SettableTokenProvider : public AccessTokenProvider
{
public:
    QCoro::Task<std::optional<QString>> getAccessTokenAsync() override { co_return token; }
    QCoro::Task<std::optional<QString>> refreshSessionAsync() override { co_return token; }
    std::optional<QString> getAccessTokenForSSE() override { return token; }
    bool isAuthenticated() const override { return token.has_value(); }

    std::optional<QString> token;
};
