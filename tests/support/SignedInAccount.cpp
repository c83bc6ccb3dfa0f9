/*
 * Builds the account service on a keyring-free vault in a temporary folder and waits for its
 * restore; start keeps the result and checks that it is authenticated.
 */
#include "SignedInAccount.h"

#include "API/Database/StoredSessionVault.h"
#include "API/Database/SupabaseService.h"

#include <QSignalSpy>

SignedInAccount::SignedInAccount() = default;
SignedInAccount::~SignedInAccount() = default;

bool SignedInAccount::start()
{
    if (!m_vaultDir.isValid())
        return false;
    m_service = restore(m_vaultDir.path());
    return m_service && m_service->isAuthenticated();
}

std::unique_ptr<SupabaseService> SignedInAccount::restore(const QString &vaultFolder)
{
    StoredSessionVault::Options options;
    options.folder = vaultFolder;
    options.useKeyring = false;
    auto service = std::make_unique<SupabaseService>(std::make_unique<StoredSessionVault>(options));
    // Waits up to ten seconds for restoreFinished; on timeout the service is dropped and null is
    // returned.
    QSignalSpy restored(service.get(), &SupabaseService::restoreFinished);
    if (!restored.wait(10'000))
        return nullptr;
    return service;
}
