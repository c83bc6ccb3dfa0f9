/*
 * Checks SseStreamParser against server-sent event streams. The parse helper feeds chunks to a
 * fresh parser whose handlers record each event, comment and retry as text, then reads the
 * parser's last event id. A table of streams covers line endings, field rules, ids, retries,
 * byte-order marks and characters cut between chunks. Another test checks that every three-way
 * split of one stream gives the same result as the whole stream. Further tests show that
 * resetStream keeps the last event id, drops an unfinished event and clears the overflow flag, and
 * that setMaxEventBytes caps both single lines and whole events.
 */
#include "Platform/Sse/SseStreamParser.h"

#include <QtTest>

namespace {

// What a parser reported, written out so a failing row shows the difference.
struct Outcome
{
    // Each event is flattened to its type, data and carried id joined by '|', so one list
    // comparison checks all three.
    QStringList events; // "type|data|last id"
    QStringList comments;
    QStringList retries;
    QString lastEventId;
};

// The parser and its handlers live only inside this call; every handler is set before the first
// feed and captures outcome by reference.
Outcome parse(const QList<QByteArray> &chunks)
{
    Outcome outcome;
    SseStreamParser parser;
    parser.setEventHandler([&](const SseEvent &event) {
        outcome.events.append(QString::fromUtf8(event.type + '|' + event.data + '|' + event.lastEventId));
    });
    parser.setCommentHandler([&](const QByteArray &text) { outcome.comments.append(QString::fromUtf8(text)); });
    parser.setRetryHandler([&](qint64 milliseconds) { outcome.retries.append(QString::number(milliseconds)); });
    for (const QByteArray &chunk : chunks)
        parser.feed(chunk);
    // Read once after all chunks, so a row's expected id is the one left by the whole stream, not
    // by any single event.
    outcome.lastEventId = parser.lastEventId();
    return outcome;
}

} // namespace

class SseStreamParserTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsesStream_data();
    void parsesStream();
    void givesSameResultForAnySplit();
    void newStreamKeepsLastEventIdAndDropsPartialEvent();
    void limitsLineAndEventSize_data();
    void limitsLineAndEventSize();
};

void SseStreamParserTests::parsesStream_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("comments");
    QTest::addColumn<QStringList>("retries");
    QTest::addColumn<QString>("lastEventId");

    // An empty list, for rows that expect no comments or no retries.
    const QStringList none;
    QTest::newRow("lf") << QList<QByteArray>{"data: {\"a\":1}\n\n"} << QStringList{"message|{\"a\":1}|"} << none << none
                        << QString();
    QTest::newRow("crlf") << QList<QByteArray>{"event: update\r\ndata: x\r\n\r\ndata: y\r\n\r\n"}
                          << QStringList{"update|x|", "message|y|"} << none << none << QString();
    // A lone CR ends a line as well; the two data lines are joined with LF, so a and b become
    // "a\nb".
    QTest::newRow("cr only") << QList<QByteArray>{"data: a\rdata: b\r\r"} << QStringList{"message|a\nb|"} << none
                             << none << QString();
    // The LF after a chunk-final CR closes that line, it is not a blank line.
    QTest::newRow("crlf split over chunks") << QList<QByteArray>{"data: a\r", "\ndata: b\r", "\n\r", "\n"}
                                            << QStringList{"message|a\nb|"} << none << none << QString();
    // The field name itself is cut between chunks, so the parser has to hold a partial line until
    // its end arrives.
    QTest::newRow("line split over chunks") << QList<QByteArray>{"da", "ta: hel", "lo\n", "\n"}
                                            << QStringList{"message|hello|"} << none << none << QString();
    // A line with no colon names a field with an empty value, so the bare "data" adds an empty
    // third line: "a", "b" and "" give "a\nb\n". "data:b" shows that the space after the colon is
    // optional.
    QTest::newRow("multi-line data and field without colon")
        << QList<QByteArray>{"data: a\ndata:b\ndata\n\n"} << QStringList{"message|a\nb\n|"} << none << none
        << QString();
    // Only one space after the colon is removed, so "  two" keeps one space, and any later colons
    // stay in the value.
    QTest::newRow("one leading space stripped, colons kept")
        << QList<QByteArray>{"data:  two\n\ndata:a:b\n\n"} << QStringList{"message| two|", "message|a:b|"} << none
        << none << QString();
    // Comment text is reported with its leading space dropped; the blank line after ": ping"
    // dispatches nothing because no data came.
    QTest::newRow("comments and pings") << QList<QByteArray>{": ping\n\n:keep-alive\ndata: a\n\n"}
                                        << QStringList{"message|a|"} << QStringList{"ping", "keep-alive"} << none
                                        << QString();
    // A bare "id" line clears the id, so the third event carries none and the expected last id is
    // empty.
    QTest::newRow("id persists until reset")
        << QList<QByteArray>{"id: 1\ndata: a\n\ndata: b\n\nid\ndata: c\n\n"}
        << QStringList{"message|a|1", "message|b|1", "message|c|"} << none << none << QString();
    // The explicit length 25 keeps the embedded NUL, where the plain C-string constructor would
    // stop. The NUL makes the "id: 2" line ignored, so a still carries 1. The data-less first
    // event dispatches nothing but still sets the last id to 1.
    QTest::newRow("id with NUL ignored, id-only event sets last id")
        << QList<QByteArray>{QByteArray("id: 1\n\nid: 2\0x\ndata: a\n\n", 25)} << QStringList{"message|a|1"} << none
        << none << QString("1");
    // No data came before the first blank line, so nothing is dispatched and the type resets,
    // which makes the next event "message".
    QTest::newRow("event without data not dispatched, type reset")
        << QList<QByteArray>{"event: x\n\ndata: a\n\n"} << QStringList{"message|a|"} << none << none << QString();
    // A data line with an empty value still counts as data, so an event with empty data is
    // dispatched.
    QTest::newRow("empty data line dispatches empty data")
        << QList<QByteArray>{"data:\n\n"} << QStringList{"message||"} << none << none << QString();
    // "data: b" never gets its closing blank line before the chunks run out, so only a is
    // reported.
    QTest::newRow("unterminated event dropped") << QList<QByteArray>{"data: a\n\ndata: b\n"}
                                                << QStringList{"message|a|"} << none << none << QString();
    QTest::newRow("unknown field ignored") << QList<QByteArray>{"foo: bar\ndata: a\n\n"} << QStringList{"message|a|"}
                                           << none << none << QString();
    // A retry is taken only when its value is all digits; "15x", an empty value and "-1" are each
    // skipped without a report.
    QTest::newRow("retry digits only") << QList<QByteArray>{"retry: 1500\nretry: 15x\nretry:\nretry: -1\n\n"} << none
                                       << none << QStringList{"1500"} << QString();
    // The mark is cut after its second byte, so the parser must wait for the third byte before it
    // can tell a mark from field text.
    QTest::newRow("byte-order mark split at start")
        << QList<QByteArray>{"\xEF\xBB", "\xBF" "data: a\n\n"} << QStringList{"message|a|"} << none << none
        << QString();
    // Only the stream's first bytes may be a byte-order mark; later it is part of a field name.
    QTest::newRow("byte-order mark later is no field")
        << QList<QByteArray>{"data: a\n\n\xEF\xBB\xBF" "data: b\n\n"} << QStringList{"message|a|"} << none << none
        << QString();
    // The parser works on bytes and the test decodes only finished data, so a two-byte UTF-8
    // character cut between chunks must reach the event intact.
    QTest::newRow("utf-8 split inside a character")
        << QList<QByteArray>{"data: caf\xC3", "\xA9\n\n"} << QStringList{QString::fromUtf8("message|caf\xC3\xA9|")}
        << none << none << QString();
}

void SseStreamParserTests::parsesStream()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, events);
    QFETCH(QStringList, comments);
    QFETCH(QStringList, retries);
    QFETCH(QString, lastEventId);

    const Outcome outcome = parse(chunks);
    QCOMPARE(outcome.events, events);
    QCOMPARE(outcome.comments, comments);
    QCOMPARE(outcome.retries, retries);
    QCOMPARE(outcome.lastEventId, lastEventId);
}

// The stream mixes a byte-order mark, a comment, CRLF, a lone CR, LF, a retry and a two-byte
// character, so the cut points land inside each of them. Every pair of cut points with 1 <= first
// <= second < size gives three chunks, about n²/2 parses in all.
void SseStreamParserTests::givesSameResultForAnySplit()
{
    const QByteArray stream = "\xEF\xBB\xBF: hello\r\nid: 7\r\nevent: chat\r\ndata: {\"t\":\"caf\xC3\xA9\"}\r\n"
                              "data: second\r\n\r\nretry: 200\rdata: x\r\rid: 8\ndata:y\n\n";
    // Three events result: "chat" with two data lines and id 7, "x" after the retry with id 7, and
    // "y" with id 8.
    const Outcome whole = parse({stream});
    QCOMPARE(whole.events.size(), 3);
    QCOMPARE(whole.lastEventId, QString("8"));

    for (qsizetype first = 1; first < stream.size(); ++first) {
        // Starting second at first makes the middle chunk empty once per first, so feeding an
        // empty chunk is covered too.
        for (qsizetype second = first; second < stream.size(); ++second) {
            const Outcome split = parse({stream.first(first), stream.sliced(first, second - first),
                                         stream.sliced(second)});
            // The last event id is compared only for the whole stream above, not for each split.
            if (split.events != whole.events || split.comments != whole.comments || split.retries != whole.retries)
                QFAIL(qPrintable(QStringLiteral("split at %1 and %2 differs").arg(first).arg(second)));
        }
    }
}

// setLastEventId seeds the id before any data, so a carries 5. Id 6 sits in the event that
// resetStream cuts off, so it never takes effect. The new stream's leading byte-order mark is
// skipped, which shows that reset also restarts the start-of-stream check.
void SseStreamParserTests::newStreamKeepsLastEventIdAndDropsPartialEvent()
{
    QStringList events;
    SseStreamParser parser;
    parser.setLastEventId("5");
    parser.setEventHandler(
        [&](const SseEvent &event) { events.append(QString::fromUtf8(event.data + '|' + event.lastEventId)); });

    parser.feed("data: a\n\nid: 6\ndata: cut off");
    parser.resetStream();
    parser.feed("\xEF\xBB\xBF" "data: b\n\n");

    QCOMPARE(events, (QStringList{"a|5", "b|5"}));
    QCOMPARE(parser.lastEventId(), QString("5"));
}

void SseStreamParserTests::limitsLineAndEventSize_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("overflowed");

    // The limit is 16 bytes here.
    QTest::newRow("line at the limit") << QList<QByteArray>{"data: 0123456789\n\n"}
                                       << QStringList{"0123456789"} << false;
    // "data: 0123456789A" is 17 bytes, one over the limit. The overflow also stops later events,
    // so b is lost as well.
    QTest::newRow("line over the limit") << QList<QByteArray>{"data: a\n\ndata: 0123456789A\n\ndata: b\n\n"}
                                         << QStringList{"a"} << true;
    // The 17th byte arrives with no line end at all, so the limit is enforced on the buffered
    // partial line across chunks: 11 + 5 + 1 bytes.
    QTest::newRow("unfinished line over the limit") << QList<QByteArray>{"data: 01234", "56789", "A"}
                                                    << QStringList() << true;
    // Comment lines count too: ": 0123456789ABCDE" is 17 bytes, and the data after it is then
    // dropped.
    QTest::newRow("comment over the limit") << QList<QByteArray>{": 0123456789ABCDE\n", "data: b\n\n"}
                                            << QStringList() << true;
    // The event limit counts the joined data, including its LF: 10 + 1 + 5 = 16 bytes, exactly at
    // the limit.
    QTest::newRow("event at the limit") << QList<QByteArray>{"data: 0123456789\ndata: 01234\n\n"}
                                        << QStringList{"0123456789\n01234"} << false;
    // The joined data is 10 + 1 + 6 = 17 bytes, so the event is dropped while each of its lines
    // stays within the limit.
    QTest::newRow("event over the limit") << QList<QByteArray>{"data: 0123456789\ndata: 012345\n\n", "data: b\n\n"}
                                          << QStringList() << true;
}

void SseStreamParserTests::limitsLineAndEventSize()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, events);
    QFETCH(bool, overflowed);

    QStringList seen;
    SseStreamParser parser;
    parser.setMaxEventBytes(16);
    parser.setEventHandler([&](const SseEvent &event) { seen.append(QString::fromUtf8(event.data)); });
    for (const QByteArray &chunk : chunks)
        parser.feed(chunk);
    // Checked after every chunk is fed, so the overflow flag shows the state the whole stream left
    // behind.
    QCOMPARE(seen, events);
    QCOMPARE(parser.overflowed(), overflowed);

    // A new stream starts clean.
    parser.resetStream();
    // After the reset, the flag is clear and the parser dispatches again; "next" is appended after
    // whatever the row produced.
    QVERIFY(!parser.overflowed());
    parser.feed("data: next\n\n");
    QCOMPARE(seen.constLast(), QString("next"));
}

QTEST_GUILESS_MAIN(SseStreamParserTests)
#include "SseStreamParserTests.moc"
