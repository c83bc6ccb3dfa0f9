/*
 * Chooses the keyring when the program is built: with QtKeychain a SystemKeyring for the given
 * service, without it an UnavailableKeyring whose reason names the missing library.
 */
#include "Platform/Keyring/KeyringFactory.h"

#include "Platform/Keyring/UnavailableKeyring.h"

#ifdef KESTRIN_HAS_QTKEYCHAIN
#include "Platform/Keyring/SystemKeyring.h"
#endif

std::unique_ptr<Keyring> KeyringFactory::create(const QString &service)
{
#ifdef KESTRIN_HAS_QTKEYCHAIN
    return std::make_unique<SystemKeyring>(service);
#else
    Q_UNUSED(service);
    return std::make_unique<UnavailableKeyring>(QStringLiteral("this build has no keyring support (QtKeychain)"));
#endif
}
