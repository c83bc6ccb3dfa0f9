// Serves a signed-in account on the fake backend for starting the real
// program by hand (under Xvfb, say) and for the signed-in start-up bench:
//     bench_signed_in_backend --tasks N --chat-events M [--home DIR] [--allow-screen-recording]
//                             [--allow-audio-recording] [--live-event-seconds S]
// prepares DIR (a fresh folder when not given) with a stored session,
// prints the lines that start `kestrin` signed in against it
//     export NAME='value'
// then a line "# serving", and serves until it is killed.
#include "SignedInBackend.h"

#include "Foundation/Logging/Logger.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    Logger::shared().setMinLogLevel(Logger::Level::Critical);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Serves a signed-in account on a local fake backend."));
    parser.addHelpOption();
    const QCommandLineOption tasks(QStringLiteral("tasks"), QStringLiteral("Number of tasks."), QStringLiteral("N"),
                                   QStringLiteral("0"));
    const QCommandLineOption events(QStringLiteral("chat-events"), QStringLiteral("Events in the first task's chat."),
                                    QStringLiteral("M"), QStringLiteral("0"));
    const QCommandLineOption home(QStringLiteral("home"), QStringLiteral("The program's home folder to prepare."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption screen(QStringLiteral("allow-screen-recording"),
                                    QStringLiteral("The profile allows screen activity tracking."));
    const QCommandLineOption audio(QStringLiteral("allow-audio-recording"),
                                   QStringLiteral("The profile allows the continuous microphone."));
    const QCommandLineOption live(QStringLiteral("live-event-seconds"),
                                  QStringLiteral("Push one live event into the event stream every S seconds."),
                                  QStringLiteral("S"), QStringLiteral("0"));
    parser.addOptions({tasks, events, home, screen, audio, live});
    parser.process(application);

    bool tasksOk = false;
    bool eventsOk = false;
    const int taskCount = parser.value(tasks).toInt(&tasksOk);
    const int eventCount = parser.value(events).toInt(&eventsOk);
    bool liveOk = false;
    const int liveSeconds = parser.value(live).toInt(&liveOk);
    if (!tasksOk || !eventsOk || !liveOk || taskCount < 0 || eventCount < 0 || liveSeconds < 0) {
        std::fprintf(stderr, "--tasks, --chat-events and --live-event-seconds take a number of 0 or more\n");
        return 2;
    }
    QString homePath = parser.value(home);
    if (homePath.isEmpty()) {
        QTemporaryDir fresh(QDir::tempPath() + QStringLiteral("/kestrin-signed-in-XXXXXX"));
        fresh.setAutoRemove(false); // the program started by hand uses it after we are gone
        if (!fresh.isValid()) {
            std::fprintf(stderr, "cannot make a home folder\n");
            return 1;
        }
        homePath = fresh.path();
    }
    homePath = QDir(homePath).absolutePath();

    SignedInBackend backend(taskCount, eventCount, parser.isSet(screen), parser.isSet(audio));
    if (!backend.start()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    if (!backend.prepareHome(homePath)) {
        std::fprintf(stderr, "cannot prepare %s\n", qPrintable(homePath));
        return 1;
    }
    for (const auto &[name, value] : backend.environment(homePath))
        std::printf("export %s='%s'\n", qPrintable(name), qPrintable(value));
    std::printf("# serving %d tasks and a chat of %d events at %s\n", taskCount, eventCount,
                qPrintable(backend.baseUrl()));
    std::fflush(stdout);
    if (liveSeconds > 0)
        backend.pushLiveEvents(liveSeconds);
    return QCoreApplication::exec();
}
