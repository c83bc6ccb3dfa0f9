/*
 * Checks the private desktop that the desktop tests rely on: the X11 platform, an enabled
 * accessibility bus, the test desktop entry in the first data dir, the test window program, and
 * the accessibility walker's output and exit codes. Walker tests start a TestWindowProcess for a
 * pid, then run the walker as a separate process through walk(), which parses each line it prints
 * as one JSON object.
 */
#include "TestWindowProcess.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace {

struct Walk
{
    // Stays -1 when the walker did not finish within 60 seconds, with objects left empty.
    int exitCode = -1;
    QList<QJsonObject> objects;
};

// The accessibility walker over the given process; the walked program is
// another process, so waiting here holds up nothing it answers.
Walk walk(qint64 pid, const QStringList &extra = {})
{
    QProcess walker;
    walker.start(qEnvironmentVariable("KESTRIN_ACCESSIBILITY_WALKER"),
                 QStringList{QStringLiteral("--pid"), QString::number(pid)} + extra);
    Walk result;
    if (!walker.waitForFinished(60'000))
        return result;
    result.exitCode = walker.exitCode();
    // Only standard output is parsed; the walker's messages on standard error are not read.
    for (const QByteArray &line : walker.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            result.objects.append(QJsonDocument::fromJson(line).object());
    }
    return result;
}

} // namespace

// The private desktop the desktop tests run in.
class DesktopFixtureTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runsOnX11()
    {
        // "xcb" is Qt's X11 platform plugin.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
    }

    void accessibilityBusIsUpAndOn()
    {
        QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                           QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
        // An invalid reply means the bus service did not answer the Properties call at all.
        const QDBusReply<QDBusVariant> enabled =
            bus.call(QStringLiteral("Get"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"));
        QVERIFY2(enabled.isValid(), qPrintable(enabled.error().message()));
        QCOMPARE(enabled.value().variant().toBool(), true);
    }

    void testEntriesAreFirstInDataDirs()
    {
        // Only the first entry is checked, since it takes precedence over same-named entries in
        // later data dirs.
        const QString first = qEnvironmentVariable("XDG_DATA_DIRS").section(QLatin1Char(':'), 0, 0);
        QVERIFY(QFile::exists(first + QStringLiteral("/applications/kestrin-test-notes.desktop")));
    }

    void testWindowSaysReadyWithItsWindows()
    {
        TestWindowProcess window;
        QVERIFY2(window.start({QStringLiteral("--title"), QStringLiteral("Fixture"), QStringLiteral("--extra-window"),
                               QStringLiteral("Second")}),
                 qPrintable(window.error()));
        // The main window plus the one from --extra-window.
        QCOMPARE(window.windowIds().size(), 2);
        QVERIFY(window.pid() > 0);
        window.stop();
    }

    // The walker finds the window's process on the bus and prints its
    // objects with role, name, states and their path from the application.
    void walkerPrintsTheTreeOfAProcess()
    {
        TestWindowProcess window;
        QVERIFY2(window.start({QStringLiteral("--title"), QStringLiteral("Walked"), QStringLiteral("--line-edit"),
                               QStringLiteral("typed")}),
                 qPrintable(window.error()));

        const Walk whole = walk(window.pid());
        QCOMPARE(whole.exitCode, 0);
        QVERIFY(!whole.objects.isEmpty());
        // The first printed object is the application's first child, so its path is [0].
        QCOMPARE(whole.objects.first().value(QStringLiteral("path")).toArray(), QJsonArray{0});
        const auto field = std::find_if(whole.objects.cbegin(), whole.objects.cend(), [](const QJsonObject &object) {
            return object.value(QStringLiteral("name")).toString() == QStringLiteral("Line");
        });
        QVERIFY(field != whole.objects.cend());
        QCOMPARE(field->value(QStringLiteral("role")).toString(), QStringLiteral("text"));
        QCOMPARE(field->value(QStringLiteral("states")).toArray(),
                 (QJsonArray{QStringLiteral("focusable"), QStringLiteral("showing")}));
        // A path of two indices puts the field one level below the application's top-level child.
        QCOMPARE(field->value(QStringLiteral("path")).toArray().size(), 2);

        // A bound says the walk was cut short, after printing what it walked.
        const Walk shallow = walk(window.pid(), {QStringLiteral("--max-depth"), QStringLiteral("1")});
        // With depth 1, [0] prints, but its children sit at depth 1, so the walk is cut there: one
        // object, exit 3.
        QCOMPARE(shallow.exitCode, 3);
        QCOMPARE(shallow.objects.size(), 1);
        const Walk few = walk(window.pid(), {QStringLiteral("--max-nodes"), QStringLiteral("1")});
        // After one object is printed, the next child found trips the node bound.
        QCOMPARE(few.exitCode, 3);
        QCOMPARE(few.objects.size(), 1);
        // Kept before stop, because QProcess reports no process id once the process has ended.
        const qint64 pid = window.pid();
        window.stop();

        // A process that is no longer on the bus.
        const Walk gone = walk(pid, {QStringLiteral("--wait-ms"), QStringLiteral("200")});
        // After the 200 ms wait finds no application with that pid, the walker exits with 1 and
        // prints nothing.
        QCOMPARE(gone.exitCode, 1);
        QVERIFY(gone.objects.isEmpty());
    }
};

QTEST_MAIN(DesktopFixtureTests)
#include "DesktopFixtureTests.moc"
