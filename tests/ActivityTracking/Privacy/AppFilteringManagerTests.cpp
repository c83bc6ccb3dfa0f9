/*
 * Checks AppFilteringManager's blocked-app set against a private INI file in a temporary folder.
 * Each test starts from an empty file, may write a custom text under customAppsKey, and then
 * builds a manager on that QSettings. The manager is expected to join defaultBlockedApps with the
 * comma-separated custom names and write the joined list back under userDefaultsKey. The helpers
 * turn both lists into sets so order and duplicates do not matter. Lookups ignore letter case and
 * match by containment in either direction, while stored entries keep their own case.
 */
#include "ActivityTracking/Privacy/AppFilteringManager.h"

#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

// Converts the default list to a set so comparisons ignore order.
QSet<QString> defaultNames()
{
    const QStringList &names = AppFilteringManager::defaultBlockedApps();
    return QSet<QString>(names.cbegin(), names.cend());
}

// Reads the stored blocked list back as a set; an absent key gives an empty set.
QSet<QString> storedSet(QSettings &settings)
{
    const QStringList names = settings.value(QLatin1StringView(AppFilteringManager::userDefaultsKey)).toStringList();
    return QSet<QString>(names.cbegin(), names.cend());
}

} // namespace

class AppFilteringManagerTests : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    std::unique_ptr<QSettings> m_settings;

    void storeCustomText(const QString &text)
    {
        m_settings->setValue(QLatin1StringView(AppFilteringManager::customAppsKey), text);
    }

private Q_SLOTS:
    // The temporary folder lives as long as the test object, so the file is deleted here to give
    // each test an empty store.
    void init()
    {
        QVERIFY(m_folder.isValid());
        QFile::remove(m_folder.filePath(QStringLiteral("settings.ini")));
        m_settings = std::make_unique<QSettings>(m_folder.filePath(QStringLiteral("settings.ini")),
                                                 QSettings::IniFormat);
    }

    // Drops the QSettings so the next init opens the recreated file.
    void cleanup() { m_settings.reset(); }

    void withNothingStoredTheDefaultsAreBlockedAndBothKeysWritten()
    {
        const AppFilteringManager filter(m_settings.get());

        QCOMPARE(filter.blockedApps(), defaultNames());
        QCOMPARE(filter.customBlockedAppsText(), QString());
        QVERIFY(defaultNames().contains(QStringLiteral("KeePassXC")));

        // Flushing and rereading through a second QSettings shows that both keys reached the file,
        // not only the in-memory cache.
        m_settings->sync();
        QSettings reread(m_settings->fileName(), QSettings::IniFormat);
        QVERIFY(reread.contains(QStringLiteral("CustomBlockedAppsText")));
        QCOMPARE(reread.value(QStringLiteral("CustomBlockedAppsText")).toString(), QString());
        QCOMPARE(storedSet(reread), defaultNames());
    }

    void theStoredTextIsParsedIntoTheTrimmedNames()
    {
        // Commas separate entries, and blanks, tabs and newlines around a name are trimmed while
        // empty entries are dropped, so this text yields exactly "Signal" and "My Vault".
        storeCustomText(QStringLiteral("  Signal ,, My Vault\n, \t,,"));

        const AppFilteringManager filter(m_settings.get());

        // The raw text is kept as stored; only the parsed names are trimmed.
        QCOMPARE(filter.customBlockedAppsText(), QStringLiteral("  Signal ,, My Vault\n, \t,,"));
        const QSet<QString> custom{QStringLiteral("Signal"), QStringLiteral("My Vault")};
        QCOMPARE(filter.blockedApps(), defaultNames() + custom);
        // The joined set is also what gets written back.
        QCOMPARE(storedSet(*m_settings), filter.blockedApps());
    }

    void isAppBlocked_data()
    {
        QTest::addColumn<QString>("customText");
        QTest::addColumn<std::optional<QString>>("appName");
        QTest::addColumn<bool>("blocked");

        // A missing name and an empty name both count as not blocked.
        QTest::newRow("no name") << QString() << std::optional<QString>() << false;
        QTest::newRow("empty name") << QString() << std::optional<QString>(QString()) << false;
        QTest::newRow("a default") << QString() << std::optional<QString>(QStringLiteral("KeePassXC")) << true;
        QTest::newRow("letter case ignored") << QString() << std::optional<QString>(QStringLiteral("keepassxc"))
                                             << true;
        // Matching goes both ways: "Keep" lies inside "KeePassXC", and the next row's name
        // contains a blocked name.
        QTest::newRow("inside a blocked name") << QString() << std::optional<QString>(QStringLiteral("Keep")) << true;
        QTest::newRow("contains a blocked name")
            << QString() << std::optional<QString>(QStringLiteral("Keeper Password Manager")) << true;
        QTest::newRow("unrelated") << QString() << std::optional<QString>(QStringLiteral("Chromium")) << false;
        // A lowercase custom entry still blocks "Signal" because matching ignores case.
        QTest::newRow("custom entry in small letters")
            << QStringLiteral("signal") << std::optional<QString>(QStringLiteral("Signal")) << true;
        // "Signal" is not a default, so it is blocked only when it is listed in the custom text.
        QTest::newRow("not listed") << QString() << std::optional<QString>(QStringLiteral("Signal")) << false;
    }

    void isAppBlocked()
    {
        QFETCH(QString, customText);
        QFETCH(std::optional<QString>, appName);
        QFETCH(bool, blocked);
        storeCustomText(customText);

        const AppFilteringManager filter(m_settings.get());

        QCOMPARE(filter.isAppBlocked(appName), blocked);
    }

    void aCustomEntryKeepsItsCase()
    {
        storeCustomText(QStringLiteral("signal"));

        const AppFilteringManager filter(m_settings.get());

        // Only the comparison ignores case; the stored entry keeps the case it was typed in.
        QVERIFY(filter.blockedApps().contains(QStringLiteral("signal")));
        QVERIFY(!filter.blockedApps().contains(QStringLiteral("Signal")));
    }

    void aNewTextTakesEffectOnlyWithTheUpdate()
    {
        AppFilteringManager filter(m_settings.get());
        QSignalSpy textChanged(&filter, &AppFilteringManager::customBlockedAppsTextChanged);
        QSignalSpy setChanged(&filter, &AppFilteringManager::blockedAppsChanged);

        // Setting the text changes only the text property; the set, the stored key and
        // isAppBlocked stay unchanged until the update call.
        filter.setCustomBlockedAppsText(QStringLiteral("Signal"));

        QVERIFY(!textChanged.isEmpty());
        QVERIFY(!filter.isAppBlocked(QStringLiteral("Signal")));
        QCOMPARE(m_settings->value(QLatin1StringView(AppFilteringManager::customAppsKey)).toString(), QString());
        QVERIFY(setChanged.isEmpty());

        // The update parses the text, stores it together with the joined list, and emits
        // blockedAppsChanged.
        filter.updateBlockedAppsFromText();

        QVERIFY(!setChanged.isEmpty());
        QVERIFY(filter.isAppBlocked(QStringLiteral("Signal")));
        QCOMPARE(m_settings->value(QLatin1StringView(AppFilteringManager::customAppsKey)).toString(),
                 QStringLiteral("Signal"));
        QVERIFY(storedSet(*m_settings).contains(QStringLiteral("Signal")));
        // The defaults remain in the stored list beside the new custom entry.
        QVERIFY(storedSet(*m_settings).contains(QStringLiteral("Bitwarden")));
    }
};

QTEST_GUILESS_MAIN(AppFilteringManagerTests)
#include "AppFilteringManagerTests.moc"
