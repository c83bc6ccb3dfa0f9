/*
 * Tests the static helpers of AppMentionParser. shouldShowSuggestions finds the @-word that ends
 * at the cursor and returns its query. extractMentions collects lower-cased mention words without
 * duplicates. insertMention swaps in or inserts "@name " and returns the new cursor. filterApps
 * matches, orders and logs AppSuggestion rows. Every cursor here counts user-perceived characters,
 * so an emoji, a flag or a decomposed accent each counts as one. That is why the tests go through
 * CharacterOffsets and use the shared text constants. The catalogue and appNames helpers feed
 * filterApps and read back its order.
 */
#include "Utilities/Extensions/AppMentionParser.h"
#include "Utilities/Extensions/CharacterOffsets.h"

#include "Foundation/Logging/Logger.h"

#include "LogCapture.h"

#include <QSet>
#include <QTest>

namespace {

// The id is "id-" plus the name (for example "id-zoom"), and no icon URL is set.
AppItem app(const QString &name, const QString &displayName, bool connected)
{
    return AppItem(QStringLiteral("id-") + name, name, displayName, connected, std::nullopt);
}

// Input order differs from the expected order on purpose; "gmailwork" shares
// its display name with "gmail" and must stay after it.
QList<AppItem> catalogue()
{
    return {
        app(QStringLiteral("zoom"), QStringLiteral("zoom"), true),
        app(QStringLiteral("gmail"), QStringLiteral("Gmail"), true),
        app(QStringLiteral("asana"), QStringLiteral("Asana"), false),
        app(QStringLiteral("gcal"), QStringLiteral("Google Calendar"), true),
        app(QStringLiteral("airtable"), QStringLiteral("airtable"), true),
        app(QStringLiteral("zendesk"), QStringLiteral("Zendesk"), true),
        app(QStringLiteral("gmailwork"), QStringLiteral("Gmail"), true),
    };
}

// Keeps the result order, so a comparison also checks the sorting.
QStringList appNames(const QList<AppSuggestion> &suggestions)
{
    QStringList names;
    for (const AppSuggestion &suggestion : suggestions)
        names.append(suggestion.appName);
    return names;
}

// One code point held in two UTF-16 units: it counts as one character but has length 2.
const QString emoji = QStringLiteral("\U0001F600");
// One character of several code points: a flag and an accented letter.
const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
const QString decomposedE = QStringLiteral("e\u0301");

} // namespace

class AppMentionParserTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // In these rows the @ opens suggestions only at the start of the text or after a plain space.
    // A tab, a line break, a letter or another @ before it does not count. The word may hold
    // letters, digits, underscores and combining marks, and it must end exactly at the cursor. A
    // single line break after the word at the very end is tolerated.
    void shouldShowSuggestions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor"); // characters; -1: at the end
        QTest::addColumn<bool>("show");
        QTest::addColumn<QString>("query");

        QTest::newRow("lone @") << "@" << -1 << true << "";
        QTest::newRow("after blank") << "Ask @gm" << -1 << true << "gm";
        QTest::newRow("case kept") << "Ask @GM" << -1 << true << "GM";
        QTest::newRow("underscore and digits") << "@my_app2" << -1 << true << "my_app2";
        QTest::newRow("accented, composed") << "Ask @caf\u00e9" << -1 << true << "caf\u00e9";
        QTest::newRow("accented, decomposed") << "@cafe\u0301" << -1 << true << "cafe\u0301";
        // Cursor 7 is the end of "Ask @gm", so "later" does not belong to the query.
        QTest::newRow("cursor mid-text") << "Ask @gm later" << 7 << true << "gm";
        QTest::newRow("before final LF") << "Ask @gm\n" << -1 << true << "gm";
        QTest::newRow("before final CRLF") << "Ask @gm\r\n" << -1 << true << "gm";
        QTest::newRow("emoji before") << emoji + " @gm" << -1 << true << "gm";
        // emoji(1), space(2), @(3), g(4), m(5): character 5 ends "gm", although the UTF-16 index
        // there is 6.
        QTest::newRow("emoji counts one, cursor mid-text") << emoji + " @gm later" << 5 << true << "gm";
        // The flag is four code units but one character: flag(1), space(2), @(3), g(4).
        QTest::newRow("flag counts one, cursor mid-text") << flag + " @g later" << 4 << true << "g";
        // The text is 5 characters long, so 6 lies past the end, even though 6 is the UTF-16
        // length.
        QTest::newRow("cursor past end counted in characters") << emoji + " @gm" << 6 << false << "";
        QTest::newRow("e-mail") << "mail bob@gm" << -1 << false << "";
        QTest::newRow("double @") << "@@gm" << -1 << false << "";
        QTest::newRow("after line break") << "hi\n@gm" << -1 << false << "";
        QTest::newRow("after tab") << "hi\t@gm" << -1 << false << "";
        // The cursor sits after "x", so the word "gm" does not reach it.
        QTest::newRow("word does not reach cursor") << "@gm x" << -1 << false << "";
        QTest::newRow("hyphen ends word") << "@google-ca" << -1 << false << "";
        QTest::newRow("cursor 0") << "@gm" << 0 << false << "";
        QTest::newRow("negative cursor") << "@gm" << -5 << false << "";
        QTest::newRow("cursor past end") << "@gm" << 4 << false << "";
        QTest::newRow("empty text") << "" << -1 << false << "";
    }

    void shouldShowSuggestions()
    {
        QFETCH(QString, text);
        QFETCH(int, cursor);
        QFETCH(bool, show);
        QFETCH(QString, query);

        // Turns -1 into the character count, so "at the end" rows stay right for text holding
        // emoji or flags.
        const auto result
            = AppMentionParser::shouldShowSuggestions(text, cursor == -1 ? CharacterOffsets::characterCount(text) : cursor);
        QCOMPARE(result.show, show);
        QCOMPARE(result.query, query);
    }

    // Unlike suggestions, mentions count after a line break, a tab or a no-break space. A mention
    // needs at least one word character. Each word is lower-cased, and a repeat keeps only its
    // first place.
    void extractMentions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("mentions");

        QTest::newRow("case folded, deduplicated")
            << "@Gmail, @slack. and @gmail" << QStringList{"gmail", "slack"};
        QTest::newRow("hyphen ends word") << "@google-calendar" << QStringList{"google"};
        QTest::newRow("e-mail") << "x@gmail" << QStringList{};
        QTest::newRow("double @") << "@@gmail" << QStringList{};
        QTest::newRow("not an app") << "Ask @bob about it" << QStringList{"bob"};
        QTest::newRow("after line break and tab")
            << "hi\n@gm\t@slack" << QStringList{"gm", "slack"};
        QTest::newRow("after no-break space") << "hi\u00a0@gm" << QStringList{"gm"};
        QTest::newRow("adjacent mentions") << "@a @b @a" << QStringList{"a", "b"};
        QTest::newRow("decomposed accent") << "@Cafe\u0301" << QStringList{"cafe\u0301"};
        QTest::newRow("lone @") << "say @ now" << QStringList{};
    }

    void extractMentions()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, mentions);

        // The known apps change nothing: people are mentioned by name too.
        for (const QList<AppItem> &apps : {QList<AppItem>{}, catalogue()}) {
            const auto result = AppMentionParser::extractMentions(text, apps);
            QCOMPARE(result.apps, mentions);
            QCOMPARE(result.text, text);
        }
    }

    // The word under the cursor is replaced by "@gmail " and the cursor lands after the added
    // space. Without an @-word, "@gmail " is inserted at the cursor. A cursor of 0, or one past
    // the end in characters, leaves the text and cursor unchanged.
    void insertMention_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<int>("newCursor");

        QTest::newRow("completes word") << "Ask @gm" << 7 << "Ask @gmail " << 11;
        // The added space sits next to the existing one, so the result has two spaces before
        // "later".
        QTest::newRow("text after kept") << "Ask @gm later" << 7 << "Ask @gmail  later" << 11;
        QTest::newRow("lone @") << "@" << 1 << "@gmail " << 7;
        QTest::newRow("no @: inserted at cursor") << "Ask " << 4 << "Ask @gmail " << 11;
        QTest::newRow("no @, mid-text") << "Ask later" << 4 << "Ask @gmail later" << 11;
        // Unlike shouldShowSuggestions, an @ glued to a word is still replaced here.
        QTest::newRow("glued @ still replaced") << "bob@gm" << 6 << "bob@gmail " << 10;
        // Cursor 8 is after the line break. "@gm" is removed from before it and "@gmail " is added
        // after it: "Ask " (4) + "\n" (5) + "@gmail " (12).
        QTest::newRow("word moved past final line break") << "Ask @gm\n" << 8 << "Ask \n@gmail " << 12;
        QTest::newRow("emoji before") << emoji + " @gm" << 5 << emoji + " @gmail " << 9;
        QTest::newRow("emojis before and after")
            << emoji + " @gm " + emoji << 5 << emoji + " @gmail  " + emoji << 9;
        // flag(1), space(2), then the 7 characters of "@gmail " give cursor 9.
        QTest::newRow("no @ after a flag") << flag + " " << 2 << flag + " @gmail " << 9;
        // The decomposed "é" is one character: é(1), space(2), @(3), g(4); the result is 2 + 7 =
        // 9.
        QTest::newRow("accent before, decomposed") << decomposedE + " @g" << 4 << decomposedE + " @gmail " << 9;
        // The text is 5 characters long, so cursor 6 is out of range and nothing changes.
        QTest::newRow("past end in characters") << emoji + " @gm" << 6 << emoji + " @gm" << 6;
        QTest::newRow("cursor 0") << "Ask @gm" << 0 << "Ask @gm" << 0;
        QTest::newRow("cursor past end") << "Ask @gm" << 8 << "Ask @gm" << 8;
        QTest::newRow("empty text") << "" << 0 << "" << 0;
    }

    void insertMention()
    {
        QFETCH(QString, text);
        QFETCH(int, cursor);
        QFETCH(QString, newText);
        QFETCH(int, newCursor);

        const auto result = AppMentionParser::insertMention(QStringLiteral("gmail"), text, cursor);
        QCOMPARE(result.text, newText);
        QCOMPARE(result.cursorPosition, newCursor);
    }

    void filterApps_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("includeDisconnected");
        QTest::addColumn<QStringList>("expected");

        // Connected first; then display names in code-point order, so "Z"
        // sorts before "a" and equal names keep their input order.
        QTest::newRow("empty query, all")
            << "" << true
            << QStringList{"gmail", "gmailwork", "gcal", "zendesk", "airtable", "zoom", "asana"};
        QTest::newRow("empty query, connected only")
            << "" << false << QStringList{"gmail", "gmailwork", "gcal", "zendesk", "airtable", "zoom"};
        // Only "Google Calendar" holds "goo"; the name "gcal" does not.
        QTest::newRow("display name only") << "goo" << true << QStringList{"gcal"};
        QTest::newRow("query case ignored") << "GM" << true << QStringList{"gmail", "gmailwork"};
        QTest::newRow("disconnected match") << "asa" << true << QStringList{"asana"};
        // Leaving out disconnected apps drops asana even though it matches.
        QTest::newRow("disconnected never offered") << "asa" << false << QStringList{};
        // A match in the name or the display name counts: zoom and Zendesk hold no "a" and drop
        // out.
        QTest::newRow("name or display name")
            << "a" << true << QStringList{"gmail", "gmailwork", "gcal", "airtable", "asana"};
        QTest::newRow("no match") << "xyz" << true << QStringList{};
    }

    void filterApps()
    {
        QFETCH(QString, query);
        QFETCH(bool, includeDisconnected);
        QFETCH(QStringList, expected);

        QCOMPARE(appNames(AppMentionParser::filterApps(catalogue(), query, includeDisconnected)), expected);
    }

    // The query and both names are lower-cased beyond ASCII before matching.
    void filterAppsLowerCasesBeyondAscii_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("accented query, any case") << "\u00c9C" << QStringList{"eclair"};
        // "air" is found in the name "eclair", not in the accented display name.
        QTest::newRow("ascii query, accented name") << "AIR" << QStringList{"eclair"};
        // Lower-cased, not case-folded: the long s is no "s".
        QTest::newRow("long s") << "\u017f" << QStringList{};
        QTest::newRow("ascii query, ascii name") << "SLA" << QStringList{"slack"};
    }

    void filterAppsLowerCasesBeyondAscii()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        const QList<AppItem> apps{app(QStringLiteral("eclair"), QStringLiteral("\u00c9clair"), true),
                                  app(QStringLiteral("slack"), QStringLiteral("Slack"), true)};
        QCOMPARE(appNames(AppMentionParser::filterApps(apps, query, true)), expected);
    }

    // U+1F600 is a larger code point than U+FF21, so "wide" must come first. Comparing UTF-16
    // units would put the emoji's lead unit 0xD83D first instead.
    void filterAppsSortsByCodePointNotCodeUnit()
    {
        // U+FF21 is one UTF-16 unit above the emoji's leading surrogate but
        // a smaller code point.
        const QList<AppItem> apps{app(QStringLiteral("smile"), emoji, true),
                                  app(QStringLiteral("wide"), QStringLiteral("\uff21"), true)};
        QCOMPARE(appNames(AppMentionParser::filterApps(apps, QString(), true)),
                 (QStringList{"wide", "smile"}));
    }

    // gmail is disconnected, so it sorts second. Its appName keeps the name's case ("GMail"),
    // while mentionText is the lower-cased "gmail". The icon URL and the app id pass through
    // unchanged.
    void filterAppsFillsRows()
    {
        const QList<AppItem> apps{
            AppItem(QStringLiteral("a-1"), QStringLiteral("GMail"), QStringLiteral("Gmail"), false,
                    QStringLiteral("https://icons.example/gmail.png")),
            AppItem(QStringLiteral("a-2"), QStringLiteral("slack"), QStringLiteral("Slack"), true, std::nullopt),
        };

        const QList<AppSuggestion> first = AppMentionParser::filterApps(apps, QString(), true);
        QCOMPARE(first.size(), 2);
        const AppSuggestion &gmail = first.at(1);
        QCOMPARE(gmail.appName, QStringLiteral("GMail"));
        QCOMPARE(gmail.displayName, QStringLiteral("Gmail"));
        QCOMPARE(gmail.isConnected, false);
        QCOMPARE(gmail.mentionText, QStringLiteral("gmail"));
        QCOMPARE(gmail.iconUrl, std::optional<QString>(QStringLiteral("https://icons.example/gmail.png")));
        QCOMPARE(gmail.appId, QStringLiteral("a-1"));
        QCOMPARE(gmail.isPerson, false);
        QCOMPARE(first.at(0).iconUrl, std::optional<QString>());
        QCOMPARE(first.at(0).isConnected, true);

        // Every call makes new rows, also for the same apps and query.
        const QList<AppSuggestion> second = AppMentionParser::filterApps(apps, QString(), true);
        // Four distinct ids in the set show that no two rows share an id, across calls too.
        const QSet<QUuid> ids{first.at(0).id, first.at(1).id, second.at(0).id, second.at(1).id};
        QCOMPARE(ids.size(), 4);
        QVERIFY(!ids.contains(QUuid()));
    }

    // With the 7 catalogue apps, "GM" and no disconnected apps, two rows come back. Info lines
    // give the counts, then one "display (name)" line per row.
    void filterAppsLogsQueryAndResult()
    {
        LogCapture capture;
        AppMentionParser::filterApps(catalogue(), QStringLiteral("GM"), false);
        QCOMPARE(capture.messages(Logger::Level::Info, Logger::Category::Chat),
                 (QStringList{"filterApps called with 7 apps, query of 2 chars", "Returning 2 suggestions:",
                              "  - Gmail (gmail)", "  - Gmail (gmailwork)"}));
        // What the user types stays out of the info log.
        QCOMPARE(capture.messages(Logger::Level::Debug, Logger::Category::Chat), QStringList{"filterApps query: 'GM'"});
    }
};

QTEST_GUILESS_MAIN(AppMentionParserTests)
#include "AppMentionParserTests.moc"
