#pragma once

#include "Platform/Keyring/Keyring.h"

#include <memory>

// Picks the keyring the program uses, so that no service above needs to
// know whether a keyring is really there.
class KeyringFactory
{
public:
    KeyringFactory() = delete;

    // SystemKeyring with entries under `service` where the program was built
    // with QtKeychain; otherwise UnavailableKeyring, saying why. Whether a
    // keyring service runs shows in the first answer.
    static std::unique_ptr<Keyring> create(const QString &service);
};
