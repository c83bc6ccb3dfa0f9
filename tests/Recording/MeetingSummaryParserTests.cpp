/*
 * Feeds summary texts to MeetingSummaryParser::parse and compares the action items and key
 * decisions it returns, one data row per case. The rows cover several header forms: bare, with a
 * colon, or behind "##". They cover bullets marked •, - or *, which are trimmed, with blank ones
 * dropped. They also cover bullets before any header or naming a header themselves, a "What's
 * discussed" line that ends the open list, and text with no header at all, such as the waiting
 * message.
 */
#include "Recording/MeetingSummaryParser.h"

#include <QTest>

using namespace Qt::StringLiterals;

class MeetingSummaryParserTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
};

void MeetingSummaryParserTests::parse_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("actionItems");
    QTest::addColumn<QStringList>("keyDecisions");

    QTest::newRow("sections, an empty bullet dropped")
        << u"Summary\n• Talked about the release\nAction Items:\n- Anna updates the checklist\n-   \nKey Decisions\n* Ship on Friday"_s
        << QStringList{u"Anna updates the checklist"_s} << QStringList{u"Ship on Friday"_s};
    QTest::newRow("bullets before any header are dropped")
        << u"• stray\n## Action items\n  •  Book the room  \n"_s << QStringList{u"Book the room"_s} << QStringList{};
    // The bullet "Decisions pending" switches to key decisions and lands in neither list itself,
    // so "Second" is a decision.
    QTest::newRow("a bullet naming a header opens that section")
        << u"Action items\n- First\n- Decisions pending\n- Second"_s << QStringList{u"First"_s}
        << QStringList{u"Second"_s};
    QTest::newRow("what's discussed closes the open list")
        << u"Decisions\n- Keep the plan\nWhat's discussed\n- Budget"_s << QStringList{}
        << QStringList{u"Keep the plan"_s};
    QTest::newRow("no headers, no items") << u"We met.\n- A point"_s << QStringList{} << QStringList{};
    QTest::newRow("the waiting text has none") << u"⏳ Generating comprehensive meeting summary... This may take a moment."_s
                                               << QStringList{} << QStringList{};
}

void MeetingSummaryParserTests::parse()
{
    QFETCH(QString, summary);
    const MeetingSummaryParser::Parsed parsed = MeetingSummaryParser::parse(summary);
    QTEST(parsed.actionItems, "actionItems");
    QTEST(parsed.keyDecisions, "keyDecisions");
}

QTEST_GUILESS_MAIN(MeetingSummaryParserTests)
#include "MeetingSummaryParserTests.moc"
