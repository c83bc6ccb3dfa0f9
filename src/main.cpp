#include "App/AppDelegate.h"
#include "App/FirstPaintProbe.h"
#include "App/KestrinApp.h"
#include "App/SingleInstanceGuard.h"
#include "BrowserExtension/ExtensionManager.h"
#include "Foundation/Logging/Logger.h"
#include "Foundation/System/DataFolder.h"
#include "Foundation/System/MemoryTuning.h"
#include "Foundation/System/RelaunchRequest.h"
#include "Foundation/System/UnixSignalWatcher.h"
#include "MachineCommands/BridgePairing.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

int main(int argc, char *argv[])
{
    MemoryTuning::apply();

    // Qt's default GStreamer media back end delivers no video frames to our
    // sinks on Debian 12; its ffmpeg one does. A choice of the user's stands.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrin"));
    QApplication::setOrganizationName(QStringLiteral("Kestrin"));
    QApplication::setOrganizationDomain(QStringLiteral("kestrin.app"));
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrin"));
    QApplication::setApplicationVersion(QStringLiteral(KESTRIN_VERSION));
    QApplication::setQuitOnLastWindowClosed(true);

    KestrinApp::configureLogging();

    // The data folder keeps secrets: one that others could change is made
    // private, and one that cannot be is not used at all.
    if (const std::optional<QString> problem = DataFolder::makePrivate(DataFolder::path())) {
        const QString message = QStringLiteral("Kestrin cannot use its data folder: ") + *problem
            + QStringLiteral(".\nIt must be a folder of yours that only you can open (chmod 700); "
                             "fix it or move it away, then start Kestrin again.");
        KLOG_CRITICAL(System, message);
        std::fprintf(stderr, "%s\n", qPrintable(message));
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QMessageBox::critical(nullptr, QStringLiteral("Kestrin"), message);
        return 1;
    }

    // A second launch (say, the desktop handing us a sign-in link) passes its
    // link, or a request to show the window, to the running program, and
    // leaves whenever one of ours runs: two signed-in programs would each run
    // the agent's commands.
    const QString launchLink = KestrinApp::linkFromArguments(QApplication::arguments());
    // "--renew-browser-pairing": a new secret for the browser extension, in
    // the running program when there is one, else in this one as it starts.
    const bool renewPairing = QApplication::arguments().contains(QStringLiteral("--renew-browser-pairing"));
    SingleInstanceGuard instanceGuard;
    const SingleInstanceGuard::HandOver handOver = instanceGuard.handOverToRunningInstance(
        renewPairing ? SingleInstanceGuard::renewPairingMessage
                     : (launchLink.isEmpty() ? SingleInstanceGuard::showMessage : launchLink));
    if (SingleInstanceGuard::launchShouldExit(handOver)) {
        const bool delivered = handOver == SingleInstanceGuard::HandOver::Delivered;
        KLOG_INFO(App, delivered ? QStringLiteral("Kestrin is already running; handed over to it")
                                 : QStringLiteral("Kestrin is already running but did not confirm; leaving"));
        return delivered ? 0 : 1;
    }
    instanceGuard.listen();

    FirstPaintProbe::installIfRequested();
    KestrinApp kestrin;
    if (renewPairing)
        ExtensionManager::shared().renewPairing(BridgePairing::defaultFolder());
    kestrin.launch(instanceGuard, launchLink);

    UnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, &application, [](int signalNumber) {
        KLOG_INFO(App, QStringLiteral("Received signal %1, quitting").arg(signalNumber));
        QCoreApplication::quit();
    });

    const int status = QApplication::exec();
    kestrin.appDelegate().finishBeforeExit();
    KLOG_INFO(App, QStringLiteral("Kestrin stopped"));
    // Only now: the new program must find our socket gone, or it would hand
    // itself over to this one and leave.
    if (RelaunchRequest::isRequested()) {
        instanceGuard.stopListening();
        RelaunchRequest::relaunchNow();
    }
    return status;
}
