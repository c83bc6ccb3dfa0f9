#pragma once

#include "API/Backend/BackendMemory.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>

// The backend's reply to the memory list: {"success": bool, "memories": [...]}.
// One memory that does not decode fails the whole reply.
class BackendMemoryResponse
{
public:
    BackendMemoryResponse(bool success, QList<BackendMemory> memories);

    static BackendMemoryResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool success() const noexcept { return m_success; }
    const QList<BackendMemory> &memories() const noexcept { return m_memories; }

    bool operator==(const BackendMemoryResponse &other) const = default;

private:
    bool m_success;
    QList<BackendMemory> m_memories;
};
