#include "App/AppDelegate.h"
#include "App/FirstPaintProbe.h"
#include "App/KestrinApp.h"
#include "App/SingleInstanceGuard.h"
#include "Foundation/Logging/Logger.h"
#include "Foundation/System/UnixSignalWatcher.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrin"));
    QApplication::setOrganizationName(QStringLiteral("Kestrin"));
    QApplication::setOrganizationDomain(QStringLiteral("kestrin.app"));
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrin"));
    QApplication::setApplicationVersion(QStringLiteral(KESTRIN_VERSION));
    QApplication::setQuitOnLastWindowClosed(true);

    KestrinApp::configureLogging();

    // A second launch (say, the desktop handing us a sign-in link) passes its
    // link, or a request to show the window, to the running program.
    const QString launchLink = KestrinApp::linkFromArguments(QApplication::arguments());
    SingleInstanceGuard instanceGuard;
    if (instanceGuard.forwardToRunningInstance(launchLink.isEmpty() ? SingleInstanceGuard::showMessage : launchLink)) {
        KLOG_INFO(App, QStringLiteral("Kestrin is already running; handed over to it"));
        return 0;
    }
    instanceGuard.listen();

    FirstPaintProbe::installIfRequested();
    KestrinApp kestrin;
    kestrin.launch(instanceGuard, launchLink);

    UnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, &application, [](int signalNumber) {
        KLOG_INFO(App, QStringLiteral("Received signal %1, quitting").arg(signalNumber));
        QCoreApplication::quit();
    });

    const int status = QApplication::exec();
    kestrin.appDelegate().finishBeforeExit();
    KLOG_INFO(App, QStringLiteral("Kestrin stopped"));
    return status;
}
