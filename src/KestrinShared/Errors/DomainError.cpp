/*
 * Stores the thrower's domain name and code beside the base error's description.
 */
#include "KestrinShared/Errors/DomainError.h"

DomainError::DomainError(QString domain, int code, QString description)
    : KestrinError(std::move(description))
    , m_domain(std::move(domain))
    , m_code(code)
{
}
