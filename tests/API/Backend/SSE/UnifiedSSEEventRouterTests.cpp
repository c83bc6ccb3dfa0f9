/*
 * Feeds UnifiedSSEEventRouter raw SSE data strings and checks, against table rows, which events
 * reach its two sinks, in what order, and what it logs. RecordingRouter collects both sinks into
 * one JSON array of EventDescriptions pictures tagged with the sink. valueMatches compares that
 * array with the expected fixture, with placeholders standing in for generated UUIDs and routing
 * times. Log lines are rendered as "LEVEL CATEGORY message" and matched by messageMatches, where a
 * trailing "*" acts as a prefix wildcard. Further tests keep user text out of logs above debug
 * level, require fresh generated ids and check that the shared router publishes on the shared
 * buses.
 */
#include "API/Backend/SSE/ChatEventBus.h"
#include "API/Backend/SSE/EventBus.h"
#include "API/Backend/UnifiedSSEEventRouter.h"

#include "EventDescriptions.h"
#include "JsonFixtures.h"
#include "LogCapture.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <variant>

using namespace Qt::StringLiterals;

namespace {

// A delivered event's picture, naming the sink it reached.
QJsonObject describe(const SSEEvent &event)
{
    // The sink tag shows which side got an event; for example, processing_status and
    // new_chat_message on the user topic arrive at the chat sink.
    QJsonObject json = EventDescriptions::describe(event);
    json.insert(u"sink"_s, u"user"_s);
    return json;
}

QJsonObject describe(const ChatSSEEvent &event)
{
    QJsonObject json = EventDescriptions::describe(event);
    json.insert(u"sink"_s, u"chat"_s);
    return json;
}

// A router whose two sinks record into one list, so the order across sinks shows.
struct RecordingRouter
{
    QJsonArray delivered;
    // The sinks capture this, so a RecordingRouter must stay where it was built; a copy would keep
    // appending to the original's list.
    UnifiedSSEEventRouter router{[this](const SSEEvent &event) { delivered.append(describe(event)); },
                                 [this](const ChatSSEEvent &event) { delivered.append(describe(event)); }};
};

// Every captured message as "LEVEL CATEGORY message", whatever its level or category.
QStringList allMessages(const LogCapture &capture)
{
    // Walks each level and category pair in turn, so the result is grouped by level and category
    // rather than in write order; callers check membership, not order.
    QStringList found;
    for (const Logger::Level level : Logger::allLevels()) {
        for (const Logger::Category category : Logger::allCategories()) {
            for (const QString &message : capture.messages(level, category))
                found << Logger::prefix(level) + u' ' + Logger::rawValue(category) + u' ' + message;
        }
    }
    return found;
}

// The log's rendering of an event, independent of how the fixture orders its keys.
QString fieldsOf(const QByteArray &json)
{
    // QJsonObject keeps its keys sorted, so re-serialising compactly gives the same text the
    // router writes, whatever spacing or key order the fixture uses.
    return QString::fromUtf8(QJsonDocument(parseObject(json)).toJson(QJsonDocument::Compact));
}

// What the router logs for an event that lacks a field: its keys as a
// warning; the whole event, which may hold message text, only at debug level.
QStringList incomplete(const QString &what, const QByteArray &json)
{
    // Keys come out in sorted order, so {"topic":5,"event_type":"task_update"} gives
    // "keys=[event_type, topic]"; what must end with ": " because it is joined directly to the
    // rest.
    return {u"WARN NETWORK "_s + what + u"keys=["_s + parseObject(json).keys().join(u", "_s) + u']',
            u"DEBUG NETWORK "_s + what + fieldsOf(json)};
}

// An expected message ending in "*" matches any message that starts with the rest.
bool messageMatches(const QString &actual, const QString &expected)
{
    // For example, "ERROR NETWORK Failed to parse SSE event data: *" matches any message starting
    // with that text; chopped(1) removes only the star.
    return expected.endsWith(u'*') ? actual.startsWith(expected.chopped(1)) : actual == expected;
}

// Expected values may hold placeholders for what the router makes up:
// "<uuid>" for a fresh upper-case UUID, "<now>" for the time of routing.
bool valueMatches(const QJsonValue &actual, const QJsonValue &expected, const QDateTime &before,
                  const QDateTime &after)
{
    if (expected == u"<uuid>"_s) {
        // Accepts only upper-case hex in 8-4-4-4-12 groups, so lower-case or braced UUIDs fail;
        // static, so it is compiled once.
        static const QRegularExpression uuid(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
        return actual.isString() && uuid.match(actual.toString()).hasMatch();
    }
    if (expected == u"<now>"_s) {
        const QDateTime time = QDateTime::fromString(actual.toString(), Qt::ISODate);
        // The value must parse as an ISO date in UTC and fall between one second before routing
        // began and its end; the slack lets a time written without fractional seconds pass.
        return time.isValid() && time.timeSpec() == Qt::UTC && time >= before.addSecs(-1) && time <= after;
    }
    if (expected.isObject()) {
        const QJsonObject actualObject = actual.toObject();
        const QJsonObject expectedObject = expected.toObject();
        // The keys must be the same set, so an extra key fails just as a missing one does; because
        // keys() is sorted, the fixture's key order does not matter.
        if (!actual.isObject() || actualObject.keys() != expectedObject.keys())
            return false;
        for (auto it = expectedObject.begin(); it != expectedObject.end(); ++it) {
            if (!valueMatches(actualObject.value(it.key()), it.value(), before, after))
                return false;
        }
        return true;
    }
    if (expected.isArray()) {
        const QJsonArray actualArray = actual.toArray();
        const QJsonArray expectedArray = expected.toArray();
        // Arrays must have equal length and match element by element in order.
        if (!actual.isArray() || actualArray.size() != expectedArray.size())
            return false;
        for (qsizetype i = 0; i < expectedArray.size(); ++i) {
            if (!valueMatches(actualArray.at(i), expectedArray.at(i), before, after))
                return false;
        }
        return true;
    }
    // Everything else uses QJsonValue equality, so 1 and "1" are different.
    return actual == expected;
}

QString asText(const QJsonValue &value)
{
    // QJsonDocument holds only arrays and objects, so the value is wrapped in an array to print
    // bare strings and numbers in failure messages.
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

void addRow(const char *name, const QString &data, const QByteArray &delivered, const QStringList &logs = {})
{
    QTest::newRow(name) << data << parseFixture(delivered).toArray() << logs;
}

void addRow(const char *name, const char *data, const QByteArray &delivered, const QStringList &logs = {})
{
    // Decodes the raw-string row text as UTF-8, so rows need no u prefix.
    addRow(name, QString::fromUtf8(data), delivered, logs);
}

} // namespace

class UnifiedSSEEventRouterTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void routesEachDataText_data()
    {
        // data is the whole data text of one SSE event, delivered is the expected sink pictures in
        // order, and logs is every expected message as "LEVEL CATEGORY message".
        QTest::addColumn<QString>("data");
        QTest::addColumn<QJsonArray>("delivered");
        QTest::addColumn<QStringList>("logs");

        // Envelope and stream-level failures.
        addRow("ping with white space", " \n ping \r\n", "[]");
        // Pings and blank data deliver nothing and log nothing once white space is trimmed.
        addRow("empty", "  \n", "[]");
        // A lone surrogate has no UTF-8 form: the router logs an error, and shows the data itself
        // only at debug level.
        QString loneSurrogate = u"{\"topic\":\"user\",\"x\":\""_s;
        loneSurrogate += QChar(0xD800);
        loneSurrogate += u"\"}"_s;
        addRow("no UTF-8 form", loneSurrogate, "[]", {u"ERROR NETWORK Failed to convert SSE data to UTF8 (*"_s, u"DEBUG NETWORK Unconvertible SSE data: *"_s});
        // 6 bytes is the length of the trimmed "[1, 2]", which shows the data is trimmed before
        // parsing.
        addRow("list at top level", " [1, 2] ", "[]", {u"ERROR NETWORK Failed to parse JSON data: not an object (6 bytes)"_s,
                u"DEBUG NETWORK SSE data that is not an object: [1, 2]"_s});
        addRow("bare number", "5", "[]", {u"ERROR NETWORK Failed to parse SSE event data: *"_s});
        addRow("broken JSON", R"({"topic":"user")", "[]", {u"ERROR NETWORK Failed to parse SSE event data: *"_s});
        // A topic that is not a string counts as missing.
        addRow("topic is a number", R"({"topic":5,"event_type":"task_update"})", "[]",
               incomplete(u"SSE event missing topic: "_s, R"({"topic":5,"event_type":"task_update"})"));
        // Topic matching is exact: "chat" without a colon and "User" in another case are both
        // unknown.
        addRow("topic without colon", R"({"topic":"chat","event_type":"processing_status","status":"started"})",
               "[]", {u"WARN NETWORK Unknown SSE topic: chat"_s});
        addRow("topic in other case", R"({"topic":"User","event_type":"task_update"})", "[]",
               {u"WARN NETWORK Unknown SSE topic: User"_s});
        // An empty id after "chat:" is still routed, with chatId "" and the timestamp defaulting
        // to empty text.
        addRow("chat topic with empty id", R"({"topic":"chat:","event_type":"processing_status","status":"started"})",
               R"([{"sink":"chat","case":"processingStatus","chatId":"","status":"started","timestamp":""}])");
        addRow("user event without type", R"({"topic":"user","event_type":7})", "[]",
               incomplete(u"User event missing event_type: "_s, R"({"topic":"user","event_type":7})"));
        addRow("chat event without type", R"({"topic":"chat:c1"})", "[]",
               incomplete(u"Chat event missing event_type: "_s, R"({"topic":"chat:c1"})"));
        // An unknown user event type is only a debug note, whereas an unknown chat type is a
        // warning.
        addRow("other user type", R"({"topic":"user","event_type":"heartbeat"})", "[]",
               {u"DEBUG NETWORK Ignoring user event type: heartbeat"_s});
        addRow("other chat type", R"({"topic":"chat:c1","event_type":"heartbeat"})", "[]",
               {u"WARN NETWORK Unknown chat event type: heartbeat"_s});

        // Batches.
        addRow("batch across both sinks in order",
               R"({"topic":"chat:7","event_type":"batch","events":[
                   {"event_type":"processing_status","status":"started"},
                   {"topic":"user","event_type":"task_update","task_id":"t1","status":"completed"}]})",
               R"([{"sink":"chat","case":"processingStatus","chatId":"7","status":"started","timestamp":""},
                   {"sink":"user","case":"taskUpdate","taskID":"t1","status":"completed"}])",
               {u"INFO TASK Processing task_update: taskID=t1, status=completed"_s});
        // In the row above, a batch item without a topic inherits the batch's (chat 7), while an
        // item with its own user topic goes to the user sink, and the order is kept across sinks.
        // Here, because events is not an array, "batch" itself is treated as an unknown type.
        addRow("batch with events an object",
               R"({"topic":"user","event_type":"batch","events":{"event_type":"task_update"}})", "[]",
               {u"DEBUG NETWORK Ignoring user event type: batch"_s});
        // One non-object item voids the whole batch, not just that item.
        addRow("batch with a non-object item",
               R"({"topic":"chat:c1","event_type":"batch","events":[{"event_type":"tool_result"},3]})", "[]",
               {u"WARN NETWORK Unknown chat event type: batch"_s});
        // An item whose topic is not a string falls back to the batch's topic; a nested batch is
        // not expanded but reported as an unknown chat type.
        addRow("batch item with number topic, nested batch",
               R"({"topic":"chat:c1","event_type":"batch","events":[
                   {"topic":5,"event_type":"processing_status","status":"done"},
                   {"event_type":"batch","events":[{"event_type":"processing_status","status":"x"}]}]})",
               R"([{"sink":"chat","case":"processingStatus","chatId":"c1","status":"done","timestamp":""}])",
               {u"WARN NETWORK Unknown chat event type: batch"_s});
        // The logged item includes the batch's topic, which shows the topic is copied into each
        // item before that item is routed.
        addRow("item's own missing-type log shows the batch topic",
               R"({"topic":"user","event_type":"batch","events":[{"task_id":"t1"}]})", "[]",
               incomplete(u"User event missing event_type: "_s, R"({"task_id":"t1","topic":"user"})"));

        // User topic.
        addRow("task_update", R"({"topic":"user","event_type":"task_update","task_id":"t1","status":"weird"})",
               R"([{"sink":"user","case":"taskUpdate","taskID":"t1","status":"weird"}])",
               {u"INFO TASK Processing task_update: taskID=t1, status=weird"_s});
        // A required field of the wrong type counts as missing.
        addRow("task_update with status of wrong type",
               R"({"topic":"user","event_type":"task_update","task_id":"t1","status":1})", "[]",
               incomplete(u"task_update event missing required fields: "_s,
                          R"({"topic":"user","event_type":"task_update","task_id":"t1","status":1})"));
        // A missing source becomes "unknown", a task that is not an object is dropped silently,
        // and the info line shows the title's length, 4, not the title itself.
        addRow("task_created, defaults",
               R"({"topic":"user","event_type":"task_created","task_id":"t1","title":"Plan","task":"no"})",
               R"([{"sink":"user","case":"taskCreated","taskID":"t1","title":"Plan","source":"unknown"}])",
               {u"INFO TASK Processing task_created: taskID=t1, title length=4, source=unknown"_s});
        addRow("task_created with task record",
               R"({"topic":"user","event_type":"task_created","task_id":"t1","title":"Plan","chat_id":"c1",
                   "source":"agent","task":{"task_id":"t1","user_id":"u1","status":"in_progress","subtasks":[]}})",
               R"([{"sink":"user","case":"taskCreated","taskID":"t1","title":"Plan","chatID":"c1","source":"agent",
                    "task":{"task_id":"t1","user_id":"u1","status":"in_progress","subtasks":[]}}])",
               {u"INFO TASK Processing task_created: taskID=t1, title length=4, source=agent"_s});
        // A task object that fails to decode is dropped with an error, and the event is still
        // delivered without it.
        addRow("task_created with undecodable task",
               R"({"topic":"user","event_type":"task_created","task_id":"t1","title":"Plan","task":{"user_id":"u1"}})",
               R"([{"sink":"user","case":"taskCreated","taskID":"t1","title":"Plan","source":"unknown"}])",
               {u"ERROR TASK Failed to decode task payload for task_created SSE: *"_s,
                u"INFO TASK Processing task_created: taskID=t1, title length=4, source=unknown"_s});
        addRow("task_created without title", R"({"topic":"user","event_type":"task_created","task_id":"t1"})", "[]",
               incomplete(u"task_created event missing required fields: "_s,
                          R"({"topic":"user","event_type":"task_created","task_id":"t1"})"));
        // parameters holds every field except topic, event_type and command, with nested values
        // kept as they are.
        addRow("machine_command",
               R"({"topic":"user","event_type":"machine_command","command":"run_shell","chat_id":"c1",
                   "path":{"dir":["a",1,null]}})",
               R"([{"sink":"user","case":"machineCommand","command":"run_shell",
                    "parameters":{"chat_id":"c1","path":{"dir":["a",1,null]}}}])",
               {u"INFO NETWORK [RUN_COMMAND] ✅ Processing machine_command: command=run_shell"_s});
        addRow("machine_command without command",
               R"({"topic":"user","event_type":"machine_command","chat_id":"c1"})", "[]",
               incomplete(u"machine_command event missing command: "_s,
                          R"({"topic":"user","event_type":"machine_command","chat_id":"c1"})"));
        // processing_status on the user topic goes to the chat sink, using chat_id as the chat.
        addRow("processing_status on user topic",
               R"({"topic":"user","event_type":"processing_status","chat_id":"c1","status":"started",
                   "timestamp":"2026-01-01T00:00:00Z"})",
               R"([{"sink":"chat","case":"processingStatus","chatId":"c1","status":"started",
                    "timestamp":"2026-01-01T00:00:00Z"}])");
        // Without chat_id the event has no chat to go to, so it is reported as incomplete.
        addRow("processing_status on user topic without chat",
               R"({"topic":"user","event_type":"processing_status","status":"started"})", "[]",
               incomplete(u"processing_status user event missing fields: "_s,
                          R"({"topic":"user","event_type":"processing_status","status":"started"})"));
        // sender_id "assistant_bot" gives role assistant; metadata keeps the chat, event, message
        // and sender fields but not client_message_id; attachments keep document_id and
        // created_at.
        addRow("new_chat_message, full",
               R"({"topic":"user","event_type":"new_chat_message","chat_id":"c1","event_id":"e1","message_id":"m1",
                   "text_content":"Hi","sender_id":"assistant_bot","sender_name":"Kes","created_at":"2026-01-01",
                   "client_message_id":"x","attachments":[{"url":"u1","document_id":"d1","type":"pdf",
                   "created_at":"2026-01-02"}]})",
               R"([{"sink":"chat","case":"messageReceived","chatId":"c1","content":"Hi","role":"assistant",
                    "metadata":{"chat_id":"c1","event_id":"e1","message_id":"m1","sender_id":"assistant_bot",
                                "sender_name":"Kes","created_at":"2026-01-01"},
                    "attachments":[{"document_id":"d1","url":"u1","type":"pdf","created_at":"2026-01-02"}]}])");
        // A "Assistant" sender gives role user, a missing sender_name becomes "", a missing
        // created_at becomes the routing time, and an empty attachment list is left out.
        addRow("new_chat_message, defaults and capital Assistant",
               R"({"topic":"user","event_type":"new_chat_message","chat_id":"c1","event_id":"e1","message_id":"m1",
                   "text_content":"Hi","sender_id":"Assistant","attachments":[]})",
               R"([{"sink":"chat","case":"messageReceived","chatId":"c1","content":"Hi","role":"user",
                    "metadata":{"chat_id":"c1","event_id":"e1","message_id":"m1","sender_id":"Assistant",
                                "sender_name":"","created_at":"<now>"}}])");
        addRow("new_chat_message without sender",
               R"({"topic":"user","event_type":"new_chat_message","chat_id":"c1","event_id":"e1","message_id":"m1",
                   "text_content":"Hi"})",
               "[]",
               incomplete(u"new_chat_message event missing required fields: "_s,
                          R"({"topic":"user","event_type":"new_chat_message","chat_id":"c1","event_id":"e1",
                               "message_id":"m1","text_content":"Hi"})"));

        // Chat topic.
        addRow("message without sender",
               R"({"topic":"chat:c1","event_type":"message","text_content":"Hi","chat_id":"ignored"})",
               R"([{"sink":"chat","case":"messageReceived","chatId":"c1","content":"Hi","role":"user",
                    "metadata":{"chat_id":"c1","sender_id":"","user_id":""}}])");
        // On a chat topic, user_id copies sender_id and unknown keys such as extra are dropped;
        // the previous row shows that with no sender both are "", role is user, and the topic's
        // chat id overrides chat_id.
        addRow("message, full",
               R"({"topic":"chat:c1","event_type":"message","text_content":"Hi","sender_id":"assistant_user_id",
                   "event_id":"e1","message_id":"m1","client_message_id":"cm1","sender_name":"Kes",
                   "created_at":"2026-01-01","extra":"dropped"})",
               R"([{"sink":"chat","case":"messageReceived","chatId":"c1","content":"Hi","role":"assistant",
                    "metadata":{"chat_id":"c1","sender_id":"assistant_user_id","user_id":"assistant_user_id",
                                "event_id":"e1","message_id":"m1","client_message_id":"cm1","sender_name":"Kes",
                                "created_at":"2026-01-01"}}])");
        // An optional field of the wrong type, here message_id 5, is left out rather than failing
        // the event.
        addRow("message from Assistant, optional of wrong type",
               R"({"topic":"chat:c1","event_type":"message","text_content":"Hi","sender_id":"Assistant",
                   "message_id":5})",
               R"([{"sink":"chat","case":"messageReceived","chatId":"c1","content":"Hi","role":"user",
                    "metadata":{"chat_id":"c1","sender_id":"Assistant","user_id":"Assistant"}}])");
        addRow("message without text", R"({"topic":"chat:c1","event_type":"message"})", "[]",
               incomplete(u"Message event missing text_content: "_s, R"({"topic":"chat:c1","event_type":"message"})"));
        // Only attachment objects with a string url are kept; each gets a fresh upper-case UUID as
        // document_id and type "image".
        addRow("attachments: only those with a url",
               R"({"topic":"chat:c1","event_type":"message","text_content":"Hi","attachments":[
                   {"url":"u1"},{"type":"pdf"},{"url":7}]})",
               R"([{"sink":"chat","case":"messageReceived","chatId":"c1","content":"Hi","role":"user",
                    "metadata":{"chat_id":"c1","sender_id":"","user_id":""},
                    "attachments":[{"document_id":"<uuid>","url":"u1","type":"image"}]}])");
        // If no attachment survives, the attachments key is absent rather than an empty list.
        addRow("attachments: none with a url",
               R"({"topic":"chat:c1","event_type":"message","text_content":"Hi","attachments":[{"type":"pdf"}]})",
               R"([{"sink":"chat","case":"messageReceived","chatId":"c1","content":"Hi","role":"user",
                    "metadata":{"chat_id":"c1","sender_id":"","user_id":""}}])");
        // One non-object element voids the whole attachments list, but the message is still
        // delivered.
        addRow("attachments: not a list of objects",
               R"({"topic":"chat:c1","event_type":"message","text_content":"Hi","attachments":[{"url":"u1"},"u2"]})",
               R"([{"sink":"chat","case":"messageReceived","chatId":"c1","content":"Hi","role":"user",
                    "metadata":{"chat_id":"c1","sender_id":"","user_id":""}}])");
        addRow("tool_use",
               R"({"topic":"chat:c1","event_type":"tool_use","tool_name":"search","tool_use_id":"tu1",
                   "event_id":"e1","arguments":{"q":["k",2]},"description":"Searching"})",
               R"([{"sink":"chat","case":"toolUse","chatId":"c1","eventId":"e1","toolUseId":"tu1","toolName":"search",
                    "arguments":{"q":["k",2]},"description":"Searching"}])");
        // A missing event_id becomes a generated UUID, and arguments that are not an object become
        // {}.
        addRow("tool_use, defaults",
               R"({"topic":"chat:c1","event_type":"tool_use","tool_name":"search","tool_use_id":"tu1",
                   "arguments":[1],"description":"Searching"})",
               R"([{"sink":"chat","case":"toolUse","chatId":"c1","eventId":"<uuid>","toolUseId":"tu1",
                    "toolName":"search","arguments":{},"description":"Searching"}])");
        // An empty or missing description skips the event with only a debug note, unlike a missing
        // tool_use_id, which warns.
        addRow("tool_use with empty description",
               R"({"topic":"chat:c1","event_type":"tool_use","tool_name":"search","tool_use_id":"tu1",
                   "description":""})",
               "[]", {u"DEBUG NETWORK Skipping tool_use event without description"_s});
        addRow("tool_use without description",
               R"({"topic":"chat:c1","event_type":"tool_use","tool_name":"search","tool_use_id":"tu1"})", "[]",
               {u"DEBUG NETWORK Skipping tool_use event without description"_s});
        addRow("tool_use without id",
               R"({"topic":"chat:c1","event_type":"tool_use","tool_name":"search","description":"d"})", "[]",
               incomplete(u"tool_use event missing required fields: "_s,
                          R"({"topic":"chat:c1","event_type":"tool_use","tool_name":"search","description":"d"})"));
        // This tool_result reaches no sink; the router notes the skip at debug level only.
        addRow("tool_result", R"({"topic":"chat:c1","event_type":"tool_result","result_id":"r1"})", "[]",
               {u"DEBUG NETWORK Skipping tool_result event"_s});
        // On a chat topic the payload's chat_id is ignored in favour of the topic's id.
        addRow("processing_status on chat topic",
               R"({"topic":"chat:c1","event_type":"processing_status","status":"started",
                   "timestamp":"2026-01-01T00:00:00Z","chat_id":"ignored"})",
               R"([{"sink":"chat","case":"processingStatus","chatId":"c1","status":"started",
                    "timestamp":"2026-01-01T00:00:00Z"}])");
        addRow("processing_status on chat topic without status",
               R"({"topic":"chat:c1","event_type":"processing_status"})", "[]",
               incomplete(u"processing_status event missing status field: "_s,
                          R"({"topic":"chat:c1","event_type":"processing_status"})"));
    }

    void routesEachDataText()
    {
        QFETCH(QString, data);
        QFETCH(QJsonArray, delivered);
        QFETCH(QStringList, logs);

        // The capture starts before routing so it keeps every line; before and after bracket the
        // routing for "<now>".
        RecordingRouter recorder;
        const LogCapture capture;
        const QDateTime before = QDateTime::currentDateTimeUtc();
        recorder.router.route(data);
        const QDateTime after = QDateTime::currentDateTimeUtc();

        // On failure, the actual delivery is printed as compact JSON.
        QVERIFY2(valueMatches(recorder.delivered, delivered, before, after), qPrintable(asText(recorder.delivered)));

        const QStringList written = allMessages(capture);
        QCOMPARE(written.size(), capture.lines().size()); // nothing outside the known levels and categories
        // An equal count, together with every expected line being present, means there is no
        // unexpected extra line; order is not checked.
        QVERIFY2(written.size() == logs.size(), qPrintable(written.join(u'\n')));
        for (const QString &expected : logs) {
            QVERIFY2(std::any_of(written.begin(), written.end(),
                                 [&](const QString &actual) { return messageMatches(actual, expected); }),
                     qPrintable(u"missing: "_s + expected + u"\nwritten:\n"_s + written.join(u'\n')));
        }
    }

    // Message text and titles are the user's own: above debug level the log
    // shows keys and lengths only.
    void personalTextStaysOutOfLogsAboveDebug()
    {
        // Text distinctive enough that any log line containing it is easy to find.
        const QString secret = u"my door code is 4321"_s;
        QStringList events;
        // Six events: four with a missing field, one with no topic and one that is a list; the
        // task_created among them is complete and logs only the title's length.
        for (const char *json :
             {R"({"topic":"user","event_type":"new_chat_message","chat_id":"c1","event_id":"e1","message_id":"m1",
                  "text_content":"SECRET"})",
              R"({"topic":"chat:c1","event_type":"message","text":"SECRET"})",
              R"({"topic":"chat:c1","event_type":"tool_use","tool_name":"t","description":"SECRET"})",
              R"({"topic":"user","event_type":"task_created","task_id":"t1","title":"SECRET"})",
              R"({"event_type":"message","text_content":"SECRET"})", R"(["SECRET"])"})
            events << QString::fromUtf8(json).replace(u"SECRET"_s, secret);
        RecordingRouter recorder;

        {
            // From Info upwards each event leaves exactly one line, and none of those lines
            // contains the secret.
            const LogCapture capture(Logger::Level::Info);
            for (const QString &event : events)
                recorder.router.route(event);
            QCOMPARE(capture.lines().size(), events.size());
            QVERIFY2(capture.linesContaining(secret).isEmpty(), qPrintable(capture.lines().join(u'\n')));
        }
        {
            // At debug level the secret appears only in debug network lines, five of them: one for
            // each event except the complete task_created.
            const LogCapture capture(Logger::Level::Debug);
            for (const QString &event : events)
                recorder.router.route(event);
            const QStringList debugLines = capture.messages(Logger::Level::Debug, Logger::Category::Network);
            const auto secretInDebug = std::count_if(debugLines.begin(), debugLines.end(),
                                                     [&](const QString &line) { return line.contains(secret); });
            QCOMPARE(secretInDebug, capture.linesContaining(secret).size());
            QCOMPARE(secretInDebug, 5);
        }
    }

    void madeUpIdsAreFreshEachTime()
    {
        RecordingRouter recorder;
        // The same tool_use is routed twice to show the generated event ids differ; the two
        // attachments share a url to show their document ids still differ.
        const QString toolUse = uR"({"topic":"chat:c1","event_type":"tool_use","tool_name":"t","tool_use_id":"tu1",
                                     "description":"d"})"_s;
        const QString message = uR"({"topic":"chat:c1","event_type":"message","text_content":"Hi",
                                     "attachments":[{"url":"u1"},{"url":"u1"}]})"_s;
        recorder.router.route(toolUse);
        recorder.router.route(toolUse);
        recorder.router.route(message);
        QCOMPARE(recorder.delivered.size(), 3);

        const QString first = recorder.delivered.at(0)[u"eventId"_s].toString();
        const QString second = recorder.delivered.at(1)[u"eventId"_s].toString();
        // 36 characters is the hyphenated 8-4-4-4-12 form without braces.
        QCOMPARE(first.size(), 36);
        QVERIFY(first != second);
        const QJsonArray attachments = recorder.delivered.at(2)[u"attachments"_s].toArray();
        QCOMPARE(attachments.size(), 2);
        QVERIFY(attachments.at(0)[u"document_id"_s] != attachments.at(1)[u"document_id"_s]);
    }

    void defaultSinksReachTheSharedBuses()
    {
        QObject subscriber;
        QStringList received;
        // subscriber is the context object, so both connections end when it leaves scope and the
        // shared buses keep no lambda capturing these locals.
        connect(&EventBus::shared(), &EventBus::publisher, &subscriber,
                [&](const SSEEvent &event) { received << asText(describe(event)); });
        connect(&ChatEventBus::shared(), &ChatEventBus::publisher, &subscriber,
                [&](const ChatSSEEvent &event) { received << asText(describe(event)); });

        // shared() must return the same router each time; its default sinks publish on the shared
        // buses.
        const UnifiedSSEEventRouter &router = UnifiedSSEEventRouter::shared();
        QCOMPARE(&router, &UnifiedSSEEventRouter::shared());
        router.route(uR"({"topic":"user","event_type":"task_update","task_id":"t1","status":"completed"})"_s);
        // With no timestamp in the data, the delivered event must equal one built with an empty
        // QString timestamp.
        router.route(uR"({"topic":"chat:c1","event_type":"processing_status","status":"started"})"_s);

        // Sent on the main thread, the buses hand events over before send returns.
        QCOMPARE(received,
                 (QStringList{asText(describe(SSEEvent::taskUpdate(u"t1"_s, u"completed"_s))),
                              asText(describe(ChatSSEEvent::processingStatus(u"c1"_s, u"started"_s, QString())))}));
    }
};

// Runs the tests with a QCoreApplication and no GUI; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(UnifiedSSEEventRouterTests)
#include "UnifiedSSEEventRouterTests.moc"
