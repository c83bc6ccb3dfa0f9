#include "Platform/WindowList/DesktopEntryIndex.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "ScopedEnv.h"

#include <sys/time.h>

#include <ctime>

namespace {

void writeEntry(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

// Finding a window's app among desktop entries, on folders of the test's own.
class DesktopEntryIndexTests : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_user;
    QString m_system;

    QString folder(const QString &name) const { return m_root.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_user = folder(QStringLiteral("user/applications"));
        m_system = folder(QStringLiteral("system/applications"));
        writeEntry(m_system + QStringLiteral("/org.example.Editor.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Editor\nName[de]=Bearbeiter\n"
                   "Name[de_AT]=Editor (AT)\nName[sr@latin]=Urednik\nStartupWMClass=ExampleEdit\n"
                   "[Desktop Action new]\nName=New window\n");
        writeEntry(m_system + QStringLiteral("/viewer.desktop"), "[Desktop Entry]\nType=Application\nName=Viewer\n");
        writeEntry(m_system + QStringLiteral("/kde/konsole.desktop"), "[Desktop Entry]\nType=Application\nName=Konsole\n");
        writeEntry(m_system + QStringLiteral("/mimeinfo.desktop"), "[Desktop Entry]\nType=Link\nName=Not an app\n");
        writeEntry(m_system + QStringLiteral("/shadowed.desktop"), "[Desktop Entry]\nType=Application\nName=System copy\n");
        writeEntry(m_system + QStringLiteral("/removed.desktop"), "[Desktop Entry]\nType=Application\nName=Removed\n");
        writeEntry(m_system + QStringLiteral("/escaped.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Two\\sWords\nStartupWMClass=escaped-app\n");
        // The user's folder comes first: its entries hide the system's of the same id.
        writeEntry(m_user + QStringLiteral("/shadowed.desktop"), "[Desktop Entry]\nType=Application\nName=User copy\n");
        writeEntry(m_user + QStringLiteral("/removed.desktop"), "[Desktop Entry]\nHidden=true\n");
    }

    void identifies_data()
    {
        QTest::addColumn<QStringList>("declaredIds");
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("wmClass");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("bundleId");
        QTest::addColumn<QString>("appName");

        const QStringList none;
        QTest::newRow("StartupWMClass") << none << "edit" << "ExampleEdit" << "" << "org.example.Editor" << "Editor";
        QTest::newRow("StartupWMClass ignores case")
            << none << "edit" << "exampleedit" << "" << "org.example.Editor" << "Editor";
        QTest::newRow("StartupWMClass as instance")
            << none << "ExampleEdit" << "Other" << "" << "org.example.Editor" << "Editor";
        QTest::newRow("file name as class") << none << "x" << "Viewer" << "" << "viewer" << "Viewer";
        QTest::newRow("file name as instance") << none << "viewer" << "Something" << "" << "viewer" << "Viewer";
        QTest::newRow("subfolder id") << none << "kde-konsole" << "Konsole" << "" << "kde-konsole" << "Konsole";
        QTest::newRow("no entry: the class") << none << "orphan" << "OrphanApp" << "" << "OrphanApp" << "OrphanApp";
        QTest::newRow("not an application") << none << "mimeinfo" << "Mimeinfo" << "" << "Mimeinfo" << "Mimeinfo";
        QTest::newRow("earlier folder wins") << none << "shadowed" << "Shadowed" << "" << "shadowed" << "User copy";
        QTest::newRow("hidden entry hides later ones") << none << "removed" << "Removed" << "" << "Removed" << "Removed";
        QTest::newRow("escapes") << none << "e" << "escaped-app" << "" << "escaped" << "Two Words";

        QTest::newRow("declared id") << QStringList{"org.example.Editor"} << "x" << "Unrelated" << ""
                                     << "org.example.Editor" << "Editor";
        QTest::newRow("declared id with suffix") << QStringList{"viewer.desktop"} << "x" << "Unrelated" << ""
                                                 << "viewer" << "Viewer";
        QTest::newRow("first declared id with an entry")
            << QStringList{"", "org.unknown.App", "viewer"} << "x" << "ExampleEdit" << "" << "viewer" << "Viewer";
        QTest::newRow("entry by class beats a declared id without one")
            << QStringList{"org.unknown.App"} << "x" << "ExampleEdit" << "" << "org.example.Editor" << "Editor";
        QTest::newRow("declared id without any entry")
            << QStringList{"org.unknown.App"} << "x" << "Unknown" << "" << "org.unknown.App" << "Unknown";

        QTest::newRow("lang") << none << "x" << "ExampleEdit" << "de_DE.UTF-8" << "org.example.Editor" << "Bearbeiter";
        QTest::newRow("lang_COUNTRY") << none << "x" << "ExampleEdit" << "de_AT.UTF-8" << "org.example.Editor"
                                      << "Editor (AT)";
        QTest::newRow("lang@MODIFIER") << none << "x" << "ExampleEdit" << "sr_RS@latin" << "org.example.Editor"
                                       << "Urednik";
        QTest::newRow("no translation") << none << "x" << "ExampleEdit" << "fr_FR.UTF-8" << "org.example.Editor"
                                        << "Editor";
        QTest::newRow("C locale") << none << "x" << "ExampleEdit" << "C.UTF-8" << "org.example.Editor" << "Editor";
    }

    void identifies()
    {
        QFETCH(QStringList, declaredIds);
        QFETCH(QString, instance);
        QFETCH(QString, wmClass);
        QFETCH(QString, locale);
        const DesktopEntryIndex index({m_user, m_system}, locale);
        QFETCH(QString, bundleId);
        QFETCH(QString, appName);
        const AppIdentity app = index.identify(declaredIds, instance, wmClass);
        QCOMPARE(app.bundleId, bundleId);
        QCOMPARE(app.appName, appName);
    }

    void findsAnEntryInstalledAfterTheFirstRead()
    {
        QTemporaryDir root;
        const QString applications = root.filePath(QStringLiteral("applications"));
        QVERIFY(QDir().mkpath(applications));
        // An hour old, so that adding a file surely changes the folder's time.
        const timeval hourAgo{::time(nullptr) - 3600, 0};
        const timeval times[2] = {hourAgo, hourAgo};
        QCOMPARE(::utimes(QFile::encodeName(applications).constData(), times), 0);
        const DesktopEntryIndex index({applications}, QString());
        QVERIFY(!index.entryWithId(QStringLiteral("late")));

        writeEntry(applications + QStringLiteral("/late.desktop"), "[Desktop Entry]\nType=Application\nName=Late\n");
        const std::optional<DesktopEntry> entry = index.entryWithId(QStringLiteral("late"));
        QVERIFY(entry);
        QCOMPARE(entry->name, QStringLiteral("Late"));
    }

    void standardFoldersPutTheUsersFirst()
    {
        const ScopedEnv dataHome("XDG_DATA_HOME", "/home/someone/.local/share");
        const ScopedEnv dataDirs("XDG_DATA_DIRS", "/opt/a:/usr/share");
        QCOMPARE(DesktopEntryIndex::standardFolders(),
                 (QStringList{"/home/someone/.local/share/applications", "/opt/a/applications", "/usr/share/applications"}));
    }
};

QTEST_GUILESS_MAIN(DesktopEntryIndexTests)
#include "DesktopEntryIndexTests.moc"
