#pragma once

#include "API/Database/StoredSessionVault.h"
#include "API/Database/SupabaseService.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Account services for tests: each keeps its session in a file of its own
// temporary folder, never in a keyring, and is handed out once its restore
// at start is over.
class AccountServiceHarness
{
public:
    AccountServiceHarness() = default;
    AccountServiceHarness(const AccountServiceHarness &) = delete;
    AccountServiceHarness &operator=(const AccountServiceHarness &) = delete;

    StoredSessionVault::Options vaultOptions() const
    {
        StoredSessionVault::Options options;
        options.folder = m_folder.path();
        options.useKeyring = false;
        return options;
    }

    // A vault on the same folder as the services, to see or set what they keep.
    std::unique_ptr<StoredSessionVault> vault() const { return std::make_unique<StoredSessionVault>(vaultOptions()); }

    // A new service, after its restore; null when the restore did not end.
    SupabaseService *start()
    {
        m_service = std::make_unique<SupabaseService>(vault());
        QSignalSpy restored(m_service.get(), &SupabaseService::restoreFinished);
        if (!restored.wait(5000))
            return nullptr;
        return m_service.get();
    }

    SupabaseService *service() const { return m_service.get(); }
    void stop() { m_service.reset(); }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<SupabaseService> m_service;
};
