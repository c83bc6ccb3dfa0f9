/*
 * Checks that ChatMessagesResponse's text decoder gives the same outcome as the generic
 * JsonDocumentReader path over many reply bodies. Each data row pairs a body with whether
 * fromJsonText must read it (true) or return empty (false). compareDecoders then runs
 * ChatMessagesResponse::decode and JsonDocumentReader::decode, turns any DecodingError into text,
 * and compares the errors, the reply's error field and every message as rendered by describe.
 * Message ids may differ only for entries with neither message id nor event id, where both must be
 * fresh upper-case UUIDs. A seeded fuzz test damages a full reply 400 times and requires both
 * fromJsonText outcomes to occur.
 */
#include "API/Backend/ChatMessagesResponse.h"
#include "KestrinShared/Errors/DecodingError.h"
#include "KestrinShared/Json/JsonDocumentReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// Tool-use arguments travel as base64 text of a JSON object; describe prints them decoded, so both
// paths must agree on the decoded object.
const QByteArray kArguments = QByteArray(R"({"query":"summary","limit":10,"tags":["a","b"]})").toBase64();

// One entry of each kind a history holds, between them every field kind.
const QByteArray kUserMessage =
    R"({"message_id":"m1","chat_id":"c1","role":"user","content":"Hello \"there\"\n",)"
    R"("created_at":"2025-03-14T09:00:00.000000+00:00","sender_id":"u1","sender_name":"Ada",)"
    R"("event_type":"message","event_id":"e0","task_id":"t1","subtask_id":"s1",)"
    R"("attachments":[{"document_id":"d1","url":"files/d1","type":"image/png","created_at":"t0"}]})";
const QByteArray kToolUse = R"({"chat_id":"c1","event_id":"e1","event_type":"tool_use","tool_use_id":"tu1",)"
                            R"("tool_name":"search","description":"Searching","arguments":")"
    + kArguments + R"(","created_at":"t1"})";
// Metadata nests a display object and a numeric step_id, which metadata()->toJson() must carry
// through.
const QByteArray kToolResult =
    R"({"chat_id":"c1","event_id":"e2","event_type":"tool_result","tool_use_id":"tu1","result_id":"r1",)"
    R"("status":"success","content":"Found 3","metadata":{"event_type":"tool_result","event_id":"e2",)"
    R"("action":"search","plan_id":"p1","step_id":3,"status":"completed",)"
    R"("display":{"type":"list","fields":{"title":"Results","count":"3"}}}})";
const QByteArray kAssistant = "{\"message_id\":\"m2\",\"chat_id\":\"c1\",\"role\":\"assistant\","
                              "\"sender_id\":\"assistant\",\"sender_name\":\"Kestrin\",\"event_type\":\"message\","
                              "\"content\":\"cl\xC3\xA9 \xE2\x82\xAC \\u00e9\\ud83d\\ude00 \\/\\t\",\"event_id\":\"e3\"}";

// `after` goes after the closing bracket, so it must start with a comma: reply({a},
// ",\"error\":null") gives {"messages":[a],"error":null}.
QByteArray reply(const QByteArrayList &entries, const QByteArray &after = {})
{
    return R"({"messages":[)" + entries.join(',') + "]" + after + "}";
}

// A one-entry reply whose entry is `members` after a chat id.
QByteArray replyWith(const QByteArray &members)
{
    // The entry always carries chat_id "c1", so `members` must not start with a comma.
    return reply({R"({"chat_id":"c1",)" + members + "}"});
}

QString described(const std::optional<QString> &text)
{
    // A present value is quoted, so an empty string prints as "" and stays distinct from none.
    return text ? u'"' + *text + u'"' : u"none"_s;
}

// Every accessor but the id, readable in a failure message.
QStringList describe(const ChatMessage &message)
{
    // The id is left out because entries without ids get a new one on each read; compareDecoders
    // checks ids on their own.
    QStringList lines{u"chat "_s + message.chatId(),
                      u"role "_s + described(message.role()),
                      u"content "_s + described(message.content()),
                      u"created "_s + described(message.createdAt()),
                      u"subtask "_s + described(message.subtaskId()),
                      u"task "_s + described(message.taskId()),
                      u"sender "_s + described(message.userId()),
                      u"sender name "_s + described(message.senderName()),
                      u"event type "_s + described(message.eventType()),
                      u"event "_s + described(message.eventId()),
                      u"tool use "_s + described(message.toolUseId()),
                      u"tool "_s + described(message.toolName()),
                      u"description "_s + described(message.description()),
                      u"result "_s + described(message.resultId()),
                      u"status "_s + described(message.status())};
    lines << u"arguments "_s
            + (message.arguments()
                   ? QString::fromUtf8(QJsonDocument(*message.arguments()).toJson(QJsonDocument::Compact))
                   : u"none"_s);
    lines << u"metadata "_s
            + (message.metadata()
                   ? QString::fromUtf8(QJsonDocument(message.metadata()->toJson()).toJson(QJsonDocument::Compact))
                   : u"none"_s);
    // Keeps an absent attachment list ("none") apart from an empty one (no lines).
    if (!message.imageAttachments()) {
        lines << u"attachments none"_s;
    } else {
        for (const ImageAttachment &attachment : *message.imageAttachments()) {
            lines << u"attachment "_s
                    + QString::fromUtf8(QJsonDocument(attachment.toJson()).toJson(QJsonDocument::Compact))
                    + u' ' + described(attachment.fileName());
        }
    }
    return lines;
}

bool isFreshId(const QString &id)
{
    // A fresh id must parse as a UUID, be 36 characters (no braces) and be upper-case.
    return !QUuid::fromString(id).isNull() && id.size() == 36 && id == id.toUpper();
}

// Holds either the decoded reply or the error text, so two outcomes compare equal only when both
// succeed or both fail the same way.
struct Outcome
{
    std::optional<ChatMessagesResponse> response;
    QString error;
};

template<typename Decode>
Outcome outcomeOf(Decode decode)
{
    Outcome outcome;
    try {
        outcome.response.emplace(decode());
    } catch (const DecodingError &error) {
        // The second arg call fills %2 and %3, so kind, coding path and description must all match
        // between the paths.
        outcome.error = u"%1 at %2: %3"_s.arg(int(error.kind())).arg(error.codingPath(), error.description());
    }
    return outcome;
}

// The body decoder against the whole-document path the replies took before.
void compareDecoders(const QByteArray &body)
{
    const Outcome text = outcomeOf([&] { return ChatMessagesResponse::decode(body); });
    const Outcome document = outcomeOf([&] { return JsonDocumentReader::decode<ChatMessagesResponse>(body); });
    // Errors are compared first; on failure both texts are empty only if both paths succeeded.
    QCOMPARE(text.error, document.error);
    QCOMPARE(text.response.has_value(), document.response.has_value());
    if (!text.response)
        return;
    // Compares the reply's top-level error field, where null and absent both print as none.
    QCOMPARE(described(text.response->error), described(document.response->error));
    const QList<ChatMessage> &read = text.response->messages;
    const QList<ChatMessage> &expected = document.response->messages;
    QCOMPARE(read.size(), expected.size());
    for (qsizetype i = 0; i < read.size(); ++i) {
        QCOMPARE(describe(read[i]), describe(expected[i]));
        // An entry without ids gets a fresh one each time it is read.
        if (read[i].id() != expected[i].id()) {
            // Differing ids pass only when both are fresh UUIDs and the entry has no event id,
            // which would otherwise have given the id.
            QVERIFY2(isFreshId(read[i].id()) && isFreshId(expected[i].id()) && !read[i].eventId(),
                     qPrintable(read[i].id() + u" against "_s + expected[i].id()));
        }
    }
}

} // namespace

class ChatMessagesResponseTests : public QObject
{
    Q_OBJECT

private slots:
    void textDecoderAgreesWithDocumentDecoder_data();
    void textDecoderAgreesWithDocumentDecoder();
    void textDecoderAgreesOnDamagedReplies();
};

void ChatMessagesResponseTests::textDecoderAgreesWithDocumentDecoder_data()
{
    QTest::addColumn<QByteArray>("body");
    // Whether the text is read straight, or sent to the whole-document path.
    QTest::addColumn<bool>("readAsText");

    const QByteArrayList history{kUserMessage, kToolUse, kToolResult, kAssistant};
    QTest::newRow("history") << reply(history) << true;
    QTest::newRow("empty history") << reply({}) << true;
    // Extra whitespace and entries in a different order must not push the reply off the text path.
    QTest::newRow("space around everything") << " \n{ \"messages\" : [ " + kToolResult + " , " + kUserMessage + " ] }\n\t"
                                             << true;
    QTest::newRow("error beside the history") << reply(history, R"(,"error":"partial \u00e9")") << true;
    QTest::newRow("null error") << reply(history, R"(,"error":null)") << true;
    // The error key may come before messages.
    QTest::newRow("error before the history") << R"({"error":"late","messages":[)" + kToolUse + "]}" << true;
    QTest::newRow("unknown reply keys") << reply(history, R"(,"next":{"a":[1,{"b":null}]},"count":2.5e1)") << true;

    // Long enough that the list's room is estimated from its first entries.
    QByteArrayList shortFirst;
    QByteArrayList longFirst;
    // Both lists hold 100 entries: shortFirst starts with 40 bare entries, longFirst with 40 full
    // history entries, then they switch.
    for (int i = 0; i < 100; ++i) {
        const QByteArray brief = R"({"chat_id":"c1","event_id":"s)" + QByteArray::number(i) + "\"}";
        shortFirst << (i < 40 ? brief : history.at(i % history.size()));
        longFirst << (i < 40 ? history.at(i % history.size()) : brief);
    }
    QTest::newRow("long history, short entries first") << reply(shortFirst) << true;
    QTest::newRow("long history, long entries first") << reply(longFirst) << true;
    // Room for a few hundred more than it holds: the unused pages go back.
    QByteArrayList slightlyLongerFirst;
    for (int i = 0; i < 2'000; ++i) {
        // The first 40 entries carry 96 bytes of content and the rest 120, so the early entries
        // are shorter than the list's average.
        const QByteArray content(i < 40 ? 96 : 120, 'x');
        slightlyLongerFirst << R"({"chat_id":"c1","event_id":"s)" + QByteArray::number(i) + R"(","content":")"
                + content + "\"}";
    }
    QTest::newRow("long history, room estimated a little over") << reply(slightlyLongerFirst) << true;

    // Every optional given as explicit null must read the same as absent.
    QTest::newRow("null optionals") << replyWith(
        R"("message_id":"m1","role":null,"content":null,"created_at":null,"subtask_id":null,"task_id":null,)"
        R"("sender_id":null,"sender_name":null,"event_type":null,"event_id":null,"tool_use_id":null,)"
        R"("tool_name":null,"arguments":null,"description":null,"result_id":null,"status":null,)"
        R"("attachments":null,"metadata":null)") << true;
    QTest::newRow("only required") << replyWith(R"("message_id":"m1")") << true;
    QTest::newRow("event id gives the id") << replyWith(R"("event_id":"e1")") << true;
    // Neither id is present, so each path makes its own id and compareDecoders takes the fresh-id
    // branch.
    QTest::newRow("no ids") << replyWith(R"("role":"user")") << true;
    QTest::newRow("unknown keys of every kind") << replyWith(
        R"("message_id":"m1","o":{"x":[{}]},"a":[1,-2.5e-3,true,false,null,"s\n"],"n":0,"t":true,)"
        R"("f":false,"z":null,"s":"\ud83d\ude00","":"")") << true;
    // A repeated unknown key stays on the text path; a repeated known key (below) does not.
    QTest::newRow("unknown key twice") << replyWith(R"("message_id":"m1","x":1,"x":"two")") << true;
    // Bad base64, base64 of an array, a number and a raw object all still decode without error on
    // both paths.
    QTest::newRow("arguments unreadable") << reply(
        {R"({"chat_id":"c1","event_id":"e1","arguments":"not base64!"})",
         R"({"chat_id":"c1","event_id":"e2","arguments":")" + QByteArray("[1,2]").toBase64() + "\"}",
         R"({"chat_id":"c1","event_id":"e3","arguments":12})",
         R"({"chat_id":"c1","event_id":"e4","arguments":{"query":"x"}})"}) << true;
    // Metadata that is incomplete, an array or a text also decodes without error.
    QTest::newRow("metadata unreadable") << reply(
        {R"({"chat_id":"c1","event_id":"e1","metadata":{"event_type":"x"}})",
         R"({"chat_id":"c1","event_id":"e2","metadata":[]})",
         R"({"chat_id":"c1","event_id":"e3","metadata":"text"})"}) << true;
    QTest::newRow("no attachments") << replyWith(R"("message_id":"m1","attachments":[])") << true;
    // A UTF-8 non-character is still read as text, unlike the overlong form below.
    QTest::newRow("non-character") << replyWith("\"message_id\":\"m1\",\"content\":\"\xEF\xBF\xBF\"") << true;

    // Unusual text: the whole-document path reads it.
    QTest::newRow("escaped key") << replyWith(R"("message_id":"m1","r\u006fle":"user")") << false;
    QTest::newRow("lone surrogate") << replyWith(R"("message_id":"m1","content":"\ud83d")") << false;
    QTest::newRow("control byte") << replyWith("\"message_id\":\"m1\",\"content\":\"a\x01\"") << false;
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + reply(history) << false;
    // Unknown values nested 100 arrays deep are left to the document path.
    QTest::newRow("deep unknown value")
        << replyWith(R"("message_id":"m1","x":)" + QByteArray(100, '[') + QByteArray(100, ']')) << false;
    QTest::newRow("known key twice") << replyWith(R"("message_id":"m1","role":"user","role":"assistant")") << false;
    QTest::newRow("history twice") << reply({kToolUse}, R"(,"messages":[])") << false;
    QTest::newRow("error twice") << reply({kToolUse}, R"(,"error":"a","error":null)") << false;

    // Failures, reported by the whole-document path.
    QTest::newRow("invalid JSON") << reply(history).chopped(3) << false;
    QTest::newRow("garbage after") << reply(history) + " x" << false;
    QTest::newRow("overlong UTF-8") << replyWith("\"message_id\":\"m1\",\"content\":\"\xC0\x80\"") << false;
    QTest::newRow("number too big") << replyWith(R"("message_id":"m1","x":1e400)") << false;
    QTest::newRow("error of another type") << reply(history, R"(,"error":3)") << false;
    QTest::newRow("history missing") << R"({"error":"gone"})"_ba << false;
    QTest::newRow("history null") << R"({"messages":null})"_ba << false;
    QTest::newRow("history not a list") << R"({"messages":{}})"_ba << false;
    QTest::newRow("reply not an object") << "[" + kToolUse + "]" << false;
    QTest::newRow("entry not an object") << reply({kToolUse, R"("text")"}) << false;
    QTest::newRow("null entry") << reply({kToolUse, "null"}) << false;
    // chat_id is required, so its absence or a null fails on both paths with the same kind and
    // coding path.
    QTest::newRow("chat id missing") << reply({R"({"message_id":"m1"})"}) << false;
    QTest::newRow("chat id null") << reply({R"({"message_id":"m1","chat_id":null})"}) << false;
    QTest::newRow("message id null") << replyWith(R"("message_id":null,"event_id":"e1")") << false;
    QTest::newRow("event id a number") << replyWith(R"("event_id":5)") << false;
    QTest::newRow("event id a number beside the message id") << replyWith(R"("message_id":"m1","event_id":5)")
                                                             << false;
    QTest::newRow("role a number") << replyWith(R"("message_id":"m1","role":1)") << false;
    QTest::newRow("content an object") << replyWith(R"("message_id":"m1","content":{})") << false;
    QTest::newRow("attachments a text") << replyWith(R"("message_id":"m1","attachments":"a")") << false;
    // An attachment without url fails the whole reply.
    QTest::newRow("attachment without url")
        << replyWith(R"("message_id":"m1","attachments":[{"document_id":"d1","type":"image/png"}])") << false;
}

void ChatMessagesResponseTests::textDecoderAgreesWithDocumentDecoder()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, readAsText);

    // The flag must match exactly: reading a false row as text fails as surely as declining a true
    // row.
    QCOMPARE(ChatMessagesResponse::fromJsonText(body).has_value(), readAsText);
    compareDecoders(body);
}

void ChatMessagesResponseTests::textDecoderAgreesOnDamagedReplies()
{
    // The base reply carries every entry kind plus an error field and an unknown key, so edits can
    // land in any part.
    const QByteArray base = reply({kUserMessage, kToolUse, kToolResult, kAssistant}, R"(,"error":"e","x":[1])");
    // Each replaced or inserted byte is drawn from this set.
    const QByteArray bytes = "{}[]:,\"\\ 0-.e1nu\x80\xC3\x01";
    // A fixed seed makes every round repeatable; a failure prints its round and body.
    QRandomGenerator random(20261215);
    int readAsText = 0;
    int sentOn = 0;
    for (int round = 0; round < 400; ++round) {
        QByteArray body = base;
        const qsizetype at = random.bounded(body.size());
        const char byte = bytes.at(random.bounded(bytes.size()));
        // Each round makes one edit at a random position: delete a byte, replace it or insert one.
        switch (random.bounded(3)) {
        case 0: body.remove(at, 1); break;
        case 1: body[at] = byte; break;
        default: body.insert(at, byte); break;
        }
        // Counts which way fromJsonText went, for the checks after the loop.
        ++(ChatMessagesResponse::fromJsonText(body) ? readAsText : sentOn);
        compareDecoders(body);
        // A QCOMPARE failing inside compareDecoders returns only from that helper, so the loop
        // checks the failure flag and stops here with the damaged body.
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(u"round %1: "_s.arg(round) + QString::fromLatin1(body)));
    }
    // Both paths were taken.
    QVERIFY(readAsText > 0);
    // Both counters above zero show the 400 edits reached the text path and the fallback.
    QVERIFY(sentOn > 0);
}

QTEST_GUILESS_MAIN(ChatMessagesResponseTests)
#include "ChatMessagesResponseTests.moc"
