#pragma once

// What the store's tests share: user defaults in a folder of their own, a
// fake backend for the app list the store loads at start, a clock the test
// moves, and a signed-in profile.

#include "BackendTestServer.h"

#include "AppState/AppState.h"
#include "KestrinShared/Models/User.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

class AppStateFixture
{
public:
    static inline const QString userId = QStringLiteral("user-1");

    // Call once, before the first store is made (the request core reads its
    // base URL once per process).
    bool start()
    {
        if (!m_configDir.isValid() || !m_server.start())
            return false;
        // The user defaults go to this test's own folder: Qt's test mode (which
        // the fake backend turns on) puts them in one folder shared by every test
        // process, where tests running side by side would clear each other's.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_configDir.path());
        QCoreApplication::setOrganizationName(QStringLiteral("KestrinTests"));
        QCoreApplication::setApplicationName(QStringLiteral("AppState"));
        m_server.backend().on("GET", QStringLiteral("/apps"), FakeBackend::Reply::json(200, R"({"apps":[]})"));
        return true;
    }

    std::unique_ptr<AppState> makeStore(AppState::Services services = {})
    {
        if (!services.clock)
            services.clock = [this] { return now; };
        auto store = std::make_unique<AppState>(std::move(services));
        store->setCurrentUser(profile(userId));
        return store;
    }

    static User profile(const QString &id)
    {
        return User(std::nullopt, id, std::nullopt, std::nullopt, QStringLiteral("Me"), std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    }

    BackendTestServer &server() { return m_server; }
    FakeBackend &backend() { return m_server.backend(); }

    QDateTime now = QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC);

private:
    QTemporaryDir m_configDir;
    BackendTestServer m_server;
};
