#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// One memory as the backend lists it: {"memory_id", "content"}, both required.
class BackendMemory
{
public:
    BackendMemory(QString memoryId, QString content);

    static BackendMemory fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    const QString &memoryId() const noexcept { return m_memoryId; }
    const QString &content() const noexcept { return m_content; }

    bool operator==(const BackendMemory &other) const = default;

private:
    QString m_memoryId;
    QString m_content;
};
