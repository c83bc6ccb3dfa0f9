#pragma once

#include "Foundation/Errors/KestrinError.h"

// The error of the backend request core.
class BackendError : public KestrinError
{
public:
    enum class Kind { NetworkError, HttpError, EncodingFailed, DecodingFailed, InvalidURL, InvalidResponse, NoData, NotSignedIn };

    // A transfer that got no complete reply; `code` is the transport code
    // (timed out -1001, connection lost -1005, ...) or 0 when there is none.
    static BackendError networkError(const QString &underlyingDescription, int code);
    static BackendError httpError(int statusCode);
    static BackendError encodingFailed(const QString &underlyingDescription);
    static BackendError decodingFailed(const QString &underlyingDescription);
    static BackendError invalidURL();
    static BackendError invalidResponse();
    static BackendError noData();
    // A call that needs the signed-in account's token found none.
    static BackendError notSignedIn();
    // A call bound to one account (RequestPolicy::forAccount) found another
    // signed in; of kind NotSignedIn, since it waits for its own account.
    static BackendError signedInAsAnotherAccount();

    Kind kind() const noexcept { return m_kind; }
    // The status of an HttpError, else 0.
    int statusCode() const noexcept { return m_statusCode; }
    // The transport code of a NetworkError, else 0.
    int underlyingCode() const noexcept { return m_underlyingCode; }

private:
    BackendError(Kind kind, QString description, int statusCode = 0, int underlyingCode = 0);

    Kind m_kind;
    int m_statusCode;
    int m_underlyingCode;
};
