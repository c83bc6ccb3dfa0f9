#pragma once

#include "Foundation/Errors/KestrinError.h"

// An error that names the class or route that threw it ("SupabaseService",
// "TaskRoutes", ...) together with a numeric code.
class DomainError : public KestrinError
{
public:
    DomainError(QString domain, int code, QString description);

    const QString &domain() const noexcept { return m_domain; }
    int code() const noexcept { return m_code; }

private:
    QString m_domain;
    int m_code;
};
