/*
 * Maps a reply's status or an upload's thrown error to one RecordingUploadOutcome. Both ofReply
 * and ofError end in ofStatus wherever there is a status. An HTTP error thrown as BackendError is
 * therefore judged the same as a reply handed back as it is.
 */
#include "API/Backend/RecordingUploadOutcome.h"

#include "API/Backend/BackendError.h"
#include "Platform/Network/TransportError.h"

RecordingUploadOutcome RecordingUploadOutcome::ofReply(const HttpResponse &response)
{
    return response.isHttp() ? ofStatus(response.statusCode) : RecordingUploadOutcome(Kind::retryLater);
}

RecordingUploadOutcome RecordingUploadOutcome::ofStatus(int status)
{
    if (status == 200)
        return RecordingUploadOutcome(Kind::uploaded);
    // The store says it holds the recording; sending it again only makes a copy.
    if (status == 201)
        return RecordingUploadOutcome(Kind::alreadyStored);
    if (status == 401)
        return RecordingUploadOutcome(Kind::waitsForRenewedSession);
    // Example: 503 is retried later, while 400 or 404 is final.
    if (status == 408 || status == 429 || (status >= 500 && status <= 599))
        return RecordingUploadOutcome(Kind::retryLater);
    return RecordingUploadOutcome(Kind::final);
}

std::optional<RecordingUploadOutcome> RecordingUploadOutcome::ofError(const KestrinError &error)
{
    // A transport failure got no reply at all, so it is retried.
    if (dynamic_cast<const TransportError *>(&error))
        return RecordingUploadOutcome(Kind::retryLater);
    const auto *backendError = dynamic_cast<const BackendError *>(&error);
    if (!backendError)
        return std::nullopt;
    switch (backendError->kind()) {
    case BackendError::Kind::NotSignedIn:
        return RecordingUploadOutcome(Kind::waitsForSignIn);
    case BackendError::Kind::NetworkError:
        return RecordingUploadOutcome(Kind::retryLater);
    case BackendError::Kind::HttpError:
        return ofStatus(backendError->statusCode());
    // Other BackendError kinds, like errors of other types, give nothing and are left to the
    // caller.
    default:
        return std::nullopt;
    }
}
