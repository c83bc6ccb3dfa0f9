#pragma once

#include <QJsonObject>
#include <QJsonValue>

// The backend's answer to a username check: {"available": bool}.
class AvailabilityResponse
{
public:
    explicit AvailabilityResponse(bool available);

    static AvailabilityResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool available() const noexcept { return m_available; }

    bool operator==(const AvailabilityResponse &other) const = default;

private:
    bool m_available;
};
