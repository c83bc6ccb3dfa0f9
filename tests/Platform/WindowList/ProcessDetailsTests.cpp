#include "Platform/WindowList/ProcessDetails.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTest>

// What the window list reads of a window's process.
class ProcessDetailsTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void flatpakAppId_data()
    {
        QTest::addColumn<QByteArray>("flatpakInfo");
        QTest::addColumn<QByteArray>("cgroup");
        QTest::addColumn<QString>("id");

        QTest::newRow("info file") << QByteArray("[Application]\nname=org.example.Notes\nruntime=x\n")
                                   << QByteArray("0::/user.slice/app-flatpak-org.other.App-1.scope\n")
                                   << "org.example.Notes";
        QTest::newRow("name of another group") << QByteArray("[Instance]\nname=nope\n[Application]\nname=org.a.B\n")
                                               << QByteArray() << "org.a.B";
        QTest::newRow("cgroup scope")
            << QByteArray() << QByteArray("0::/user.slice/user-1000.slice/app-flatpak-org.example.Notes-4242.scope\n")
            << "org.example.Notes";
        QTest::newRow("not sandboxed") << QByteArray() << QByteArray("0::/user.slice/session-2.scope\n") << "";
    }

    void flatpakAppId()
    {
        QFETCH(QByteArray, flatpakInfo);
        QFETCH(QByteArray, cgroup);
        QFETCH(QString, id);
        QCOMPARE(ProcessDetails::flatpakAppIdFrom(flatpakInfo, cgroup), id);
    }

    void nameOfThisProcess()
    {
        // The kernel keeps 15 bytes of the name.
        const QString expected = QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15);
        QCOMPARE(ProcessDetails::name(QCoreApplication::applicationPid()), expected);
        QCOMPARE(ProcessDetails::name(0), QString());
        QCOMPARE(ProcessDetails::flatpakAppId(QCoreApplication::applicationPid()), QString());
    }
};

QTEST_GUILESS_MAIN(ProcessDetailsTests)
#include "ProcessDetailsTests.moc"
