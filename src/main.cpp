#include "API/Database/SupabaseService.h"
#include "KestrinShared/Config/Env.h"
#include "KestrinShared/Logging/Logger.h"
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
    SupabaseService::shared();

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
