/*
 * Builds the storage step's errors. Each factory fixes the kind and the description text. Only the
 * upload and delete factories also record the HTTP status and the service's reply text.
 */
#include "API/Database/StorageServiceError.h"

using namespace Qt::StringLiterals;

namespace {

// Example: "Upload", 413 and no body give "Upload failed with status 413: unknown error".
QString statusText(const QString &what, int status, const std::optional<QString> &body)
{
    return what + u" failed with status "_s + QString::number(status) + u": "_s + body.value_or(u"unknown error"_s);
}

} // namespace

// Status defaults to 0 and body to empty for the kinds that carry no reply.
StorageServiceError::StorageServiceError(Kind kind, QString description, int status, std::optional<QString> body)
    : KestrinError(std::move(description))
    , m_kind(kind)
    , m_status(status)
    , m_body(std::move(body))
{
}

StorageServiceError StorageServiceError::invalidURL(const QString &url)
{
    return StorageServiceError(Kind::InvalidURL, u"Invalid storage URL: "_s + url);
}

StorageServiceError StorageServiceError::uploadFailed(int status, const std::optional<QString> &body)
{
    return StorageServiceError(Kind::UploadFailed, statusText(u"Upload"_s, status, body), status, body);
}

StorageServiceError StorageServiceError::deleteFailed(int status, const std::optional<QString> &body)
{
    return StorageServiceError(Kind::DeleteFailed, statusText(u"Delete"_s, status, body), status, body);
}

StorageServiceError StorageServiceError::invalidResponse()
{
    return StorageServiceError(Kind::InvalidResponse, u"Invalid response from storage service"_s);
}

StorageServiceError StorageServiceError::missingAccessToken()
{
    return StorageServiceError(Kind::MissingAccessToken, u"Missing access token for profile update"_s);
}
