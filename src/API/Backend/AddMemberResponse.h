#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// The backend's reply to adding a project member. Nobody reads the message;
// a reply counts as success only when it decodes, so one without "message"
// is a failure.
class AddMemberResponse
{
public:
    explicit AddMemberResponse(QString message);

    static AddMemberResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};
