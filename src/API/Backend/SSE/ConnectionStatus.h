#pragma once

#include <QtGlobal>

// The state of the live event stream as the status dot shows it. Nothing has
// been attempted yet while it is `disconnected`.
enum class ConnectionStatus { disconnected, connecting, connected, reconnecting };

size_t qHash(ConnectionStatus status, size_t seed = 0) noexcept;
