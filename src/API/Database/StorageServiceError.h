#pragma once

#include "Foundation/Errors/KestrinError.h"

#include <QString>

#include <optional>

// The error of the profile picture's storage step.
class StorageServiceError : public KestrinError
{
public:
    enum class Kind { InvalidURL, UploadFailed, DeleteFailed, InvalidResponse, MissingAccessToken };

    static StorageServiceError invalidURL(const QString &url);
    static StorageServiceError uploadFailed(int status, const std::optional<QString> &body);
    static StorageServiceError deleteFailed(int status, const std::optional<QString> &body);
    static StorageServiceError invalidResponse();
    static StorageServiceError missingAccessToken();

    Kind kind() const noexcept { return m_kind; }
    // The HTTP status of a failed upload or delete, else 0.
    int status() const noexcept { return m_status; }
    // The storage service's reply text of a failed upload or delete, when it had one.
    const std::optional<QString> &body() const noexcept { return m_body; }

private:
    StorageServiceError(Kind kind, QString description, int status = 0, std::optional<QString> body = {});

    Kind m_kind;
    int m_status;
    std::optional<QString> m_body;
};
