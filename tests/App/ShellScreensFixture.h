#pragma once

// What the shell's tests share: a fake backend that is also the sign-in
// server, a signed-in account service keeping its session in a folder of its
// own, user defaults in a temporary folder, and a store of their own.

#include "BackendTestServer.h"

#include "API/Database/StoredSessionVault.h"
#include "API/Database/SupabaseService.h"
#include "AppState/AppState.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

class ShellFixture
{
public:
    static inline const QString userId = QStringLiteral("3f1c9a52-7a45-4c1e-9d6b-5f0e2a1b7c11");

    // Starts the backend with an empty app list, an empty project list and
    // an open event stream, then signs in. False when something failed.
    bool start()
    {
        if (!m_configDir.isValid() || !m_vaultDir.isValid() || !m_server.start())
            return false;
        // The user defaults go to this test's own folder: Qt's test mode (which
        // the fake backend turns on) puts them in one folder shared by every test
        // process, where tests running side by side would clear each other's.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_configDir.path());
        QCoreApplication::setOrganizationName(QStringLiteral("KestrinTests"));
        QCoreApplication::setApplicationName(QStringLiteral("Shell"));
        backend().on("GET", QStringLiteral("/apps"), FakeBackend::Reply::json(200, R"({"apps":[]})"));
        backend().on("GET", QStringLiteral("/projects"), FakeBackend::Reply::json(200, "[]"));
        backend().on("GET", QStringLiteral("/sse/stream"), FakeBackend::Reply::eventStream());

        StoredSessionVault::Options options;
        options.folder = m_vaultDir.path();
        options.useKeyring = false;
        m_account = std::make_unique<SupabaseService>(std::make_unique<StoredSessionVault>(options));
        QSignalSpy restored(m_account.get(), &SupabaseService::restoreFinished);
        if (!restored.wait(10'000) || !m_account->isAuthenticated())
            return false;

        AppState::Services services;
        services.account = m_account.get();
        m_appState = std::make_unique<AppState>(services);
        return true;
    }

    // The store and the stream go before the service they lean on.
    void stop()
    {
        m_appState.reset();
        m_account.reset();
        QSettings().clear();
    }

    static QByteArray profileReply(const QString &username, const QString &name = QStringLiteral("Ada"))
    {
        return QStringLiteral(R"({"success":true,"profile":{"user_id":"%1","name":"%2","username":"%3",)"
                              R"("allow_screen_recording":true,"allow_audio_recording":false}})")
            .arg(userId, name, username)
            .toUtf8();
    }

    static QByteArray projectJson(const QString &id, const QString &name)
    {
        return QStringLiteral(R"({"project_id":"%1","name":"%2","is_shareable":true,"owner_id":"%3"})")
            .arg(id, name, userId)
            .toUtf8();
    }

    SupabaseService &account() { return *m_account; }
    AppState &appState() { return *m_appState; }
    FakeBackend &backend() { return m_server.backend(); }
    // Where the account service keeps the signed-in session.
    QString vaultFolder() const { return m_vaultDir.path(); }

private:
    QTemporaryDir m_configDir;
    QTemporaryDir m_vaultDir;
    BackendTestServer m_server;
    std::unique_ptr<SupabaseService> m_account;
    std::unique_ptr<AppState> m_appState;
};
