#pragma once

// What the onboarding tests share: one fake backend per test process that
// is also the sign-in server (the backend's request core keeps the first
// base URL it reads), a signed-in account service whose session carries an
// e-mail address, a temporary HOME and user defaults in a folder of their own.

#include "BackendTestServer.h"
#include "ScopedEnv.h"
#include "TestSessions.h"

#include "API/Database/StoredSessionVault.h"
#include "API/Database/SupabaseService.h"
#include "Platform/Supabase/AuthSessionStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

class OnboardingFixture
{
public:
    static inline const QString email = QStringLiteral("ana@example.com");

    // Starts everything and signs in; false when something failed.
    bool start()
    {
        if (!m_home.isValid() || !m_configDir.isValid() || !m_vaultDir.isValid())
            return false;
        m_env.set("HOME", QFile::encodeName(m_home.path()));
        m_env.unset("XDG_CONFIG_HOME");
        m_env.unset("XDG_DOWNLOAD_DIR");
        m_env.unset("SHOW_ONBOARDING_AGENTS");
        // No file manager answers, so a reveal takes its fallback.
        m_env.unset("DBUS_SESSION_BUS_ADDRESS");
        QDir().mkpath(downloads());
        if (!m_server.start())
            return false;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_configDir.path());
        QCoreApplication::setOrganizationName(QStringLiteral("KestrinTests"));
        QCoreApplication::setApplicationName(QStringLiteral("Onboarding"));
        signInWithEmail();

        StoredSessionVault::Options options;
        options.folder = m_vaultDir.path();
        options.useKeyring = false;
        m_account = std::make_unique<SupabaseService>(std::make_unique<StoredSessionVault>(options));
        QSignalSpy restored(m_account.get(), &SupabaseService::restoreFinished);
        return restored.wait(10'000) && m_account->isAuthenticated();
    }

    void stop()
    {
        m_account.reset();
        QSettings().clear();
    }

    // A fresh session of the test user, with the e-mail address.
    void signInWithEmail()
    {
        AuthSession session = TestSessions::sessionExpiringIn(3600);
        session.email = email;
        AuthSessionStore::forProject(QUrl(m_server.baseUrl())).setSession(session);
    }

    static QByteArray profileReply(const QString &name, const QString &username, const QString &website = {})
    {
        QString profile = QStringLiteral(R"("user_id":"user-1")");
        if (!name.isNull())
            profile += QStringLiteral(R"(,"name":"%1")").arg(name);
        if (!username.isNull())
            profile += QStringLiteral(R"(,"username":"%1")").arg(username);
        if (!website.isNull())
            profile += QStringLiteral(R"(,"website":"%1")").arg(website);
        return (QStringLiteral(R"({"success":true,"profile":{)") + profile + QStringLiteral("}}")).toUtf8();
    }

    static QByteArray appsReply(const QList<std::pair<QString, bool>> &apps)
    {
        QStringList items;
        int index = 0;
        for (const auto &[name, connected] : apps) {
            items << QStringLiteral(R"({"app_id":"app-%1","app_name":"%2","display_name":"%2","is_connected":%3})")
                         .arg(++index)
                         .arg(name, connected ? QStringLiteral("true") : QStringLiteral("false"));
        }
        return (QStringLiteral(R"({"apps":[)") + items.join(u',') + QStringLiteral("]}")).toUtf8();
    }

    SupabaseService &account() { return *m_account; }
    BackendTestServer &server() { return m_server; }
    FakeBackend &backend() { return m_server.backend(); }
    ScopedEnv &env() { return m_env; }
    QString home() const { return m_home.path(); }
    QString downloads() const { return m_home.path() + QStringLiteral("/Downloads"); }

private:
    QTemporaryDir m_home;
    QTemporaryDir m_configDir;
    QTemporaryDir m_vaultDir;
    ScopedEnv m_env;
    BackendTestServer m_server;
    std::unique_ptr<SupabaseService> m_account;
};
