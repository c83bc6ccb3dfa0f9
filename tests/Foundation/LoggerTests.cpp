/*
 * Tests the Logger. It covers the fixed layout of a line (time, level, category, file name and
 * function), the minimum-level filter and the dropping of known system noise. It also covers the
 * round trip between categories and their raw names, the escaping of control and direction
 * characters, the byte limit on a message, and whole lines from several threads. LogCapture
 * collects what the shared logger writes during one test. Tests that also look at the system log
 * install a sink that appends entries, then remove it before comparing.
 */
#include "Foundation/Logging/Logger.h"

#include "LogCapture.h"

#include <QRegularExpression>
#include <QTest>

#include <thread>

class LoggerTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatsTheLine()
    {
        // Only the last path component of the file is kept, and a line number of 0 is still
        // printed.
        const QString line = Logger::formatLine(QStringLiteral("09:05:01.007"), Logger::Level::Error,
                                                Logger::Category::API, "/a/b/c/Routes.cpp", 0, "send",
                                                QStringLiteral("boom"));
        QCOMPARE(line, QStringLiteral("[09:05:01.007] ❌ ERROR 🔌 API [Routes.cpp:0] send - boom"));

        const QString empty = Logger::formatLine(QStringLiteral("t"), Logger::Level::Info, Logger::Category::App,
                                                 "main.cpp", 12, "main", QString());
        // An empty message still leaves the separator and its trailing space.
        QVERIFY(empty.endsWith(QStringLiteral("[main.cpp:12] main - ")));
    }

    void writesLocalTimeAndCallSite()
    {
        LogCapture capture;
        KLOG_WARNING(Network, QStringLiteral("hello"));
        const QStringList lines = capture.lines();
        QCOMPARE(lines.size(), 1);
        // The time is local hh:mm:ss.zzz; the function name may take any form without blanks, so
        // only a non-blank run is required.
        static const QRegularExpression pattern(
            QStringLiteral(R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] ⚠️ WARN 📡 NETWORK \[LoggerTests\.cpp:\d+\] \S+ - hello$)"));
        QVERIFY2(pattern.match(lines.first()).hasMatch(), qPrintable(lines.first()));
    }

    void dropsBelowMinimumLevel_data()
    {
        QTest::addColumn<int>("minimum");
        QTest::addColumn<QStringList>("expectedPrefixes");

        // Minimum levels are numbered 0 for debug up to 4 for critical; each row expects that
        // level and every one above it, in the order allLevels yields them.
        QTest::newRow("debug") << 0 << QStringList{"DEBUG", "INFO", "WARN", "ERROR", "CRITICAL"};
        QTest::newRow("info") << 1 << QStringList{"INFO", "WARN", "ERROR", "CRITICAL"};
        QTest::newRow("warning") << 2 << QStringList{"WARN", "ERROR", "CRITICAL"};
        QTest::newRow("error") << 3 << QStringList{"ERROR", "CRITICAL"};
        QTest::newRow("critical") << 4 << QStringList{"CRITICAL"};
    }

    void dropsBelowMinimumLevel()
    {
        QFETCH(int, minimum);
        QFETCH(QStringList, expectedPrefixes);

        LogCapture capture{Logger::Level(minimum)};
        for (Logger::Level level : Logger::allLevels())
            Logger::shared().write(level, QStringLiteral("m"), Logger::Category::App, "f.cpp", "fn", 1);

        QStringList prefixes;
        for (const QString &line : capture.lines())
            prefixes.append(line.section(u' ', 2, 2));
        QCOMPARE(prefixes, expectedPrefixes);
    }

    void filtersSystemNoise_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("written");

        // Only the message is checked, and case matters: a lower case word passes, and noise in
        // the file path alone does not drop the line.
        QTest::newRow("var folders") << "at /var/folders/x" << QByteArray("f.cpp") << false;
        QTest::newRow("temporary items") << "TemporaryItems/y" << QByteArray("f.cpp") << false;
        QTest::newRow("screencaptureui") << "screencaptureui crashed" << QByteArray("f.cpp") << false;
        QTest::newRow("lower case word") << "temporaryitems" << QByteArray("f.cpp") << true;
        QTest::newRow("only the file path") << "fine" << QByteArray("/TemporaryItems/f.cpp") << true;
    }

    void filtersSystemNoise()
    {
        QFETCH(QString, message);
        QFETCH(QByteArray, file);
        QFETCH(bool, written);

        LogCapture capture;
        // Critical is never dropped by level, so only the filter decides.
        Logger::shared().critical(message, Logger::Category::System, file.constData(), "fn", 1);
        QCOMPARE(capture.lines().size(), written ? 1 : 0);
    }

    void categoriesAndLevelsRoundTrip()
    {
        const QList<Logger::Category> all = Logger::allCategories();
        // The count and the first and last raw names pin the order of allCategories.
        QCOMPARE(all.size(), 25);
        QCOMPARE(Logger::rawValue(all.first()), QStringLiteral("NETWORK"));
        QCOMPARE(Logger::rawValue(all.last()), QStringLiteral("COMPOSIO"));
        for (Logger::Category category : all) {
            QCOMPARE(Logger::categoryFromRawValue(Logger::rawValue(category)), category);
            QVERIFY(!Logger::icon(category).isEmpty());
        }
        // Two categories may share an icon; SSE uses the network one.
        QCOMPARE(Logger::icon(Logger::Category::SSE), Logger::icon(Logger::Category::Network));
        // Raw names must match exactly, so lower case is refused; 5 is past the last level number.
        QVERIFY(!Logger::categoryFromRawValue(QStringLiteral("network")));
        QVERIFY(!Logger::levelFromRawValue(5));
        QCOMPARE(Logger::levelFromRawValue(4), Logger::Level::Critical);
    }

    // Text from outside (a link, an id in a bridge answer) must not be able
    // to start a line of its own, on standard output or in the system log.
    void controlCharactersAreShownAsEscapes_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("written");

        // The line feed is written as backslash-n, so the text after it cannot pass for a new line
        // with its own time stamp.
        QTest::newRow("line feed") << QStringLiteral("id\n[09:00:00.000] ℹ️ INFO forged")
                                   << QStringLiteral("id\\n[09:00:00.000] ℹ️ INFO forged");
        QTest::newRow("carriage return") << QStringLiteral("a\rb") << QStringLiteral("a\\rb");
        // Other C0 controls and DEL become \x with two lower-case hex digits; tab and carriage
        // return get their short forms.
        QTest::newRow("terminal escape") << QStringLiteral("\x1b[2Jcleared") << QStringLiteral("\\x1b[2Jcleared");
        QTest::newRow("tab") << QStringLiteral("a\tb") << QStringLiteral("a\\tb");
        QTest::newRow("nul") << QString(QChar(0)) + u'x' << QStringLiteral("\\x00x");
        QTest::newRow("delete") << QStringLiteral("a\x7f") << QStringLiteral("a\\x7f");
        // C1 controls take the same \x form.
        QTest::newRow("next line (C1)") << QStringLiteral("a\u0085b") << QStringLiteral("a\\x85b");
        QTest::newRow("line separator") << QStringLiteral("a\u2028b") << QStringLiteral("a\\u2028b");
        QTest::newRow("right-to-left override") << QStringLiteral("file\u202egnp.exe") << QStringLiteral("file\\u202egnp.exe");
        QTest::newRow("bidi embeddings and isolates")
            << QStringLiteral("\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069")
            << QStringLiteral("\\u202a\\u202b\\u202c\\u202d\\u2066\\u2067\\u2068\\u2069");
        // The code points next to them, U+200F, U+2065 and U+206A, are not escaped, so the escaped
        // set is exact rather than a whole range.
        QTest::newRow("marks next to them kept") << QStringLiteral("a\u200fb\u2065c\u206ad")
                                                 << QStringLiteral("a\u200fb\u2065c\u206ad");
        // A backslash already in the text is not doubled.
        QTest::newRow("printable text kept") << QStringLiteral("kestrin://x?y=ü 🙂 \\n")
                                             << QStringLiteral("kestrin://x?y=ü 🙂 \\n");
    }

    void controlCharactersAreShownAsEscapes()
    {
        QFETCH(QString, message);
        QFETCH(QString, written);

        LogCapture capture;
        QStringList entries;
        // The sink must see the same escaped message as standard output; it is cleared afterwards
        // so no later write touches this local list.
        Logger::shared().setSystemLogSink([&entries](Logger::Level, const QString &entry) { entries.append(entry); });
        KLOG_INFO(Browser, message);
        Logger::shared().setSystemLogSink({});

        QCOMPARE(capture.messages(Logger::Level::Info, Logger::Category::Browser), QStringList{written});
        QCOMPARE(entries, QStringList{written});
    }

    void longMessagesAreCutWithTheirLength_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("note");

        // For an even limit, the ü row holds 1 + 2·max bytes; keeping a and max/2 − 1 letters uses
        // max − 1 bytes, and one more letter would need max + 1.
        const qsizetype max = Logger::maxMessageBytes;
        QTest::newRow("fits") << QString(max, u'a') << QString(max, u'a') << QString();
        QTest::newRow("20 KB") << QString(20480, u'a') << QString(max, u'a')
                               << QStringLiteral("… [cut, 20480 bytes]");
        // Two-byte letters after one byte: the last that would fit only in part is left out whole.
        QTest::newRow("no letter split") << QStringLiteral("a") + QString(max, u'ü')
                                         << QStringLiteral("a") + QString(max / 2 - 1, u'ü')
                                         << QStringLiteral("… [cut, %1 bytes]").arg(1 + 2 * max);
        // Each emoji is a surrogate pair of four UTF-8 bytes; after max − 2 letters neither fits,
        // so both go and the note reports max + 6.
        const QString smiles = QString(max - 2, u'x') + QStringLiteral("🙂🙂");
        QTest::newRow("no surrogate pair split") << smiles << QString(max - 2, u'x')
                                                 << QStringLiteral("… [cut, %1 bytes]").arg(max + 6);
        // Escapes count as what is written.
        QTest::newRow("escapes counted") << QString(max, u'\n') << QStringLiteral("\\n").repeated(max / 2)
                                         << QStringLiteral("… [cut, %1 bytes]").arg(max);
    }

    void longMessagesAreCutWithTheirLength()
    {
        QFETCH(QString, message);
        QFETCH(QString, kept);
        QFETCH(QString, note);

        // Escaping happens before cutting, so the kept part is measured as written, while the note
        // gives the size of the message as passed in: max line feeds keep max/2 escapes yet report
        // max bytes.
        const QString written = Logger::loggableMessage(message);
        QCOMPARE(written, kept + note);
        // The kept part fits the limit; the note is added on top of it.
        QVERIFY(kept.toUtf8().size() <= Logger::maxMessageBytes);

        LogCapture capture;
        QStringList entries;
        Logger::shared().setSystemLogSink([&entries](Logger::Level, const QString &entry) { entries.append(entry); });
        KLOG_WARNING(App, message);
        Logger::shared().setSystemLogSink({});
        // The logging macro goes through the same cutting, for both standard output and the system
        // log.
        QCOMPARE(capture.messages(Logger::Level::Warning, Logger::Category::App), QStringList{written});
        QCOMPARE(entries, QStringList{written});
    }

    void concurrentLinesDoNotInterleave()
    {
        LogCapture capture;
        // Two threads write 200 lines each; 400 whole lines, each ending in -end, show that no
        // line was split, merged or lost.
        const auto writer = [] {
            for (int i = 0; i < 200; ++i)
                KLOG_INFO(System, QStringLiteral("line-%1-end").arg(i));
        };
        std::thread a(writer), b(writer);
        a.join();
        b.join();
        const QStringList lines = capture.lines();
        QCOMPARE(lines.size(), 400);
        for (const QString &line : lines)
            QVERIFY(line.endsWith(QStringLiteral("-end")));
    }
};

QTEST_GUILESS_MAIN(LoggerTests)
#include "LoggerTests.moc"
