#pragma once

#include <QString>

// One memory as the settings screens list it: the backend's id, the handle
// for changing or deleting it, and its text. Identified by `id`.
class MemoryItem
{
public:
    MemoryItem(QString id, QString content);

    const QString &id() const noexcept { return m_id; }
    const QString &content() const noexcept { return m_content; }

    bool operator==(const MemoryItem &other) const = default;

private:
    QString m_id;
    QString m_content;
};
