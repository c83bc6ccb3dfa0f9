/*
 * Tests ConversationTimeline, which merges transcript rows and tool events into one list sorted by
 * time and folds runs of tool-use steps into thinking groups. It also covers where day separators
 * fall and how DateUtils parses stored timestamps and labels days. Helpers in the anonymous
 * namespace build rows and events from short "id@HH:mm" strings. describe turns the grouped output
 * back into strings, so each case compares two string lists. Time-zone cases use named IANA zones
 * and explicit "now" values, so results do not depend on the machine's clock or zone.
 */
#include "AppState/ChatTranscript.h"
#include "Features/Chat/ConversationTimeline.h"
#include "Features/Chat/DateUtils.h"

#include <QtTest>

#include <memory>

namespace {

// Every case runs on this day so that "HH:mm" is enough to place an item.
const QDate kDay(2025, 3, 3);

QDateTime utcAt(const QString &hhmm)
{
    // Every time is built in UTC on the fixed day, so two items compare by their HH:mm alone.
    return QDateTime(kDay, QTime::fromString(hhmm, QStringLiteral("HH:mm")), QTimeZone::utc());
}

ChatBubbleDataPtr makeRow(const QString &id, const QDateTime &timestamp)
{
    // Rows are received rows, false in the third argument, whose text is derived from the id.
    return std::make_shared<ChatBubbleData>(id, QStringLiteral("text of ") + id, false, timestamp, false,
                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                            std::nullopt);
}

// Tool items are written "use:<id>@HH:mm" or "result:<id>@HH:mm"; rows "<id>@HH:mm".
ChatEventItem makeEventItem(const QString &shape)
{
    // For "use:a@09:01", kind is "use", rest is "a@09:01", the id is "a" and the time is 09:01
    // UTC.
    const QString kind = shape.section(QLatin1Char(':'), 0, 0);
    const QString rest = shape.section(QLatin1Char(':'), 1);
    const QString id = rest.section(QLatin1Char('@'), 0, 0);
    const QDateTime at = utcAt(rest.section(QLatin1Char('@'), 1));
    if (kind == QLatin1String("use"))
        return ChatEventItem::toolUse(
            std::make_shared<ToolUseDisplay>(id, QStringLiteral("tool"), QJsonObject(), QString(), false, at));
    // Any kind other than "use" becomes a successful result whose two ids both equal the given id.
    return ChatEventItem::toolResult(std::make_shared<ToolResultDisplay>(id, id, QString(), true, at));
}

QList<ChatBubbleDataPtr> makeRows(const QStringList &shapes)
{
    QList<ChatBubbleDataPtr> rows;
    for (const QString &shape : shapes)
        rows.append(makeRow(shape.section(QLatin1Char('@'), 0, 0), utcAt(shape.section(QLatin1Char('@'), 1))));
    return rows;
}

QList<ChatEventItem> makeEventItems(const QStringList &shapes)
{
    QList<ChatEventItem> items;
    for (const QString &shape : shapes)
        items.append(makeEventItem(shape));
    return items;
}

// A row is shown by its id, a result as "=id", a group as "{a,b}@HH:mm".
QStringList describe(const QList<GroupedEventItem> &items)
{
    QStringList out;
    for (const GroupedEventItem &item : items) {
        switch (item.type()) {
        case GroupedEventItem::EventType::message:
            // messageId is optional; rows built here always have one, so dereferencing it is fine
            // in these tests.
            out.append(*item.row()->messageId());
            break;
        case GroupedEventItem::EventType::toolResult:
            out.append(QStringLiteral("=") + item.toolResultDisplay()->id());
            break;
        case GroupedEventItem::EventType::groupedThinking: {
            QStringList ids;
            for (const ToolUseDisplay *step : item.thinkingSteps())
                ids.append(step->id());
            // A group is shown with its own timestamp, which lets the cases check which step's
            // time the group takes.
            out.append(QStringLiteral("{%1}@%2").arg(ids.join(QLatin1Char(',')),
                                                     item.timestamp().toString(QStringLiteral("HH:mm"))));
            break;
        }
        }
    }
    return out;
}

QList<GroupedEventItem> groupedRowsAt(const QList<QDateTime> &times)
{
    QList<ChatBubbleDataPtr> rows;
    for (const QDateTime &time : times)
        rows.append(makeRow(QString::number(rows.size()), time));
    return ConversationTimeline::groupThinkingBlocks(ConversationTimeline::buildCombinedEventList(rows, {}));
}

} // namespace

class ChatTimelineTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ordersAndGroupsItems_data();
    void ordersAndGroupsItems();
    void absentTranscriptGivesEmptyTimeline();
    void itemsReferToTheStoresObjects();
    void placesDaySeparators_data();
    void placesDaySeparators();
    void groupSpanningMidnightTakesItsFirstStepsDay();
    void parsesStoredTimestamps_data();
    void parsesStoredTimestamps();
    void labelsDaySeparators_data();
    void labelsDaySeparators();
};

void ChatTimelineTests::ordersAndGroupsItems_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("nothing") << QStringList() << QStringList() << QStringList();
    // Equal times keep input order, rows come before tool items, and a result is never grouped.
    // For "three steps, a row, two steps", sorting gives a, b and c at 09:01 to 09:03, then r at
    // 09:04, then d and e, so the row splits the steps into two groups.
    QTest::newRow("rows keep their order at equal times")
        << QStringList{"b@09:00", "a@09:00"} << QStringList() << QStringList{"b", "a"};
    QTest::newRow("rows sorted by time whatever the list order")
        << QStringList{"late@09:30", "early@09:10"} << QStringList{"use:t@09:20"}
        << QStringList{"early", "{t}@09:20", "late"};
    QTest::newRow("row before tool step at equal time")
        << QStringList{"r@09:00"} << QStringList{"use:t@09:00", "result:x@09:00"}
        << QStringList{"r", "{t}@09:00", "=x"};
    QTest::newRow("three steps, a row, two steps: two groups")
        << QStringList{"r@09:04"}
        << QStringList{"use:a@09:01", "use:b@09:02", "use:c@09:03", "use:d@09:05", "use:e@09:06"}
        << QStringList{"{a,b,c}@09:01", "r", "{d,e}@09:05"};
    QTest::newRow("a result ends a group and is never in one")
        << QStringList()
        << QStringList{"use:a@09:01", "use:b@09:02", "result:x@09:03", "use:c@09:04"}
        << QStringList{"{a,b}@09:01", "=x", "{c}@09:04"};
    // Steps 40 minutes apart still join one group; only a row or a result breaks a run, and the
    // group takes the time of its first step.
    QTest::newRow("trailing steps form a group timed at its first")
        << QStringList{"r@09:00"} << QStringList{"use:a@09:10", "use:b@09:50"}
        << QStringList{"r", "{a,b}@09:10"};
    QTest::newRow("tool items keep list order at equal times")
        << QStringList() << QStringList{"result:x@09:00", "use:a@09:00", "use:b@09:00"}
        << QStringList{"=x", "{a,b}@09:00"};
}

void ChatTimelineTests::ordersAndGroupsItems()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, events);
    QFETCH(QStringList, expected);

    ChatTranscript transcript;
    transcript.setRows(makeRows(rows));
    // This overload takes a transcript pointer, while the other tests pass the row list directly.
    const auto combined = ConversationTimeline::buildCombinedEventList(&transcript, makeEventItems(events));

    QCOMPARE(describe(ConversationTimeline::groupThinkingBlocks(combined)), expected);
}

void ChatTimelineTests::absentTranscriptGivesEmptyTimeline()
{
    // The cast picks the transcript-pointer overload; a null transcript yields an empty list, as
    // does grouping nothing.
    QVERIFY(ConversationTimeline::buildCombinedEventList(static_cast<const ChatTranscript *>(nullptr), {}).isEmpty());
    QVERIFY(ConversationTimeline::groupThinkingBlocks({}).isEmpty());
}

void ChatTimelineTests::itemsReferToTheStoresObjects()
{
    const QList<ChatBubbleDataPtr> rows = makeRows({"r@09:00"});
    const QList<ChatEventItem> events = makeEventItems({"use:a@09:01", "result:x@09:02"});

    const auto grouped =
        ConversationTimeline::groupThinkingBlocks(ConversationTimeline::buildCombinedEventList(rows, events));

    // Grouped items point at the same objects the inputs hold, not at copies, so identity
    // comparisons on the pointers hold.
    QCOMPARE(grouped.size(), 3);
    QCOMPARE(grouped[0].row(), rows[0].get());
    QCOMPARE(grouped[1].thinkingSteps(), QList<ToolUseDisplay *>{events[0].asToolUse()});
    QCOMPARE(grouped[2].toolResultDisplay(), events[1].asToolResult());
}

void ChatTimelineTests::placesDaySeparators_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QList<QDateTime>>("times");
    QTest::addColumn<QList<bool>>("expected");

    const QTimeZone berlin("Europe/Berlin");
    const auto berlinAt = [&berlin](int day, const char *time) {
        return QDateTime(QDate(2025, 3, day), QTime::fromString(QLatin1String(time), "HH:mm"), berlin);
    };

    // The first item always gets a separator; each later item gets one only when its local day
    // differs from the item before it.
    QTest::newRow("single item") << "Europe/Berlin" << QList<QDateTime>{berlinAt(3, "12:00")}
                                 << QList<bool>{true};
    QTest::newRow("same local day, far apart")
        << "Europe/Berlin" << QList<QDateTime>{berlinAt(3, "00:00"), berlinAt(3, "23:59")}
        << QList<bool>{true, false};
    QTest::newRow("23:59 then 00:01 next day")
        << "Europe/Berlin" << QList<QDateTime>{berlinAt(3, "23:59"), berlinAt(4, "00:01")}
        << QList<bool>{true, true};
    // 22:30 and 23:30 UTC share a UTC day but not a Berlin day.
    QTest::newRow("days are local, not UTC")
        << "Europe/Berlin" << QList<QDateTime>{utcAt("22:30"), utcAt("23:30")} << QList<bool>{true, true};
    // New York is at UTC-5 then, so the same moments are 17:30 and 18:30 on one local day, and
    // only the first item gets a separator.
    QTest::newRow("same moments in New York: one day")
        << "America/New_York" << QList<QDateTime>{utcAt("22:30"), utcAt("23:30")} << QList<bool>{true, false};
}

void ChatTimelineTests::placesDaySeparators()
{
    QFETCH(QString, zone);
    QFETCH(QList<QDateTime>, times);
    QFETCH(QList<bool>, expected);

    const QTimeZone timeZone(zone.toUtf8());
    // An unknown zone id would give an invalid zone, so the test stops there instead of comparing
    // against the wrong offset.
    QVERIFY(timeZone.isValid());
    const auto items = groupedRowsAt(times);

    QList<bool> shown;
    for (qsizetype position = 0; position < items.size(); ++position)
        shown.append(ConversationTimeline::shouldShowDateSeparatorForGroupedItem(position, items, timeZone));
    QCOMPARE(shown, expected);
}

// Steps at 23:50 and 00:10 straddle local midnight; the group takes the first step's time, so the
// row at 00:20 starts a new day and gets a separator. Against "now" at 09:00 the next day, the
// labels read Yesterday and Today.
void ChatTimelineTests::groupSpanningMidnightTakesItsFirstStepsDay()
{
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime now(QDate(2025, 3, 4), QTime(9, 0), berlin);
    const auto at = [&berlin](int day, int hour, int minute) {
        return QDateTime(QDate(2025, 3, day), QTime(hour, minute), berlin);
    };
    const QList<ChatEventItem> steps{
        ChatEventItem::toolUse(std::make_shared<ToolUseDisplay>("a", "tool", QJsonObject(), "", false, at(3, 23, 50))),
        ChatEventItem::toolUse(std::make_shared<ToolUseDisplay>("b", "tool", QJsonObject(), "", false, at(4, 0, 10))),
    };
    const QList<ChatBubbleDataPtr> rows{makeRow("r", at(4, 0, 20))};

    const auto items =
        ConversationTimeline::groupThinkingBlocks(ConversationTimeline::buildCombinedEventList(rows, steps));

    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].type(), GroupedEventItem::EventType::groupedThinking);
    QCOMPARE(items[0].timestamp(), at(3, 23, 50));
    QVERIFY(ConversationTimeline::shouldShowDateSeparatorForGroupedItem(1, items, berlin));
    QCOMPARE(DateUtils::formatDateSeparator(items[0].timestamp(), now, berlin), QStringLiteral("Yesterday"));
    QCOMPARE(DateUtils::formatDateSeparator(items[1].timestamp(), now, berlin), QStringLiteral("Today"));
}

void ChatTimelineTests::parsesStoredTimestamps_data()
{
    QTest::addColumn<std::optional<QString>>("text");
    // Expected moment in UTC with milliseconds; empty means no date.
    QTest::addColumn<QString>("expected");

    const auto row = [](const char *name, std::optional<QString> text, const char *expected) {
        QTest::newRow(name) << text << QString::fromLatin1(expected);
    };
    // Results are UTC with exactly three fraction digits. Extra digits are cut: .250123 gives
    // .250, and .9999 gives .999 instead of rolling into the next second.
    row("Z with milliseconds", "2025-01-31T09:15:00.250Z", "2025-01-31T09:15:00.250Z");
    row("Z without fraction", "2025-01-31T09:15:00Z", "2025-01-31T09:15:00.000Z");
    row("+00:00 with microseconds", "2025-01-31T09:15:00.250123+00:00", "2025-01-31T09:15:00.250Z");
    row("+00:00 without fraction", "2025-01-31T09:15:00+00:00", "2025-01-31T09:15:00.000Z");
    row("space and +0000", "2025-01-31 09:15:00.250000+0000", "2025-01-31T09:15:00.250Z");
    row("one fraction digit", "2025-01-31T09:15:00.5Z", "2025-01-31T09:15:00.500Z");
    row("fraction never rounds up", "2025-01-31T09:15:59.9999Z", "2025-01-31T09:15:59.999Z");
    // Offsets are subtracted: 10:15+01:00 gives 09:15, 23:15-10:00 moves to 09:15 the next day,
    // and 14:45+05 gives 09:45.
    row("positive offset", "2025-01-31T10:15:00+01:00", "2025-01-31T09:15:00.000Z");
    row("negative offset crosses the day", "2025-01-30T23:15:00-10:00", "2025-01-31T09:15:00.000Z");
    row("hour-only offset", "2025-01-31T14:45:00+05", "2025-01-31T09:45:00.000Z");
    // Absent, empty or malformed text gives no date. A missing zone, an invalid date or time, 75
    // offset minutes, an offset of +15:00 and trailing characters are all rejected.
    row("absent", std::nullopt, "");
    row("empty", "", "");
    row("garbage", "yesterday-ish", "");
    row("date only", "2025-01-31", "");
    row("no zone", "2025-01-31T09:15:00.250", "");
    row("impossible date", "2025-02-30T09:15:00Z", "");
    row("impossible time", "2025-01-31T24:15:00Z", "");
    row("offset minutes out of range", "2025-01-31T09:15:00+01:75", "");
    row("offset beyond any zone", "2025-01-31T09:15:00+15:00", "");
    row("trailing text", "2025-01-31T09:15:00Zjunk", "");
}

void ChatTimelineTests::parsesStoredTimestamps()
{
    QFETCH(std::optional<QString>, text);
    QFETCH(QString, expected);

    const std::optional<QDateTime> parsed = DateUtils::parseTimestampFromDB(text);

    if (expected.isEmpty()) {
        QVERIFY2(!parsed, qPrintable(parsed ? parsed->toString(Qt::ISODateWithMs) : QString()));
        return;
    }
    QVERIFY(parsed);
    // The result must be stored as UTC, not merely stand for the same moment in another zone.
    QCOMPARE(parsed->timeSpec(), Qt::UTC);
    QCOMPARE(parsed->toString(Qt::ISODateWithMs), expected);
}

void ChatTimelineTests::labelsDaySeparators_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("expected");

    const QTimeZone berlin("Europe/Berlin");
    const auto at = [&berlin](int day, const char *time) {
        return QDateTime(QDate(2025, 3, day), QTime::fromString(QLatin1String(time), "HH:mm"), berlin);
    };

    // "Now" is noon in Berlin. Only today and yesterday get words; every other day, including
    // tomorrow, gets a short weekday and month form.
    QTest::newRow("start of today") << at(5, "00:00") << "Today";
    QTest::newRow("end of today") << at(5, "23:59") << "Today";
    QTest::newRow("yesterday late") << at(4, "23:59") << "Yesterday";
    QTest::newRow("yesterday early") << at(4, "00:00") << "Yesterday";
    QTest::newRow("two days ago") << at(3, "12:00") << "Mon, Mar 3";
    QTest::newRow("tomorrow") << at(6, "08:00") << "Thu, Mar 6";
    // Yesterday in UTC, today in Berlin.
    QTest::newRow("local day wins") << QDateTime(QDate(2025, 3, 4), QTime(23, 30), QTimeZone::utc()) << "Today";
}

void ChatTimelineTests::labelsDaySeparators()
{
    QFETCH(QDateTime, date);
    QFETCH(QString, expected);

    const QTimeZone berlin("Europe/Berlin");
    const QDateTime now(QDate(2025, 3, 5), QTime(12, 0), berlin);

    // An explicit English United States locale fixes the weekday and month names whatever the
    // system locale is.
    QCOMPARE(DateUtils::formatDateSeparator(date, now, berlin, QLocale(QLocale::English, QLocale::UnitedStates)),
             expected);
}

// Only a core application is created: these checks need no widgets or event loop beyond QtTest's.
QTEST_GUILESS_MAIN(ChatTimelineTests)
#include "ChatTimelineTests.moc"
