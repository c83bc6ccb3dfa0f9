#include "Platform/WindowList/WindowList.h"
#include "Platform/WindowList/WindowListFactory.h"

#include "ScopedEnv.h"

#include <QTest>

#include <memory>

// Which window list the factory gives where.
class WindowListFactoryTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unavailableWithoutX11_data()
    {
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<QString>("reasonPart");

        QTest::newRow("no display") << QByteArray() << QByteArray("x11") << "DISPLAY is not set";
        QTest::newRow("wayland") << qgetenv("DISPLAY") << QByteArray("wayland") << "Wayland";
        QTest::newRow("no server") << QByteArray(":4242") << QByteArray("x11") << "cannot connect";
    }

    void unavailableWithoutX11()
    {
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, sessionType);
        QFETCH(QString, reasonPart);
        ScopedEnv environment;
        if (display.isEmpty())
            environment.unset("DISPLAY");
        else
            environment.set("DISPLAY", display);
        environment.set("XDG_SESSION_TYPE", sessionType);

        QObject owner;
        WindowList *list = WindowListFactory::create(&owner);
        QCOMPARE(list->parent(), &owner);
        QVERIFY(!list->isAvailable());
        QVERIFY2(list->unavailableReason().contains(reasonPart), qPrintable(list->unavailableReason()));
        QVERIFY(!list->activeWindow());
        QVERIFY(list->windows().isEmpty());
    }

    void availableOnTheDesktop()
    {
        QObject owner;
        WindowList *list = WindowListFactory::create(&owner);
        QVERIFY2(list->isAvailable(), qPrintable(list->unavailableReason()));
    }
};

QTEST_GUILESS_MAIN(WindowListFactoryTests)
#include "WindowListFactoryTests.moc"
