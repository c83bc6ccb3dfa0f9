/*
 * Checks ProjectMention's three functions on plain strings. detect reads the text before the caret
 * for an open "#" mention and its query. filter picks the projects whose names contain that query.
 * insert replaces the mention with the chosen project's name. Positions are QString indices, but
 * mention length is counted in characters, so each group of rows includes emoji.
 */
#include "TaskEditFixtures.h"

#include "Features/Tasks/ProjectMention.h"

#include <QLocale>
#include <QTest>

using namespace Qt::StringLiterals;

// The "#" mention rules of the new-task text: when the caret stands in one,
// which projects it offers, and what choosing one writes.
class ProjectMentionTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void detect_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor"); // -1: the end of the text
        QTest::addColumn<bool>("show");
        QTest::addColumn<QString>("query");

        // Nineteen letters, so "#" plus these makes a 20-character mention, the longest that is
        // shown; one more letter makes 21 and hides it.
        const QString nineteen = u"abcdefghijklmnopqrs"_s;
        QTest::newRow("bare #") << u"#"_s << -1 << true << QString();
        QTest::newRow("query") << u"Call #wo"_s << -1 << true << u"wo"_s;
        // A caret at 0 has no text before it; a caret at 4 lies past the end of the
        // three-character "#wo".
        QTest::newRow("caret at 0") << u"#wo"_s << 0 << false << QString();
        QTest::newRow("caret past the end") << u"#wo"_s << 4 << false << QString();
        QTest::newRow("no #") << u"Call mom"_s << -1 << false << QString();
        QTest::newRow("space ends the mention") << u"Call #wo "_s << -1 << false << QString();
        QTest::newRow("19 characters after #") << (u"#"_s + nineteen) << -1 << true << nineteen;
        QTest::newRow("20 characters after #") << (u"#"_s + nineteen + u"t"_s) << -1 << false << QString();
        QTest::newRow("last # counts") << u"#home and #wo"_s << -1 << true << u"wo"_s;
        // Only the last "#" before the caret is considered. The blank after "#w" ends that
        // mention, and the earlier "#home" is not taken in its place.
        QTest::newRow("earlier # with space after the last") << u"#home and #w x"_s << -1 << false << QString();
        // Caret 8 leaves "Call #wo" before it, so the query is "wo" whatever follows.
        QTest::newRow("text after the caret plays no part") << u"Call #wo rk today"_s << 8 << true << u"wo"_s;
        QTest::newRow("caret before the #") << u"Call #wo"_s << 4 << false << QString();
        // An emoji is one character, though two QString units.
        QTest::newRow("emoji in the query") << u"#w😀"_s << -1 << true << u"w😀"_s;
        QTest::newRow("emoji before the mention") << u"😀 #wo"_s << -1 << true << u"wo"_s;
        // The emoji counts as one character although it takes two QString units: "#", 18 letters
        // and the emoji make 20 characters, within the limit.
        QTest::newRow("18 letters and an emoji: 20 characters")
            << (u"#"_s + nineteen.left(18) + u"😀"_s) << -1 << true << (nineteen.left(18) + u"😀"_s);
        QTest::newRow("19 letters and an emoji: 21 characters")
            << (u"#"_s + nineteen + u"😀"_s) << -1 << false << QString();
        // A caret between the two halves of an emoji never splits it.
        QTest::newRow("caret inside a surrogate pair") << u"#w😀"_s << 3 << true << u"w"_s;
    }

    void detect()
    {
        QFETCH(QString, text);
        QFETCH(int, cursor);
        QFETCH(bool, show);
        QFETCH(QString, query);
        // text.size() is in QString units, so for rows with an emoji the end lies past the
        // character count.
        const int caret = cursor < 0 ? int(text.size()) : cursor;
        const ProjectMention::Detection detection = ProjectMention::detect(text, caret);
        QCOMPARE(detection.show, show);
        QCOMPARE(detection.query, query);
    }

    void filter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        // Results keep the input order: "WO" finds Work before Homework because the list gives
        // them in that order.
        QTest::newRow("empty query: all, in order") << QString() << QStringList{u"Work"_s, u"Homework"_s, u"Garden"_s};
        QTest::newRow("WO matches both") << u"WO"_s << QStringList{u"Work"_s, u"Homework"_s};
        QTest::newRow("containment, not prefix") << u"ork"_s << QStringList{u"Work"_s, u"Homework"_s};
        QTest::newRow("nothing") << u"zzz"_s << QStringList{};
        QTest::newRow("letter case of the name") << u"gARD"_s << QStringList{u"Garden"_s};
    }

    void filter()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        const QList<Project> projects{TaskEditFixtures::project(u"p1"_s, u"Work"_s),
                                      TaskEditFixtures::project(u"p2"_s, u"Homework"_s),
                                      TaskEditFixtures::project(u"p3"_s, u"Garden"_s)};
        QStringList names;
        for (const Project &project : ProjectMention::filter(projects, query))
            names << project.name();
        QCOMPARE(names, expected);
    }

    void filterFollowsTheLocale()
    {
        // Turkish dotted capital İ lowers to i under the Turkish locale.
        const QLocale previous;
        // The default locale is swapped for this one lookup and restored before the compare. A
        // failing QCOMPARE returns at once and would otherwise leave Turkish as the default for
        // later tests.
        QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
        const QList<Project> projects{TaskEditFixtures::project(u"p1"_s, u"İstanbul"_s)};
        const QList<Project> found = ProjectMention::filter(projects, u"ist"_s);
        QLocale::setDefault(previous);
        QCOMPARE(found.size(), 1);
    }

    void insert_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<int>("expectedCursor");
        // The mention, from the last "#" up to the caret, becomes "#Work ", and the caret moves
        // past the space. That is 5 units before "#", plus 5 for "#Work", plus 1, giving 11.
        QTest::newRow("at the end") << u"Call #wo"_s << 8 << u"Call #Work "_s << 11;
        // The text that followed the caret is kept after the added space, so " tomorrow" leaves
        // two blanks in a row.
        QTest::newRow("text after the caret stays") << u"Call #wo tomorrow"_s << 8 << u"Call #Work  tomorrow"_s << 11;
        QTest::newRow("bare #") << u"#"_s << 1 << u"#Work "_s << 6;
        QTest::newRow("last # before the caret") << u"#a #wo"_s << 6 << u"#a #Work "_s << 9;
        // "😀 " takes three QString units, so the caret goes from 6 to 3 + 6 = 9.
        QTest::newRow("emoji before the mention") << u"😀 #wo"_s << 6 << u"😀 #Work "_s << 9;
        // Both units of the emoji in the query are replaced along with "w", giving "#Work " and
        // caret 6.
        QTest::newRow("emoji in the query") << u"#w😀"_s << 4 << u"#Work "_s << 6;
    }

    void insert()
    {
        QFETCH(QString, text);
        QFETCH(int, cursor);
        QFETCH(QString, expectedText);
        QFETCH(int, expectedCursor);
        const ProjectMention::Insertion result =
            ProjectMention::insert(text, cursor, TaskEditFixtures::project(u"p1"_s, u"Work"_s));
        QVERIFY(result.inserted);
        QCOMPARE(result.text, expectedText);
        QCOMPARE(result.cursorPosition, expectedCursor);
        // The caret sits right after the inserted space.
        QCOMPARE(result.text.left(result.cursorPosition), expectedText.left(expectedCursor));
        QVERIFY(result.text.at(result.cursorPosition - 1) == u' ');
    }

    void insertWithoutHashChangesNothing()
    {
        const ProjectMention::Insertion result =
            ProjectMention::insert(u"Call mom"_s, 8, TaskEditFixtures::project(u"p1"_s, u"Work"_s));
        // With no "#" before the caret, inserted is false and the text comes back unchanged.
        QVERIFY(!result.inserted);
        QCOMPARE(result.text, u"Call mom"_s);
    }
};

// No widgets are involved, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(ProjectMentionTests)
#include "ProjectMentionTests.moc"
