#include "API/Database/SupabaseService.h"
#include "App/AppState.h"
#include "KestrinShared/API/BackendClient.h"
#include "KestrinShared/Config/Env.h"
#include "KestrinShared/Errors/KestrinError.h"
#include "KestrinShared/Logging/Logger.h"
#include "MachineCommands/BrowserServer.h"
#include "Platform/UnixSignalWatcher.h"
#include "Utilities/Extensions/LoggerSetup.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    configureMacOSLogger();
    KLOG_INFO(App, QStringLiteral("🚀 Kestrin macOS app starting..."));
    KLOG_INFO(App, QStringLiteral("Log verbosity v=%1").arg(Env::get(QStringLiteral("v"))));

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrin"));
    QApplication::setOrganizationName(QStringLiteral("Kestrin"));
    QApplication::setOrganizationDomain(QStringLiteral("kestrin.app"));
    QGuiApplication::setDesktopFileName(QStringLiteral("app.kestrin.Kestrin"));

    // Restores a stored sign-in in the background; every backend call takes its token from here.
    SupabaseService &account = SupabaseService::shared();

    // The local bridge the browser extension polls for the agent's scripts.
    try {
        BrowserServer::shared().start(BrowserServer::defaultPort);
    } catch (const KestrinError &error) {
        KLOG_ERROR(Browser, QStringLiteral("Browser bridge not started: ") + error.description());
    }

    // While someone is signed in, the store follows the live event stream.
    AppState &appState = AppState::shared();
    const auto followSignIn = [&account, &appState] {
        if (account.isAuthenticated()) {
            const std::optional<AuthUser> user = account.currentUser();
            appState.setCurrentUser(User(std::nullopt, user ? std::optional<QString>(user->id()) : std::nullopt,
                                         user ? user->email() : std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt));
            appState.startSSEConnection(BackendClient().baseURL());
        } else {
            appState.stopSSEConnection();
            appState.setCurrentUser(std::nullopt);
        }
    };
    QObject::connect(&account, &SupabaseService::isAuthenticatedChanged, &appState, followSignIn);
    followSignIn();

    UnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, &app, [](int signalNumber) {
        KLOG_INFO(App, QStringLiteral("Received signal %1, quitting").arg(signalNumber));
        QCoreApplication::quit();
    });

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kestrin"));
    auto *placeholder = new QLabel(QStringLiteral("Kestrin"), &window);
    placeholder->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(placeholder);
    window.resize(960, 640);
    window.show();

    const int status = app.exec();
    KLOG_INFO(App, QStringLiteral("Kestrin stopped"));
    return status;
}
