/*
 * Tests two layers of configuration. EnvFileTable parses env-file text into a table, loads the
 * public and secret files from a folder and applies the production override. Env answers lookups
 * from a table installed with setVars, lets a non-empty process variable win, and strips quotes
 * and expands a leading tilde on the way out. Tests that replace Env's table save it with vars
 * first and put it back at the end.
 */
#include "Foundation/Config/Env.h"
#include "Foundation/Config/EnvFileTable.h"

#include "ScopedEnv.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class EnvTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsesEnvFileLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("value");

        QTest::newRow("plain") << "KEY=value" << "KEY" << true << "value";
        // Blanks and tabs around both the key and the value are trimmed.
        QTest::newRow("blanks and tabs trimmed") << " \tKEY \t=  value\t " << "KEY" << true << "value";
        // A line with nothing after the sign stores no entry, yet a single blank after it does,
        // trimming to an empty value; these two rows pin that difference.
        QTest::newRow("nothing after sign") << "KEY=" << "KEY" << false << "";
        QTest::newRow("one blank after sign") << "KEY= " << "KEY" << true << "";
        // Only the first sign splits key from value; later signs belong to the value.
        QTest::newRow("further equals signs kept") << "KEY=a=b==c" << "KEY" << true << "a=b==c";
        QTest::newRow("value begins with sign") << "KEY==b" << "KEY" << true << "=b";
        // A leading sign is skipped before the split, so =KEY=v reads as KEY=v.
        QTest::newRow("leading sign ignored") << "=KEY=v" << "KEY" << true << "v";
        // A leading # does not make a comment; the key simply keeps the sign.
        QTest::newRow("number sign is no comment") << "#KEY=v" << "#KEY" << true << "v";
        // Quotes stay in the table; Env::get strips them later, as expandsTildeAndStripsQuotes
        // checks.
        QTest::newRow("quotes kept in table") << "KEY=\"v\"" << "KEY" << true << "\"v\"";
        QTest::newRow("later line wins") << "KEY=a\nKEY=b" << "KEY" << true << "b";
        QTest::newRow("CRLF line ends") << "A=1\r\nKEY=v\r\n" << "KEY" << true << "v";
        // U+2028 ends a line just as a newline does.
        QTest::newRow("unicode line separator") << QStringLiteral("A=1\u2028KEY=v") << "KEY" << true << "v";
        QTest::newRow("no sign at all") << "KEY" << "KEY" << false << "";
    }

    void parsesEnvFileLines()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(bool, present);
        QFETCH(QString, value);

        EnvFileTable::Table table;
        EnvFileTable::parseInto(table, text);
        QCOMPARE(table.contains(key), present);
        if (present)
            QCOMPARE(table.value(key), value);
    }

    // A line made only of signs leaves no entry at all, not even one with an empty key.
    void ignoresLinesOfOnlyEqualsSigns()
    {
        EnvFileTable::Table table;
        EnvFileTable::parseInto(table, u"==\n=\n");
        QVERIFY(table.isEmpty());
    }

    void secretFileWinsAndMissingFilesAreSilent()
    {
        QTemporaryDir dir;
        // Both files sit in the folder given to load. For A the secret file's value wins, while B,
        // found only in the public file, is still kept.
        QVERIFY(TestFiles::writeFile(dir.filePath(QStringLiteral(".env.public")), "A=public\nB=only-public\n"));
        QVERIFY(TestFiles::writeFile(dir.filePath(QStringLiteral(".env.secret")), "A=secret\n"));
        const auto table = EnvFileTable::load(dir.path());
        QCOMPARE(table.value(QStringLiteral("A")), QStringLiteral("secret"));
        QCOMPARE(table.value(QStringLiteral("B")), QStringLiteral("only-public"));

        // A folder with neither file yields an empty table and no error.
        QTemporaryDir empty;
        QVERIFY(EnvFileTable::load(empty.path()).isEmpty());
    }

    void productionOverride_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expectedUrl");
        QTest::addColumn<QString>("expectedKey");

        // Each row starts from the development URL and key; the PROD_ entries replace them unless
        // TESTING is true.
        const QString base = QStringLiteral("SUPABASE_URL=dev-url\nSUPABASE_KEY=dev-key\n");
        QTest::newRow("override applies") << base + "PROD_SUPABASE_URL=prod-url\nPROD_SUPABASE_KEY=prod-key"
                                          << "prod-url" << "prod-key";
        // TESTING is compared without regard to case, so True turns the override off for both
        // entries.
        QTest::newRow("TESTING true in any case") << base + "TESTING=True\nPROD_SUPABASE_URL=prod-url"
                                                  << "dev-url" << "dev-key";
        // Any other TESTING value leaves the override on; only the URL has a production entry
        // here, so the key stays as it was.
        QTest::newRow("TESTING other value") << base + "TESTING=yes\nPROD_SUPABASE_URL=prod-url"
                                             << "prod-url" << "dev-key";
        // The blank after the sign stores an empty production key, which the override skips rather
        // than blanking the development key.
        QTest::newRow("empty production key ignored") << base + "PROD_SUPABASE_KEY= " << "dev-url" << "dev-key";
    }

    void productionOverride()
    {
        QFETCH(QString, text);
        QFETCH(QString, expectedUrl);
        QFETCH(QString, expectedKey);

        EnvFileTable::Table table;
        EnvFileTable::parseInto(table, text);
        EnvFileTable::applyProductionOverride(table);
        QCOMPARE(table.value(QStringLiteral("SUPABASE_URL")), expectedUrl);
        QCOMPARE(table.value(QStringLiteral("SUPABASE_KEY")), expectedKey);
    }

    void processEnvironmentTakesPrecedence()
    {
        const auto saved = Env::vars();
        Env::setVars({{QStringLiteral("KESTRIN_TEST_KEY"), QStringLiteral("from-file")},
                      {QStringLiteral("KESTRIN_TEST_EMPTY"), QString()}});

        // With the process variable given an empty value, Env::get still answers from the table.
        ScopedEnv env("KESTRIN_TEST_KEY", "");
        QCOMPARE(Env::get(QStringLiteral("KESTRIN_TEST_KEY")), QStringLiteral("from-file"));
        env.set("KESTRIN_TEST_KEY", "from-process");
        QCOMPARE(Env::get(QStringLiteral("KESTRIN_TEST_KEY")), QStringLiteral("from-process"));
        // An empty value in the table and a key found nowhere both come back empty.
        QCOMPARE(Env::get(QStringLiteral("KESTRIN_TEST_EMPTY")), QString());
        QCOMPARE(Env::get(QStringLiteral("KESTRIN_TEST_NOWHERE")), QString());

        Env::setVars(saved);
    }

    void expandsTildeAndStripsQuotes_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");

        const QString home = QDir::homePath();
        QTest::newRow("quoted") << "\"value\"" << "value";
        // Both quotes in front are removed, while a quote inside a value is kept.
        QTest::newRow("two quotes in front") << "\"\"value\"" << "value";
        QTest::newRow("inner quote stays") << "va\"lue" << "va\"lue";
        QTest::newRow("tilde path") << "~/Documents" << home + "/Documents";
        QTest::newRow("quoted tilde path") << "\"~/Documents\"" << home + "/Documents";
        // With no opening quote, the closing one stays after expansion.
        QTest::newRow("tilde path keeps trailing quote") << "~/Documents\"" << home + "/Documents\"";
        // Only a tilde followed by a slash is expanded; ~user is returned unchanged.
        QTest::newRow("tilde without slash") << "~user" << "~user";
    }

    void expandsTildeAndStripsQuotes()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);

        const auto saved = Env::vars();
        Env::setVars({{QStringLiteral("KESTRIN_TEST_VALUE"), stored}});
        QCOMPARE(Env::get(QStringLiteral("KESTRIN_TEST_VALUE")), expected);
        Env::setVars(saved);
    }
};

QTEST_GUILESS_MAIN(EnvTests)
#include "EnvTests.moc"
