/*
 * Checks how DomainFilteringManager turns a comma-separated text kept in settings into a set of
 * lower-case blocked entries, and how it judges addresses against that set and its built-in list.
 * Each test builds the manager over a fresh INI file in a temporary folder. Construction reads the
 * stored custom text and writes both the text and the parsed set back. A text set later counts
 * only after updateBlockedDomainsFromText. The rows also pin extractDomain's host rules and show
 * that a match inside an address's path does not block.
 */
#include "ActivityTracking/Privacy/DomainFilteringManager.h"

#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

// Reads the stored list of blocked entries as a set, so comparisons ignore its order and any
// repeats.
QSet<QString> storedSet(QSettings &settings)
{
    const QStringList domains =
        settings.value(QLatin1StringView(DomainFilteringManager::userDefaultsKey)).toStringList();
    return QSet<QString>(domains.cbegin(), domains.cend());
}

} // namespace

class DomainFilteringManagerTests : public QObject
{
    Q_OBJECT

private:
    // Created once with the test object and shared by every test; init renews only the settings
    // file inside it.
    QTemporaryDir m_folder;
    // Owned here and handed to each manager as a raw pointer; cleanup releases it after every
    // test.
    std::unique_ptr<QSettings> m_settings;

    // Puts a custom text in place before a manager is built, so that the constructor reads it.
    void storeCustomText(const QString &text)
    {
        m_settings->setValue(QLatin1StringView(DomainFilteringManager::customDomainsKey), text);
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_folder.isValid());
        // Removing the file first means no key from an earlier test survives, since every test
        // shares the folder.
        QFile::remove(m_folder.filePath(QStringLiteral("settings.ini")));
        m_settings = std::make_unique<QSettings>(m_folder.filePath(QStringLiteral("settings.ini")),
                                                 QSettings::IniFormat);
    }

    // Destroying the settings here lets them write out pending changes before the next init
    // removes the file; if they were destroyed only when init replaces them, that write could
    // recreate the file after its removal.
    void cleanup() { m_settings.reset(); }

    void extractDomain_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("host");

        QTest::newRow("scheme, www, capitals, port, path")
            << "https://www.News.Example.com:8443/a/b?q=1" << "news.example.com";
        QTest::newRow("capital scheme") << "HTTPS://blocked.example/x" << "blocked.example";
        QTest::newRow("mixed-case scheme") << "Http://Mixed.Example" << "mixed.example";
        QTest::newRow("ftp") << "ftp://files.example.org/pub" << "files.example.org";
        QTest::newRow("file") << "FILE:///home/user/page.html" << "";
        QTest::newRow("no scheme") << "example.com/path/page" << "example.com";
        QTest::newRow("port without path") << "localhost:3000" << "localhost";
        QTest::newRow("www in the middle stays") << "https://mail.www.example.com/" << "mail.www.example.com";
        QTest::newRow("www in capitals stays") << "WWW.example.com" << "www.example.com";
        QTest::newRow("only the first www goes") << "https://www.www.example.com" << "www.example.com";
        QTest::newRow("a scheme further on is removed too")
            << "go.example/?to=https://other.example" << "go.example";
        // An address bar's text: no scheme, and a query or fragment straight after the host.
        QTest::newRow("query after the host") << "mybank.ch?iban=CH93" << "mybank.ch";
        QTest::newRow("fragment after the host") << "mybank.ch#konto" << "mybank.ch";
    }

    void extractDomain()
    {
        QFETCH(QString, address);
        QFETCH(QString, host);

        QCOMPARE(DomainFilteringManager::extractDomain(address), host);
    }

    void withNothingStoredNoCustomDomainIsBlockedAndBothKeysWritten()
    {
        const DomainFilteringManager filter(m_settings.get());

        QVERIFY(filter.blockedDomains().isEmpty());
        // sync flushes the manager's writes to the file, so a second QSettings over the same path
        // sees them.
        m_settings->sync();
        QSettings reread(m_settings->fileName(), QSettings::IniFormat);
        // The key names are spelled out here rather than taken from the constants, so renaming a
        // constant breaks this test instead of silently leaving existing settings files unread.
        QVERIFY(reread.contains(QStringLiteral("CustomBlockedDomainsText")));
        QVERIFY(reread.contains(QStringLiteral("BlockedDomainsForRecording")));
        QVERIFY(storedSet(reread).isEmpty());
    }

    void theStoredTextIsParsedIntoLowerCaseDomains()
    {
        // Commas separate entries. The blanks and the newline around each piece are trimmed, empty
        // pieces are dropped and the rest is lower-cased, which gives two entries from this text.
        storeCustomText(QStringLiteral(" Foo.Example ,,BAR.example\n, ,"));

        const DomainFilteringManager filter(m_settings.get());

        const QSet<QString> expected{QStringLiteral("foo.example"), QStringLiteral("bar.example")};
        // The raw text is kept exactly as stored; only the set is normalised.
        QCOMPARE(filter.customBlockedDomainsText(), QStringLiteral(" Foo.Example ,,BAR.example\n, ,"));
        QCOMPARE(filter.blockedDomains(), expected);
        // Construction also writes the parsed set back under the list key.
        QCOMPARE(storedSet(*m_settings), expected);
    }

    // Rows pair a custom text with an address, and a missing address is never blocked. Custom
    // entries match anywhere inside the lower-cased host ("social" blocks
    // "antisocial.example.org") but not in the path. So an entry that carries a scheme or a path
    // can never match a host.
    void isDomainBlocked_data()
    {
        QTest::addColumn<QString>("customText");
        QTest::addColumn<std::optional<QString>>("address");
        QTest::addColumn<bool>("blocked");

        const auto address = [](const char *text) { return std::optional<QString>(QString::fromUtf8(text)); };
        QTest::newRow("no address") << QString() << std::optional<QString>() << false;
        QTest::newRow("an allowed site") << QString() << address("https://news.example.com/today") << false;
        QTest::newRow("built-in word") << QString() << address("https://www.pornhub.com/view") << true;
        QTest::newRow("built-in, capitals") << QString() << address("HTTPS://XVIDEOS.com/") << true;
        QTest::newRow("custom, capital scheme")
            << QStringLiteral("blocked.example") << address("HTTPS://blocked.example/x") << true;
        QTest::newRow("custom in mixed case, sub-domain")
            << QStringLiteral("Blocked.Example") << address("https://sub.blocked.example/a") << true;
        QTest::newRow("custom with a scheme never matches")
            << QStringLiteral("https://blocked.example") << address("https://blocked.example/") << false;
        QTest::newRow("custom with a path never matches")
            << QStringLiteral("blocked.example/private") << address("https://blocked.example/private") << false;
        QTest::newRow("custom single word") << QStringLiteral("social") << address("https://antisocial.example.org")
                                            << true;
        QTest::newRow("custom other domain") << QStringLiteral("example.org") << address("https://example.com")
                                             << false;
        QTest::newRow("custom lies in the path only")
            << QStringLiteral("secret") << address("https://docs.example.com/secret") << false;
        // A scheme-less address with a path and query still yields the host "mybank.ch", which
        // matches the entry.
        QTest::newRow("custom, an address bar's text with an unlisted suffix")
            << QStringLiteral("mybank.ch") << address("mybank.ch/konto?iban=CH93") << true;
    }

    void isDomainBlocked()
    {
        QFETCH(QString, customText);
        QFETCH(std::optional<QString>, address);
        QFETCH(bool, blocked);
        storeCustomText(customText);

        const DomainFilteringManager filter(m_settings.get());

        QCOMPARE(filter.isDomainBlocked(address), blocked);
        // The copy the accessibility reader takes judges alike.
        if (address)
            QCOMPARE(filter.blockedAddressTest()(*address), blocked);
    }

    void everyBuiltInEntryBlocksTheHostsHoldingIt()
    {
        const DomainFilteringManager filter(m_settings.get());

        for (const QString &entry : DomainFilteringManager::nsfwDomains()) {
            QCOMPARE(entry, entry.toLower());
            QVERIFY2(filter.isDomainBlocked(QStringLiteral("https://www.%1.example/x").arg(entry.toUpper())),
                     qPrintable(entry));
        }
        // A documentation host must not count as a built-in entry.
        QVERIFY(!DomainFilteringManager::isNSFWDomain(QStringLiteral("docs.qt.io")));
    }

    void aNewTextTakesEffectOnlyWithTheUpdate()
    {
        DomainFilteringManager filter(m_settings.get());
        QSignalSpy setChanged(&filter, &DomainFilteringManager::blockedDomainsChanged);

        // Setting the text only keeps it in the manager: neither the blocking nor the settings
        // change yet, as the next two checks show.
        filter.setCustomBlockedDomainsText(QStringLiteral("Blocked.Example"));

        QVERIFY(!filter.isDomainBlocked(QStringLiteral("https://blocked.example")));
        QCOMPARE(m_settings->value(QLatin1StringView(DomainFilteringManager::customDomainsKey)).toString(), QString());

        // The update parses the pending text, signals the new set, and stores the text as typed
        // and the set lower-cased.
        filter.updateBlockedDomainsFromText();

        // This checks only that the signal fired at least once, not how often.
        QVERIFY(!setChanged.isEmpty());
        QVERIFY(filter.isDomainBlocked(QStringLiteral("https://blocked.example")));
        QCOMPARE(m_settings->value(QLatin1StringView(DomainFilteringManager::customDomainsKey)).toString(),
                 QStringLiteral("Blocked.Example"));
        QCOMPARE(storedSet(*m_settings), QSet<QString>({QStringLiteral("blocked.example")}));
    }
};

QTEST_GUILESS_MAIN(DomainFilteringManagerTests)
#include "DomainFilteringManagerTests.moc"
