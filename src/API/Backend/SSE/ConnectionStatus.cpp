/*
 * Hashes a status by its underlying integer, so it can key a QHash or QSet.
 */
#include "API/Backend/SSE/ConnectionStatus.h"

#include <QHashFunctions>

#include <type_traits>

size_t qHash(ConnectionStatus status, size_t seed) noexcept
{
    return ::qHash(static_cast<std::underlying_type_t<ConnectionStatus>>(status), seed);
}
