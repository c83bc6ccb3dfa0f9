/*
 * Stores the description and a UTF-8 copy of it that what() returns.
 */
#include "Foundation/Errors/KestrinError.h"

KestrinError::KestrinError(QString description)
    : m_description(std::move(description))
    , m_utf8(m_description.toUtf8())
{
}
