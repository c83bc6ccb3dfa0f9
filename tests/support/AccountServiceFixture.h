#pragma once

#include "BackendTestServer.h"
#include "SignedInAccount.h"

// What tests of the account service's routes and of the services over them
// share: a fake backend that is also the Supabase project, and a signed-in
// account service of their own.
class AccountServiceFixture
{
public:
    // Starts the fake backend, signs in and makes the service; false when no
    // port could be bound or the service did not come up signed in.
    bool start() { return m_server.start() && m_account.start(); }

    SupabaseService &service() { return m_account.service(); }
    BackendTestServer &server() { return m_server; }
    FakeBackend &backend() { return m_server.backend(); }
    QString vaultFolder() const { return m_account.vaultFolder(); }

private:
    BackendTestServer m_server;
    SignedInAccount m_account;
};
