#pragma once

#include "BackendTestServer.h"

#include "AppState/AppState.h"
#include "KestrinShared/Models/User.h"

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// What tests of the store and of the screens over it share: user defaults in
// a folder of their own, a fake backend for the app list the store loads when
// asked, a clock the test moves, and a signed-in profile.
class AppStateFixture
{
public:
    static inline const QString userId = QStringLiteral("user-1");

    // Call once, before the first store is made (the request core reads its
    // base URL once per process).
    bool start();

    // A store showing the profile of `userId`; without a clock of the
    // caller's it reads `now`.
    std::unique_ptr<AppState> makeStore(AppState::Services services = {});

    static User profile(const QString &id);

    BackendTestServer &server() { return m_server; }
    FakeBackend &backend() { return m_server.backend(); }

    QDateTime now = QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC);

private:
    QTemporaryDir m_configDir;
    BackendTestServer m_server;
};
