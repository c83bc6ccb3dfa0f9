#pragma once

#include "Foundation/Errors/KestrinError.h"

#include <QString>

#include <exception>
#include <optional>

class DecodingError;
class TransportError;

// The error of the backend request core.
class BackendError : public KestrinError
{
public:
    enum class Kind { NetworkError, HttpError, EncodingFailed, DecodingFailed, InvalidURL, InvalidResponse, NoData, NotSignedIn };

    // A transfer that got no complete reply; `code` is the transport code
    // (timed out -1001, connection lost -1005, ...) or 0 when there is none.
    static BackendError networkError(const QString &underlyingDescription, int code);
    // The same for a transport's own error, kept as the cause.
    static BackendError networkError(const TransportError &transport);
    static BackendError httpError(int statusCode);
    // A reply refused with `statusCode`; `replyText` is its body when that
    // reads as UTF-8 text (the account routes log it).
    static BackendError refused(int statusCode, std::optional<QString> replyText);
    static BackendError encodingFailed(const QString &underlyingDescription);
    static BackendError decodingFailed(const QString &underlyingDescription);
    // A reply with `statusCode` whose body did not decode; the decoder's error is the cause.
    static BackendError undecodable(const DecodingError &decoding, int statusCode, std::optional<QString> replyText);
    static BackendError invalidURL();
    static BackendError invalidResponse();
    static BackendError noData();
    // A call that needs the signed-in account's token found none.
    static BackendError notSignedIn();
    // A call bound to one account (RequestPolicy::forAccount) found another
    // signed in; of kind NotSignedIn, since it waits for its own account.
    static BackendError signedInAsAnotherAccount();

    Kind kind() const noexcept { return m_kind; }
    // The status of an HttpError, or of a reply that did not decode; else 0.
    int statusCode() const noexcept { return m_statusCode; }
    // The transport code of a NetworkError, else 0.
    int underlyingCode() const noexcept { return m_underlyingCode; }
    // What the transport or the decoder said, without this error's own
    // prefix; for the other kinds the description.
    const QString &detail() const noexcept { return m_detail.isEmpty() ? description() : m_detail; }
    // The body of a refused or undecodable reply, when it reads as UTF-8 text.
    const std::optional<QString> &replyText() const noexcept { return m_replyText; }
    // The transport's or decoder's own error, for a caller that hands it on
    // unchanged; null when there is none.
    std::exception_ptr cause() const noexcept { return m_cause; }

private:
    BackendError(Kind kind, QString description, int statusCode = 0, int underlyingCode = 0);

    Kind m_kind;
    int m_statusCode;
    int m_underlyingCode;
    QString m_detail;
    std::optional<QString> m_replyText;
    std::exception_ptr m_cause;
};
