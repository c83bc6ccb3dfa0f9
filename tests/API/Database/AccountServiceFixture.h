#pragma once

// What the account-service route tests share: a fake backend that is also
// the Supabase project, a service of their own with its kept session in a
// temporary folder, and a way to wait for a completion.

#include "BackendTestServer.h"
#include "CompletionDelivery.h"

#include "API/Database/StoredSessionVault.h"
#include "API/Database/SupabaseService.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A service made now, with its restore over: signed in when the fake
// project holds a session at this moment, else signed out.
inline std::unique_ptr<SupabaseService> makeRestoredService(const QString &vaultFolder)
{
    StoredSessionVault::Options options;
    options.folder = vaultFolder;
    options.useKeyring = false;
    auto service = std::make_unique<SupabaseService>(std::make_unique<StoredSessionVault>(options));
    QSignalSpy restored(service.get(), &SupabaseService::restoreFinished);
    if (!restored.wait(10'000))
        qFatal("the account service did not finish its restore");
    return service;
}

class AccountServiceFixture
{
public:
    // Starts the fake backend, signs in and makes the service; false when no
    // port could be bound.
    bool start()
    {
        if (!m_server.start() || !m_vaultDir.isValid())
            return false;
        m_service = makeRestoredService(m_vaultDir.path());
        return true;
    }

    SupabaseService &service() { return *m_service; }
    BackendTestServer &server() { return m_server; }
    FakeBackend &backend() { return m_server.backend(); }
    QString vaultFolder() const { return m_vaultDir.path(); }

private:
    BackendTestServer m_server;
    QTemporaryDir m_vaultDir;
    std::unique_ptr<SupabaseService> m_service;
};

// Runs `call` with a completion that records what it is handed, waits until
// it has been called and a little longer (a second call would show), and
// returns the record.
template<typename Result, typename Call>
std::shared_ptr<Delivery<Result>> awaitDelivery(Call &&call)
{
    auto delivery = recordDelivery<Result>(std::forward<Call>(call));
    // A completion that never comes shows as no call in the record.
    [[maybe_unused]] const bool called = QTest::qWaitFor([&] { return delivery->calls > 0; }, 15'000);
    QTest::qWait(30);
    return delivery;
}

// True when the completion ran once, later, on the main thread.
template<typename Result>
bool deliveredOnceOnMainThread(const Delivery<Result> &delivery)
{
    return delivery.calls == 1 && !delivery.calledInsideCaller
        && delivery.thread == QCoreApplication::instance()->thread();
}
