#include "TestWindowProcess.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QFile>
#include <QGuiApplication>
#include <QTest>

// The private desktop the desktop tests run in.
class DesktopFixtureTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runsOnX11()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
    }

    void accessibilityBusIsUpAndOn()
    {
        QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                           QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
        const QDBusReply<QDBusVariant> enabled =
            bus.call(QStringLiteral("Get"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"));
        QVERIFY2(enabled.isValid(), qPrintable(enabled.error().message()));
        QCOMPARE(enabled.value().variant().toBool(), true);
    }

    void testEntriesAreFirstInDataDirs()
    {
        const QString first = qEnvironmentVariable("XDG_DATA_DIRS").section(QLatin1Char(':'), 0, 0);
        QVERIFY(QFile::exists(first + QStringLiteral("/applications/kestrin-test-notes.desktop")));
    }

    void testWindowSaysReadyWithItsWindows()
    {
        TestWindowProcess window;
        QVERIFY2(window.start({QStringLiteral("--title"), QStringLiteral("Fixture"), QStringLiteral("--extra-window"),
                               QStringLiteral("Second")}),
                 qPrintable(window.error()));
        QCOMPARE(window.windowIds().size(), 2);
        QVERIFY(window.pid() > 0);
        window.stop();
    }
};

QTEST_MAIN(DesktopFixtureTests)
#include "DesktopFixtureTests.moc"
