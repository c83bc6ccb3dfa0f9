#include "Platform/WindowList/ProcessDetails.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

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

    // What a process's root may hold where a file is expected: only a
    // regular file is read, to its bound, and nothing is waited for.
    void readsOnlyRegularFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("read");
        QTest::newRow("file") << "file" << QByteArray(100, 'a');
        QTest::newRow("file over the bound") << "long file" << QByteArray(100, 'a');
        QTest::newRow("FIFO without a writer") << "fifo" << QByteArray();
        QTest::newRow("link to a file") << "link" << QByteArray();
        QTest::newRow("folder") << "folder" << QByteArray();
        QTest::newRow("missing") << "missing" << QByteArray();
    }

    void readsOnlyRegularFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, read);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("info"));
        const QString target = folder.filePath(QStringLiteral("target"));
        QFile file(kind == QLatin1String("link") ? target : path);
        if (kind.endsWith(QLatin1String("file")) || kind == QLatin1String("link")) {
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(kind == QLatin1String("long file") ? 100'000 : 100, 'a'));
            file.close();
        }
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(target, path));
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("info")));
        QElapsedTimer took;
        took.start();
        QCOMPARE(ProcessDetails::readRegularFile(path, 100), read);
        QVERIFY(took.elapsed() < 5000);
    }

    void startTime_data()
    {
        QTest::addColumn<QByteArray>("stat");
        QTest::addColumn<quint64>("ticks");
        const QByteArray rest = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654 20 21\n";
        QTest::newRow("plain") << QByteArray("42 (notes)") + rest << quint64(987654);
        QTest::newRow("name with ) and spaces") << QByteArray("42 (a) b (c)") + rest << quint64(987654);
        QTest::newRow("cut short") << QByteArray("42 (notes) S 1 2") << quint64(0);
        QTest::newRow("no name") << QByteArray("42 notes S") << quint64(0);
    }

    void startTime()
    {
        QFETCH(QByteArray, stat);
        QFETCH(quint64, ticks);
        QCOMPARE(ProcessDetails::startTimeFrom(stat), ticks);
    }

    void nameOfThisProcess()
    {
        // The kernel keeps 15 bytes of the name.
        const QString expected = QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15);
        QCOMPARE(ProcessDetails::name(QCoreApplication::applicationPid()), expected);
        QCOMPARE(ProcessDetails::name(0), QString());
        QCOMPARE(ProcessDetails::flatpakAppId(QCoreApplication::applicationPid()), QString());
        QVERIFY(ProcessDetails::startTime(QCoreApplication::applicationPid()) > 0);
    }
};

QTEST_GUILESS_MAIN(ProcessDetailsTests)
#include "ProcessDetailsTests.moc"
