/*
 * Runs the layering checker two ways. The first is against the real program, using the links file
 * and source root the build passes in as string macros. The second is against a small tree written
 * to a temporary folder, where each data row plants one kind of fault and names the exact messages
 * expected. Every real-program test builds a fresh checker, so each one rescans the sources.
 */
#include "LibraryIncludeChecker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The build graph as the sources use it: what a file includes its library
// must link, and what a library links it must use.
class LibraryIncludeTests : public QObject
{
    Q_OBJECT

private:
    static LibraryIncludeChecker programChecker()
    {
        const QList<LibraryIncludeChecker::Library> libraries =
            LibraryIncludeChecker::readLinksFile(QStringLiteral(KESTRIN_LIBRARY_LINKS_FILE));
        return LibraryIncludeChecker(QStringLiteral(KESTRIN_SOURCE_ROOT), libraries);
    }

    static void writeFile(const QString &path, const QByteArray &content)
    {
        // QVERIFY records the failure but returns only from this helper, so the calling test runs
        // on and fails at its own comparisons.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

private Q_SLOTS:
    void readsTheBuildsLinks()
    {
        const auto libraries = LibraryIncludeChecker::readLinksFile(QStringLiteral(KESTRIN_LIBRARY_LINKS_FILE));
        // Guards the other tests: with no libraries read, every include would be ownerless and
        // both checks would come back empty.
        QVERIFY(libraries.size() > 10);
        const LibraryIncludeChecker checker = programChecker();
        QCOMPARE(checker.owner(QStringLiteral(KESTRIN_SOURCE_ROOT "/AppState/AppState.h")),
                 QStringLiteral("KestrinAppState"));
        // Passes whether the link is direct or through other libraries, since reachable follows
        // links transitively.
        QVERIFY(checker.reachable(QStringLiteral("KestrinApp")).contains(QStringLiteral("KestrinFoundation")));
    }

    void sourcesIncludeOnlyWhatTheirLibraryLinks()
    {
        const QStringList faults = programChecker().includesOutsideLinks();
        // On failure the message lists every offending include, one per line.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    void everyLinkHasAnIncludeBehindIt()
    {
        const QStringList faults = programChecker().linksWithoutInclude();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    void libraryDoesNotReach_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("target");
        // No library in this list may reach the widget module, not even through its links.
        for (const char *lower : {"KestrinFoundation", "KestrinPlatform", "KestrinShared", "KestrinBackend",
                                  "KestrinDatabase", "KestrinUtilities", "KestrinMachineCommands", "KestrinAppState"})
            QTest::newRow(lower) << lower << "Qt6::Widgets";
        QTest::newRow("store without commands") << "KestrinAppState" << "KestrinMachineCommands";
        QTest::newRow("store without sound server") << "KestrinAppState" << "KestrinPlatformAudio";
    }

    void libraryDoesNotReach()
    {
        QFETCH(QString, library);
        QFETCH(QString, target);
        const QSet<QString> reached = programChecker().reachable(library);
        QVERIFY2(!reached.contains(target), qPrintable(library + QStringLiteral(" reaches ") + target));
    }

    void findsPlantedFaults_data()
    {
        QTest::addColumn<QByteArray>("appSource");
        QTest::addColumn<QStringList>("outsideLinks");
        QTest::addColumn<QStringList>("linksWithoutInclude");

        // App.cpp includes a linked library's header and its own one. The angle-bracket include is
        // ignored, and since Store's header is included, the link to Store counts as used.
        QTest::newRow("clean") << QByteArray("#include \"Store/Store.h\"\n#include \"App/Own.h\"\n#include <QObject>\n")
                               << QStringList{} << QStringList{};
        // Base is reached only through Store's link, so the include passes. The link check looks
        // only at App's direct links, and App does not link Base, so it reports nothing either.
        QTest::newRow("include through a link of a link")
            << QByteArray("#include \"Store/Store.h\"\n#include \"Base/Base.h\"\n") << QStringList{} << QStringList{};
        QTest::newRow("include of an unlinked library")
            << QByteArray("#include \"Store/Store.h\"\n\n#include \"Widgets/Button.h\"\n")
            << QStringList{QStringLiteral("App/App.cpp:3 includes Widgets/Button.h of Widgets, which App does not link")}
            << QStringList{};
        // A bare name resolves beside the includer, to App/Own.h, so App includes only its own
        // header and its link to Store is unused. Its link to the Qt6 target is not reported,
        // since that name is not a library in the table.
        QTest::newRow("link without include")
            << QByteArray("#include \"Own.h\"\n") << QStringList{}
            << QStringList{QStringLiteral("App links Store but includes none of its headers")};
    }

    void findsPlantedFaults()
    {
        QFETCH(QByteArray, appSource);
        QFETCH(QStringList, outsideLinks);
        QFETCH(QStringList, linksWithoutInclude);

        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        const QString src = tree.path() + QStringLiteral("/src");
        // Store.h includes Base.h, but that include is Store's own and Store links Base, so it
        // never appears in the expected lists.
        writeFile(src + QStringLiteral("/Base/Base.h"), "#pragma once\n");
        writeFile(src + QStringLiteral("/Store/Store.h"), "#pragma once\n#include \"Base/Base.h\"\n");
        writeFile(src + QStringLiteral("/Widgets/Button.h"), "#pragma once\n");
        writeFile(src + QStringLiteral("/App/Own.h"), "#pragma once\n");
        writeFile(src + QStringLiteral("/App/App.cpp"), appSource);

        // Source folders sit under the scanned root, so messages name files relative to it, as in
        // App/App.cpp.
        const LibraryIncludeChecker checker(src, {{QStringLiteral("Base"), src + QStringLiteral("/Base"), {}},
                                                  {QStringLiteral("Store"), src + QStringLiteral("/Store"),
                                                   {QStringLiteral("Base"), QStringLiteral("Qt6::Core")}},
                                                  {QStringLiteral("Widgets"), src + QStringLiteral("/Widgets"), {}},
                                                  {QStringLiteral("App"), src + QStringLiteral("/App"),
                                                   {QStringLiteral("Store"), QStringLiteral("Qt6::Widgets")}}});
        QCOMPARE(checker.includesOutsideLinks(), outsideLinks);
        QCOMPARE(checker.linksWithoutInclude(), linksWithoutInclude);
    }
};

QTEST_GUILESS_MAIN(LibraryIncludeTests)
#include "LibraryIncludeTests.moc"
