#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

class SupabaseService;

// The account service of a signed-in test user, as the program has it after
// start: restored from the session the fake backend signed in, keeping its
// session in a temporary folder of its own, never in a keyring.
class SignedInAccount
{
public:
    SignedInAccount();
    ~SignedInAccount();
    SignedInAccount(const SignedInAccount &) = delete;
    SignedInAccount &operator=(const SignedInAccount &) = delete;

    // Call once the fake backend has signed in (BackendTestServer::start);
    // false when the restore did not end or left the service signed out.
    bool start();

    SupabaseService &service() { return *m_service; }
    QString vaultFolder() const { return m_vaultDir.path(); }

    // A service made now on the session kept in `vaultFolder`, with its
    // restore over: signed in when the fake backend holds a session at this
    // moment, else signed out. Null when the restore did not end.
    static std::unique_ptr<SupabaseService> restore(const QString &vaultFolder);

private:
    QTemporaryDir m_vaultDir;
    std::unique_ptr<SupabaseService> m_service;
};
