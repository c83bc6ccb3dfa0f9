#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// A document attached to a chat message, identified by its document id.
// The file name is what the user picked; the backend neither sends nor
// receives it, so it is never read from or written to JSON.
class ImageAttachment
{
public:
    ImageAttachment(QString id, QString url, QString type, std::optional<QString> createdAt);

    const QString &id() const noexcept { return m_id; }
    const QString &url() const noexcept { return m_url; }
    const QString &type() const noexcept { return m_type; }
    const std::optional<QString> &createdAt() const noexcept { return m_createdAt; }
    const std::optional<QString> &fileName() const noexcept { return m_fileName; }
    ImageAttachment withFileName(std::optional<QString> fileName) const;

    static ImageAttachment fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const ImageAttachment &other) const = default;

private:
    QString m_id;
    QString m_url;
    QString m_type;
    std::optional<QString> m_createdAt;
    std::optional<QString> m_fileName;
};
