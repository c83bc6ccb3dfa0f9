#pragma once

#include <QByteArray>

// Checks an Ed25519 signature with the system's libcrypto, which is opened
// on the first check instead of at start: mapping and relocating it costs
// about 1.5 MB of memory that the program, which checks an update
// rarely, would otherwise hold from its first moment.
class Ed25519Verifier
{
public:
    // False also when libcrypto cannot be opened.
    static bool verify(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKey);
};
