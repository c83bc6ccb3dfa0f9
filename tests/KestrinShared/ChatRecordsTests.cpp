/*
 * Checks decoding, encoding, equality and error reporting for the smaller chat records (Chat,
 * ChatEvent, Message, ToolUse, ToolResult and ChatSSEEvent) under Qt Test. Each record has a JSON
 * fixture that is decoded, compared member by member or against an instance built by hand, and
 * encoded back again. Copies changed with with() and without() probe one member at a time. A
 * failure is expected as a thrown DecodingError whose coding path and kind are compared. One
 * data-driven slot wraps the fromJson of each record in a std::function so that a single check
 * covers all of them.
 */
#include "KestrinShared/Errors/DecodingError.h"
#include "KestrinShared/Models/Chat.h"
#include "KestrinShared/Models/ChatEvent.h"
#include "KestrinShared/Models/ChatSSEEvent.h"
#include "KestrinShared/Models/Message.h"
#include "KestrinShared/Models/ToolResult.h"
#include "KestrinShared/Models/ToolUse.h"

#include "JsonFixtures.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Every Chat member plus an unknown key; decoding ignores the extra key, so the encoding equals
// this object without it.
const QJsonObject kFullChat = parseObject(R"({
    "chat_id": "c1", "created_at": "2025-01-02T03:04:05Z", "user_id": "u1",
    "is_deleted": false, "task_id": "t1", "title": "Plans",
    "updated_at": "2025-01-03T00:00:00Z", "is_group_chat": true, "unknown": 1})");

// A complete Message; sender_name is the only member that can be removed while decoding still
// succeeds.
const QJsonObject kMessage = parseObject(R"({"message_id": "m1", "event_id": "e1",
    "text_content": "Hi", "sender_id": "u1", "sender_name": "Ada", "created_at": "t"})");
// ToolUse fixture that its encoding must reproduce exactly.
const QJsonObject kToolUse = parseObject(R"({"tool_use_id": "tu1", "event_id": "e2",
    "tool_name": "search", "created_at": "t"})");
// ToolResult fixture that its encoding must reproduce exactly.
const QJsonObject kToolResult = parseObject(R"({"result_id": "r1", "event_id": "e3",
    "tool_use_id": "tu1", "content": "done", "status": "success"})");
// The event_type tool_use is one of the four texts that ChatEvent accepts.
const QJsonObject kChatEvent = parseObject(R"({"event_id": "e1", "chat_id": "c1",
    "event_type": "tool_use", "created_at": "t"})");

using Decoder = std::function<void(const QJsonObject &)>;

} // namespace

// Qt Test case with one slot per test, where each _data slot fills the rows for the slot of the
// same name.
class ChatRecordsTests : public QObject
{
    Q_OBJECT

private slots:
    void chatDecodesEveryMember();
    void chatWithOnlyIdLeavesTheRestAbsent();
    void chatEqualityIgnoresTaskIdOnly_data();
    void chatEqualityIgnoresTaskIdOnly();
    void chatMadeLocallyIsNeitherDeletedNorShared();
    void chatDescriptionWritesNilForMissingMembers_data();
    void chatDescriptionWritesNilForMissingMembers();

    void chatEventReadsExactKindTexts_data();
    void chatEventReadsExactKindTexts();
    void chatEventRejectsUnknownKind_data();
    void chatEventRejectsUnknownKind();

    void messageRoleFollowsSenderId_data();
    void messageRoleFollowsSenderId();

    void recordsRoundTrip();
    void recordFailsOnMissingOrMistypedMember_data();
    void recordFailsOnMissingOrMistypedMember();

    void sseEventNeedsOnlyTypeAndChat();
};

// chat_id supplies both id() and chatId().
void ChatRecordsTests::chatDecodesEveryMember()
{
    const Chat chat = Chat::fromJson(kFullChat);
    QCOMPARE(chat.id(), u"c1"_s);
    QCOMPARE(chat.chatId(), u"c1"_s);
    QCOMPARE(chat.createdAt(), u"2025-01-02T03:04:05Z"_s);
    QCOMPARE(chat.userId(), u"u1"_s);
    QCOMPARE(chat.isDeleted(), false);
    QCOMPARE(chat.taskId(), u"t1"_s);
    QCOMPARE(chat.title(), u"Plans"_s);
    QCOMPARE(chat.updatedAt(), u"2025-01-03T00:00:00Z"_s);
    QCOMPARE(chat.isGroupChat(), true);

    // Encoding writes back every known member with its original value and drops the unknown key.
    QCOMPARE(chat.toJson(), without(kFullChat, u"unknown"_s));
}

// A null title is read as absent, and every absent member is left out of the encoding.
void ChatRecordsTests::chatWithOnlyIdLeavesTheRestAbsent()
{
    const Chat chat = Chat::fromJson(parseObject(R"({"chat_id": "c1", "title": null})"));
    QCOMPARE(chat.chatId(), u"c1"_s);
    // These accessors return optionals, so ! tests for absence rather than for false.
    QVERIFY(!chat.createdAt() && !chat.userId() && !chat.isDeleted() && !chat.taskId());
    QVERIFY(!chat.title() && !chat.updatedAt() && !chat.isGroupChat());
    QCOMPARE(chat.toJson(), parseObject(R"({"chat_id": "c1"})"));
}

// Each row changes one Chat key; only changes to task_id leave the chats equal.
void ChatRecordsTests::chatEqualityIgnoresTaskIdOnly_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("otherValue");
    QTest::addColumn<bool>("equal");

    QTest::newRow("task_id changed") << u"task_id"_s << QJsonValue(u"t2"_s) << true;
    QTest::newRow("task_id missing") << u"task_id"_s << QJsonValue(QJsonValue::Undefined) << true;
    QTest::newRow("chat_id") << u"chat_id"_s << QJsonValue(u"c2"_s) << false;
    // Removing user_id breaks equality, unlike removing task_id.
    QTest::newRow("user_id missing") << u"user_id"_s << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("title") << u"title"_s << QJsonValue(u"Other"_s) << false;
    QTest::newRow("created_at") << u"created_at"_s << QJsonValue(u"x"_s) << false;
    QTest::newRow("updated_at") << u"updated_at"_s << QJsonValue(u"x"_s) << false;
    QTest::newRow("is_deleted") << u"is_deleted"_s << QJsonValue(true) << false;
    QTest::newRow("is_group_chat missing") << u"is_group_chat"_s << QJsonValue(QJsonValue::Undefined) << false;
}

void ChatRecordsTests::chatEqualityIgnoresTaskIdOnly()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, otherValue);
    QFETCH(bool, equal);

    // An undefined otherValue removes the key from kFullChat, and any other value replaces it.
    const QJsonObject other = otherValue.isUndefined() ? without(kFullChat, key)
                                                       : with(kFullChat, key, otherValue);
    QCOMPARE(Chat::fromJson(kFullChat) == Chat::fromJson(other), equal);
}

// The accessors confirm that the third and fourth arguments become title and updatedAt, and that
// the fifth leaves the task id absent.
void ChatRecordsTests::chatMadeLocallyIsNeitherDeletedNorShared()
{
    const Chat chat(u"c1"_s, u"u1"_s, u"Plans"_s, u"2025-01-02"_s, std::nullopt);
    QCOMPARE(chat.id(), u"c1"_s);
    QCOMPARE(chat.title(), u"Plans"_s);
    QCOMPARE(chat.updatedAt(), u"2025-01-02"_s);
    QVERIFY(!chat.taskId());

    const QJsonObject json = chat.toJson();
    // A chat made locally writes is_deleted and is_group_chat as false instead of leaving them
    // out, so decoding its encoding gives an equal chat.
    QCOMPARE(json.value("is_deleted"_L1), QJsonValue(false));
    QCOMPARE(json.value("is_group_chat"_L1), QJsonValue(false));
    QVERIFY(!json.contains("task_id"_L1));
    QCOMPARE(Chat::fromJson(json), chat);
}

// description() writes nil for each absent member it shows.
void ChatRecordsTests::chatDescriptionWritesNilForMissingMembers_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("description");

    QTest::newRow("complete") << QByteArray(R"({"chat_id": "c1", "user_id": "u1", "title": "Plans",
                                               "created_at": "t0"})")
                              << u"Chat(id: c1, userId: u1, title: Plans, createdAt: t0)"_s;
    QTest::newRow("no title") << QByteArray(R"({"chat_id": "c1", "user_id": "u1", "created_at": "t0"})")
                              << u"Chat(id: c1, userId: u1, title: nil, createdAt: t0)"_s;
    QTest::newRow("only id") << QByteArray(R"({"chat_id": "c1"})")
                             << u"Chat(id: c1, userId: nil, title: nil, createdAt: nil)"_s;
}

void ChatRecordsTests::chatDescriptionWritesNilForMissingMembers()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, description);
    QCOMPARE(Chat::fromJson(parseObject(json)).description(), description);
}

// The four EventType values and the exact text that reads as each one; rawValue maps each value
// back to the same text.
void ChatRecordsTests::chatEventReadsExactKindTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<ChatEvent::EventType>("type");

    QTest::newRow("message") << u"message"_s << ChatEvent::EventType::message;
    QTest::newRow("tool_use") << u"tool_use"_s << ChatEvent::EventType::toolUse;
    QTest::newRow("tool_result") << u"tool_result"_s << ChatEvent::EventType::toolResult;
    QTest::newRow("thought") << u"thought"_s << ChatEvent::EventType::thought;
}

void ChatRecordsTests::chatEventReadsExactKindTexts()
{
    QFETCH(QString, text);
    QFETCH(ChatEvent::EventType, type);

    const ChatEvent event = ChatEvent::fromJson(with(kChatEvent, u"event_type"_s, text));
    QCOMPARE(event.eventType(), type);
    QCOMPARE(ChatEvent::rawValue(type), text);
    QCOMPARE(event.toJson().value("event_type"_L1).toString(), text);
    QCOMPARE(ChatEvent::fromJson(event.toJson()), event);
}

// Matching is exact and case-sensitive: known words in another case, other words and empty text
// all give DataCorrupted, while a number fails as TypeMismatch and null as ValueNotFound.
void ChatRecordsTests::chatEventRejectsUnknownKind_data()
{
    QTest::addColumn<QJsonValue>("kind");
    QTest::addColumn<DecodingError::Kind>("errorKind");

    QTest::newRow("other text") << QJsonValue(u"status"_s) << DecodingError::Kind::DataCorrupted;
    QTest::newRow("capitalised") << QJsonValue(u"Thought"_s) << DecodingError::Kind::DataCorrupted;
    QTest::newRow("upper case") << QJsonValue(u"TOOL_USE"_s) << DecodingError::Kind::DataCorrupted;
    QTest::newRow("empty") << QJsonValue(u""_s) << DecodingError::Kind::DataCorrupted;
    QTest::newRow("number") << QJsonValue(1) << DecodingError::Kind::TypeMismatch;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << DecodingError::Kind::ValueNotFound;
}

void ChatRecordsTests::chatEventRejectsUnknownKind()
{
    QFETCH(QJsonValue, kind);
    QFETCH(DecodingError::Kind, errorKind);

    try {
        ChatEvent::fromJson(with(kChatEvent, u"event_type"_s, kind));
        QFAIL("decoded an event of an unknown kind");
    } catch (const DecodingError &error) {
        QCOMPARE(error.kind(), errorKind);
        QCOMPARE(error.codingPath(), u"event_type"_s);
    }
}

// role follows sender_id: an id containing the lower-case text assistant gives assistant, and any
// other id gives user.
void ChatRecordsTests::messageRoleFollowsSenderId_data()
{
    QTest::addColumn<QString>("senderId");
    QTest::addColumn<QString>("role");

    QTest::newRow("assistant") << u"assistant"_s << u"assistant"_s;
    // agent-assistant-7 contains assistant, so a substring match is enough.
    QTest::newRow("inside a longer id") << u"agent-assistant-7"_s << u"assistant"_s;
    // The match is case-sensitive, so Assistant gives user.
    QTest::newRow("capitalised") << u"Assistant"_s << u"user"_s;
    QTest::newRow("empty") << u""_s << u"user"_s;
    QTest::newRow("user id") << u"3a9f1e27"_s << u"user"_s;
}

void ChatRecordsTests::messageRoleFollowsSenderId()
{
    QFETCH(QString, senderId);
    QFETCH(QString, role);
    // The fifth argument, the sender name, is left absent and has no effect on role.
    const Message message(u"m1"_s, u"e1"_s, u"Hi"_s, senderId, std::nullopt, u"t"_s);
    QCOMPARE(message.role(), role);
}

// Each record decodes to its twin built by hand and encodes back to its fixture unchanged.
void ChatRecordsTests::recordsRoundTrip()
{
    const Message message = Message::fromJson(kMessage);
    QCOMPARE(message, Message(u"m1"_s, u"e1"_s, u"Hi"_s, u"u1"_s, u"Ada"_s, u"t"_s));
    QCOMPARE(message.toJson(), kMessage);
    // Without sender_name the message still round-trips with the key left out, and it no longer
    // equals the named message.
    const QJsonObject anonymous = without(kMessage, u"sender_name"_s);
    QCOMPARE(Message::fromJson(anonymous).toJson(), anonymous);
    QVERIFY(Message::fromJson(anonymous) != message);

    const ToolUse toolUse = ToolUse::fromJson(kToolUse);
    QCOMPARE(toolUse, ToolUse(u"tu1"_s, u"e2"_s, u"search"_s, u"t"_s));
    QCOMPARE(toolUse.toJson(), kToolUse);

    const ToolResult toolResult = ToolResult::fromJson(kToolResult);
    QCOMPARE(toolResult, ToolResult(u"r1"_s, u"e3"_s, u"tu1"_s, u"done"_s, u"success"_s));
    QCOMPARE(toolResult.toJson(), kToolResult);

    const ChatEvent event = ChatEvent::fromJson(kChatEvent);
    QCOMPARE(event, ChatEvent(u"e1"_s, u"c1"_s, ChatEvent::EventType::toolUse, u"t"_s));
    QCOMPARE(event.toJson(), kChatEvent);
}

// Each row pairs a decoder with malformed JSON and the expected path and kind; Decoder discards
// the decoded value, since only the throw is checked.
void ChatRecordsTests::recordFailsOnMissingOrMistypedMember_data()
{
    QTest::addColumn<Decoder>("decode");
    QTest::addColumn<QJsonObject>("json");
    QTest::addColumn<QString>("path");
    QTest::addColumn<DecodingError::Kind>("kind");

    const Decoder chat = [](const QJsonObject &json) { Chat::fromJson(json); };
    const Decoder event = [](const QJsonObject &json) { ChatEvent::fromJson(json); };
    const Decoder message = [](const QJsonObject &json) { Message::fromJson(json); };
    const Decoder toolUse = [](const QJsonObject &json) { ToolUse::fromJson(json); };
    const Decoder toolResult = [](const QJsonObject &json) { ToolResult::fromJson(json); };
    const Decoder sse = [](const QJsonObject &json) { KestrinShared::ChatSSEEvent::fromJson(json); };
    using K = DecodingError::Kind;

    QTest::newRow("chat without id") << chat << without(kFullChat, u"chat_id"_s) << u"chat_id"_s << K::KeyNotFound;
    QTest::newRow("chat title a number") << chat << with(kFullChat, u"title"_s, 5) << u"title"_s << K::TypeMismatch;
    QTest::newRow("chat is_deleted as text")
        << chat << with(kFullChat, u"is_deleted"_s, u"no"_s) << u"is_deleted"_s << K::TypeMismatch;
    QTest::newRow("event without created_at")
        << event << without(kChatEvent, u"created_at"_s) << u"created_at"_s << K::KeyNotFound;
    QTest::newRow("message without text")
        << message << without(kMessage, u"text_content"_s) << u"text_content"_s << K::KeyNotFound;
    // A null sender_id is present but has no value, so the kind is ValueNotFound, not KeyNotFound.
    QTest::newRow("message sender null")
        << message << with(kMessage, u"sender_id"_s, QJsonValue::Null) << u"sender_id"_s << K::ValueNotFound;
    QTest::newRow("message sender_name a number")
        << message << with(kMessage, u"sender_name"_s, 1) << u"sender_name"_s << K::TypeMismatch;
    QTest::newRow("tool use without name")
        << toolUse << without(kToolUse, u"tool_name"_s) << u"tool_name"_s << K::KeyNotFound;
    QTest::newRow("tool result without status")
        << toolResult << without(kToolResult, u"status"_s) << u"status"_s << K::KeyNotFound;
    // A stream event needs chat_id even when event_type is given.
    QTest::newRow("stream event without chat")
        << sse << parseObject(R"({"event_type": "message"})") << u"chat_id"_s << K::KeyNotFound;
    QTest::newRow("stream event content an object")
        << sse << parseObject(R"({"event_type": "message", "chat_id": "c1", "content": {}})")
        << u"content"_s << K::TypeMismatch;
}

void ChatRecordsTests::recordFailsOnMissingOrMistypedMember()
{
    QFETCH(Decoder, decode);
    QFETCH(QJsonObject, json);
    QFETCH(QString, path);
    QFETCH(DecodingError::Kind, kind);

    try {
        decode(json);
        QFAIL("decoded a malformed record");
    } catch (const DecodingError &error) {
        QCOMPARE(error.codingPath(), path);
        QCOMPARE(error.kind(), kind);
    }
}

// Only event_type and chat_id are required; every other member reads as absent and is left out of
// the encoding, while a full event round-trips every member.
void ChatRecordsTests::sseEventNeedsOnlyTypeAndChat()
{
    const QJsonObject minimal = parseObject(R"({"event_type": "message", "chat_id": "c1"})");
    const auto event = KestrinShared::ChatSSEEvent::fromJson(minimal);
    QCOMPARE(event.eventType(), u"message"_s);
    QCOMPARE(event.chatId(), u"c1"_s);
    QVERIFY(!event.eventId() && !event.messageId() && !event.textContent() && !event.content());
    QCOMPARE(event.toJson(), minimal);

    const QJsonObject full = parseObject(R"({"event_type": "tool_result", "event_id": "e1",
        "chat_id": "c1", "message_id": "m1", "text_content": "Hi", "sender_id": "u1",
        "sender_name": "Ada", "tool_use_id": "tu1", "tool_name": "search", "result_id": "r1",
        "content": "done", "status": "success", "created_at": "t"})");
    const auto complete = KestrinShared::ChatSSEEvent::fromJson(full);
    QCOMPARE(complete.resultId(), u"r1"_s);
    QCOMPARE(complete.toJson(), full);
}

// Creates a QCoreApplication and runs every slot of ChatRecordsTests.
QTEST_GUILESS_MAIN(ChatRecordsTests)
#include "ChatRecordsTests.moc"
