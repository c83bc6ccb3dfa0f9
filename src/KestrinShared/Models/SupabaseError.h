#pragma once

#include "Foundation/Errors/KestrinError.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// An error reply of the Supabase service: {"message": ..., "code": ...}.
// It can be thrown as it is; its readable description is the message.
class SupabaseError : public KestrinError
{
public:
    explicit SupabaseError(QString message, std::optional<QString> code = std::nullopt);

    const QString &message() const noexcept { return description(); }
    const std::optional<QString> &code() const noexcept { return m_code; }

    static SupabaseError fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

private:
    std::optional<QString> m_code;
};
