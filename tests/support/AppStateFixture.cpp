#include "AppStateFixture.h"

#include <QCoreApplication>
#include <QSettings>

bool AppStateFixture::start()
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

std::unique_ptr<AppState> AppStateFixture::makeStore(AppState::Services services)
{
    if (!services.clock)
        services.clock = [this] { return now; };
    auto store = std::make_unique<AppState>(std::move(services));
    store->setCurrentUser(profile(userId));
    return store;
}

User AppStateFixture::profile(const QString &id)
{
    return User(std::nullopt, id, std::nullopt, std::nullopt, QStringLiteral("Me"), std::nullopt, std::nullopt,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}
