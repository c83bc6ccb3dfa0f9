/*
 * Builds an isolated world for the apps tests and lets each test put it back in a known state.
 * start() must run first. It fails before touching global settings if a temporary folder or the
 * server cannot be made. It then points settings and HOME into temporary folders, writes the
 * shipped extension files and builds the first bridge. reset() clears the pending keys, recorded
 * requests, opened links and Downloads, and rebuilds the bridge through resetBridge(), so
 * extensions() and bridge() return new objects after each reset. serveApps() and appsJson() turn
 * FixtureApp rows into the backend's apps listing.
 */
#pragma once

// What the agent store's tests share: user defaults in a folder of their
// own, a signed-in fake backend, a home folder with Downloads and the
// shipped extension, a browser bridge of the test's own behind an
// ExtensionManager, and link handlers in place of the browser.

#include "BackendTestServer.h"
#include "BridgePoller.h"
#include "OpenedLinks.h"
#include "ScopedEnv.h"
#include "TestFiles.h"

#include "AppState/AppState.h"
#include "BrowserExtension/ExtensionManager.h"
#include "KestrinShared/Models/User.h"
#include "MachineCommands/BridgePairing.h"
#include "MachineCommands/BrowserServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

// One row of the fake listing; appsJson() maps id, name, displayName and connected to app_id,
// app_name, display_name and is_connected.
struct FixtureApp
{
    QString id;
    QString name;
    QString displayName;
    bool connected = false;
    QString iconPath; // served by the fake backend when set
};

class AppsFixture
{
public:
    // Call once, in initTestCase.
    bool start()
    {
        // Any failure here returns before settings paths, application names or the environment
        // have been changed.
        if (!m_configDir.isValid() || !m_home.isValid() || !m_server.start())
            return false;
        // User-scope native settings go into the temporary folder, and the organization and
        // application names fix which file a bare QSettings opens, so the tests and the code under
        // test read the same store.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_configDir.path());
        QCoreApplication::setOrganizationName(QStringLiteral("KestrinTests"));
        QCoreApplication::setApplicationName(QStringLiteral("Apps"));
        // The XDG variables are removed so values from the machine running the tests do not carry
        // into the temporary home.
        m_env.set("HOME", QFile::encodeName(m_home.path()));
        m_env.unset("XDG_CONFIG_HOME");
        m_env.unset("XDG_DOWNLOAD_DIR");
        // No file manager answers: revealing falls back to opening the folder.
        m_env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrin-test-bus");
        // Downloads has to exist before a download test copies the extension into it; reset()
        // empties and recreates it.
        QDir().mkpath(downloads());
        // These two files are the shipped copy given to the ExtensionManager; a failed write makes
        // start() fail.
        if (!TestFiles::writeFile(shipped() + QStringLiteral("/manifest.json"), R"({"name": "Kestrin"})")
            || !TestFiles::writeFile(shipped() + QStringLiteral("/config.js"), "export const PAIRING_SECRET = '';\n"))
            return false;
        // A default empty listing, so a store that loads apps before any serveApps() call still
        // gets a 200 reply.
        backend().on("GET", QStringLiteral("/apps"), FakeBackend::Reply::json(200, R"({"apps":[]})"));

        return resetBridge();
    }

    // A fresh bridge that no extension has polled yet.
    bool resetBridge()
    {
        // The manager is given the bridge by reference, so it is released first, while the old
        // bridge still exists.
        m_extensions.reset();
        // Each bridge gets a new random pairing, and port 0 lets the system choose a free port,
        // which connectExtension() reads back through port().
        m_bridge = std::make_unique<BrowserServer>(BridgePairing::random());
        m_bridge->start(0);
        m_extensions = std::make_unique<ExtensionManager>(*m_bridge, shipped(),
                                                          m_home.path() + QStringLiteral("/data/chrome-extension"));
        // Success only means the bridge listens; no extension has polled it yet, so it counts as
        // disconnected.
        return m_bridge->isRunning();
    }

    // Clears what one test may leave for the next.
    void reset()
    {
        // Only the two pending keys are cleared, and sync() writes that out before the next test
        // opens its own QSettings objects.
        QSettings defaults;
        defaults.remove(QStringLiteral("pending_oauth_app"));
        defaults.remove(QStringLiteral("pending_connection_id"));
        defaults.sync();
        backend().clearRequests();
        links.opened.clear();
        // Emptying and recreating Downloads removes the extension copy a download test leaves
        // there.
        QDir(downloads()).removeRecursively();
        QDir().mkpath(downloads());
        resetBridge();
    }

    // A store with no services, signed in through a User built from user-1 and Me with every other
    // field left empty.
    std::unique_ptr<AppState> makeStore()
    {
        auto store = std::make_unique<AppState>(AppState::Services{});
        store->setCurrentUser(User(std::nullopt, QStringLiteral("user-1"), std::nullopt, std::nullopt,
                                   QStringLiteral("Me"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, std::nullopt));
        return store;
    }

    static QByteArray appsJson(const QList<FixtureApp> &apps, const QString &baseUrl = {})
    {
        QJsonArray list;
        for (const FixtureApp &app : apps) {
            QJsonObject item{{QStringLiteral("app_id"), app.id},
                             {QStringLiteral("app_name"), app.name},
                             {QStringLiteral("display_name"), app.displayName},
                             {QStringLiteral("is_connected"), app.connected}};
            if (!app.iconPath.isEmpty())
                item.insert(QStringLiteral("icon_url"), baseUrl + app.iconPath);
            list.append(item);
        }
        return QJsonDocument(QJsonObject{{QStringLiteral("apps"), list}}).toJson(QJsonDocument::Compact);
    }

    // Replaces the GET /apps route; a delay holds the reply back so a test can watch a load that
    // is still running.
    void serveApps(const QList<FixtureApp> &apps, int delayMs = 0)
    {
        FakeBackend::Reply reply = FakeBackend::Reply::json(200, appsJson(apps, m_server.baseUrl()));
        reply.delayMs = delayMs;
        backend().on("GET", QStringLiteral("/apps"), reply);
    }

    // Makes the bridge count the extension as connected.
    bool connectExtension() { return BridgePoller::poll(m_bridge->port(), m_bridge->pairing().secretText()) == 204; }

    // Tells an absent key (nullopt) apart from a stored value, which lets tests check that a
    // failed step left an earlier value alone.
    static std::optional<QString> pendingApp()
    {
        const QSettings defaults;
        if (!defaults.contains(QStringLiteral("pending_oauth_app")))
            return std::nullopt;
        return defaults.value(QStringLiteral("pending_oauth_app")).toString();
    }

    FakeBackend &backend() { return m_server.backend(); }
    BackendTestServer &server() { return m_server; }
    // Dereferences the current manager, so it is valid only after start() and becomes a new object
    // after each reset().
    ExtensionManager &extensions() { return *m_extensions; }
    BrowserServer &bridge() { return *m_bridge; }
    QString downloads() const { return m_home.path() + QStringLiteral("/Downloads"); }
    QString shipped() const { return m_home.path() + QStringLiteral("/bundle/chrome-extension"); }

    // Collects the links the code opens in place of a browser; reset() empties it between tests.
    OpenedLinks links;

private:
    // Holds the redirected settings files, which are deleted together with the fixture.
    QTemporaryDir m_configDir;
    QTemporaryDir m_home;
    ScopedEnv m_env;
    BackendTestServer m_server;
    // Declared before m_extensions, so on destruction the manager goes first and never outlives
    // the bridge it was given.
    std::unique_ptr<BrowserServer> m_bridge;
    std::unique_ptr<ExtensionManager> m_extensions;
};
