#include "Platform/Accessibility/AccessibilityServiceFactory.h"
#include "Platform/Accessibility/AccessibilityService.h"

#include "AccessibilityBusProbe.h"
#include "TestWindowProcess.h"
#include "WaitForTask.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// libatspi starts once per process, so each try of its start is a process
// of its own: this program, with this option and the pid of a window to read.
constexpr auto kFirstReadOption = "--first-read-of";

enum FirstReadOutcome { BusNeverPolled = 0, BusPolled = 1, NotStarted = 2 };

// The first reads of the process, until one finds the window (libatspi has
// started then), with the GUI thread's loop turning throughout.
FirstReadOutcome firstRead(qint64 pid)
{
    const DefaultContextPolls polls;
    // A loop with something to do at every turn polls again at once.
    QTimer busy;
    busy.start(0);
    const std::unique_ptr<AccessibilityService> service(AccessibilityServiceFactory::create(nullptr));
    // Qt registers a new app a moment after its window shows.
    const QDeadlineTimer deadline(30'000);
    bool found = false;
    while (!found && !deadline.hasExpired())
        found = waitForTask(service->readFocusedWindow(pid, {})).foundWindow;
    if (!found)
        return NotStarted;
    const int bus = accessibilityBusDescriptor();
    return bus >= 0 && !polls.contains(bus) ? BusNeverPolled : BusPolled;
}

} // namespace

class AtspiFirstReadTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // libatspi's start hands its bus to the default GLib context, which the
    // GUI thread runs, and the reader moves it back to its own. Polled by
    // the GUI thread meanwhile, the bus was once handled there as it moved,
    // and libdbus aborted the program on the watch gone from under it.
    void theGuiLoopNeverPollsTheBusAsLibatspiStarts()
    {
        TestWindowProcess window;
        QVERIFY2(window.start({u"--title"_s, u"First read"_s, u"--line-edit"_s, u"text"_s}),
                 qPrintable(window.error()));
        // The bus sat there for well under a millisecond: a try saw it
        // polled about every other time.
        for (int attempt = 0; attempt < 8; ++attempt) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QString::fromLatin1(kFirstReadOption), QString::number(window.pid())});
            QVERIFY(child.waitForFinished(90'000));
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QVERIFY2(child.exitCode() != NotStarted, "libatspi did not start");
            QVERIFY2(child.exitCode() == BusNeverPolled, qPrintable(u"polled in try %1"_s.arg(attempt + 1)));
        }
        window.stop();
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (const qsizetype option = arguments.indexOf(QString::fromLatin1(kFirstReadOption)); option >= 0)
        return firstRead(arguments.value(option + 1).toLongLong());
    AtspiFirstReadTests tests;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tests, argc, argv);
}

#include "AtspiFirstReadTests.moc"
