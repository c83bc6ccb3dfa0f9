#pragma once

#include "Foundation/Errors/KestrinError.h"

#include <QByteArray>

#include <optional>

// The error of the shared backend client.
class NetworkError : public KestrinError
{
public:
    enum class Kind { HttpError, DecodingError, InvalidURL, InvalidResponse, NoData };

    static NetworkError httpError(int statusCode, std::optional<QByteArray> data = std::nullopt);
    static NetworkError decodingError(const KestrinError &underlying);
    static NetworkError invalidURL();
    static NetworkError invalidResponse();
    static NetworkError noData();

    Kind kind() const noexcept { return m_kind; }
    // The HTTP status of an HttpError, else 0.
    int statusCode() const noexcept { return m_statusCode; }
    // The reply body of an HttpError, when it was kept. Never part of the description.
    const std::optional<QByteArray> &data() const noexcept { return m_data; }

private:
    NetworkError(Kind kind, QString description, int statusCode = 0, std::optional<QByteArray> data = {});

    Kind m_kind;
    int m_statusCode;
    std::optional<QByteArray> m_data;
};
