/*
 * Hands the description to KestrinError and keeps the code for code().
 */
#include "Platform/Network/TransportError.h"

TransportError::TransportError(Code code, QString description)
    : KestrinError(std::move(description))
    , m_code(code)
{
}
