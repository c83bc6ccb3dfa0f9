/*
 * Exercises ChatMessage decoding, encoding and equality, along with EventMetadata, EventDisplay,
 * ImageAttachment and the list decoding of JsonDocumentReader, through Qt Test slots. Two JSON
 * fixtures, a user message and a tool call that carries Base64 arguments and metadata, are changed
 * one key at a time with with() and without() and then decoded. A failure is checked through the
 * coding path and kind of the DecodingError that is thrown. Each *_data function fills a table of
 * rows, and the slot with the same name fetches each row and runs it. Optional parts that cannot
 * be read, such as arguments and metadata, must disappear without failing the message or writing a
 * log line. Text members of the wrong type and bad attachments must fail the whole message.
 */
#include "KestrinShared/Errors/DecodingError.h"
#include "KestrinShared/Json/JsonDocumentReader.h"
#include "KestrinShared/Models/ChatMessage.h"

#include "JsonFixtures.h"
#include "LogCapture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Produces standard Base64 with padding as Latin-1 text, which is the form the arguments field
// takes in the tool call fixture.
QString base64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// Tool call metadata holding every member that decodesEveryMember compares, with step_id as a
// whole number and a display whose field values are all text; other rows change this object one
// key at a time.
const QJsonObject kMetadata = parseObject(R"({"event_type": "tool_use", "event_id": "e1",
    "action": "search", "plan_id": "p1", "step_id": 3, "status": "running",
    "display": {"type": "list", "fields": {"title": "Results", "count": "3"}}})");

// The arguments before encoding; toolCall() sends them as Base64 of compact JSON, and decoding
// must return exactly this object.
const QJsonObject kArguments = parseObject(R"({"query": "summary", "limit": 10, "tags": ["a", "b"]})");

// A tool call as the history reply carries it: no message id, Base64
// arguments and the agent's step information.
QJsonObject toolCall()
{
    // There is no message_id here, so the decoded id falls back to event_id e1, which
    // historyFailsAsWholeOnOneBadEntry depends on.
    QJsonObject call = parseObject(R"({"chat_id": "c1", "event_id": "e1", "event_type": "tool_use",
        "tool_use_id": "tu1", "tool_name": "search", "description": "Searching",
        "created_at": "2025-01-02T03:04:05.123456+00:00"})");
    // Compact JSON keeps the encoded bytes identical to what encodingRoundTrips decodes from
    // Base64 and compares exactly.
    call.insert(u"arguments"_s, base64(QJsonDocument(kArguments).toJson(QJsonDocument::Compact)));
    call.insert(u"metadata"_s, kMetadata);
    return call;
}

// A user message with every text member and one attachment but no tool members, so
// decodesEveryMember expects each tool-related accessor to be empty.
const QJsonObject kUserMessage = parseObject(R"({"message_id": "m1", "chat_id": "c1", "role": "user",
    "content": "Hello", "created_at": "t0", "sender_id": "u1", "sender_name": "Ada",
    "event_type": "message", "event_id": "e0", "task_id": "t1", "subtask_id": "s1",
    "attachments": [{"document_id": "d1", "url": "files/d1",
                     "type": "image/png", "created_at": "t0"}]})");

// Requires a DecodingError with a matching coding path and kind; if the message decodes instead,
// the test fails and reports the message's debug description so the result can be seen.
void expectFailure(const QJsonObject &json, const QString &path, DecodingError::Kind kind)
{
    try {
        const ChatMessage message = ChatMessage::fromJson(json);
        QFAIL(qPrintable(u"decoded a malformed message: "_s + message.debugDescription()));
    } catch (const DecodingError &error) {
        QCOMPARE(error.codingPath(), path);
        QCOMPARE(error.kind(), kind);
    }
}

} // namespace

// Qt Test case in which each private slot runs as one test function, and a slot with a _data twin
// runs once for each row that twin adds.
class ChatMessageTests : public QObject
{
    Q_OBJECT

private slots:
    void decodesEveryMember();
    void idFallsBackToEventIdThenFreshUuid();
    void identityKeyDecidesEvenWhenUnusable_data();
    void identityKeyDecidesEvenWhenUnusable();
    void optionalTextOfWrongTypeFailsMessage_data();
    void optionalTextOfWrongTypeFailsMessage();

    // Optional parts that are dropped when unreadable, set against attachments, which fail the
    // message.
    void unreadableArgumentsAreDroppedSilently_data();
    void unreadableArgumentsAreDroppedSilently();
    void unreadableMetadataIsDroppedSilently_data();
    void unreadableMetadataIsDroppedSilently();
    void malformedAttachmentFailsMessage_data();
    void malformedAttachmentFailsMessage();

    void equalityIgnoresArgumentsDescriptionAndAttachments_data();
    void equalityIgnoresArgumentsDescriptionAndAttachments();
    void encodingRoundTrips();
    void encodingLeavesAbsentMembersOut();

    void displayNeedsTextFields_data();
    void displayNeedsTextFields();
    void displayBuiltByHandMatchesDecoded();
    void attachmentWithoutDateOmitsIt();

    void historyFailsAsWholeOnOneBadEntry();
    void historyMessagesReadAsAlone_data();
    void historyMessagesReadAsAlone();
};

// Decodes both fixtures and checks every accessor; for the tool call it also checks that the
// Base64 arguments return the original object and that the metadata, nested display included,
// equals one built by hand.
void ChatMessageTests::decodesEveryMember()
{
    const ChatMessage message = ChatMessage::fromJson(kUserMessage);
    QCOMPARE(message.id(), u"m1"_s);
    QCOMPARE(message.chatId(), u"c1"_s);
    QCOMPARE(message.role(), u"user"_s);
    QCOMPARE(message.content(), u"Hello"_s);
    QCOMPARE(message.createdAt(), u"t0"_s);
    QCOMPARE(message.subtaskId(), u"s1"_s);
    QCOMPARE(message.taskId(), u"t1"_s);
    QCOMPARE(message.userId(), u"u1"_s);
    QCOMPARE(message.senderName(), u"Ada"_s);
    QCOMPARE(message.eventType(), u"message"_s);
    QCOMPARE(message.eventId(), u"e0"_s);
    // A plain message leaves every tool-only member unset, not empty.
    QVERIFY(!message.toolUseId() && !message.toolName() && !message.arguments());
    QVERIFY(!message.description() && !message.resultId() && !message.status() && !message.metadata());
    // value_or turns an unset list into an empty one, so an absent attachments member makes the
    // comparison fail instead of dereferencing nothing.
    QCOMPARE(message.imageAttachments().value_or(QList<ImageAttachment>()),
             QList<ImageAttachment>{ImageAttachment(u"d1"_s, u"files/d1"_s,
                                                    u"image/png"_s, u"t0"_s)});

    const ChatMessage call = ChatMessage::fromJson(toolCall());
    QCOMPARE(call.toolUseId(), u"tu1"_s);
    QCOMPARE(call.toolName(), u"search"_s);
    QCOMPARE(call.description(), u"Searching"_s);
    QCOMPARE(call.arguments(), kArguments);
    // The JSON number 3 in step_id is compared as the integer 3.
    QCOMPARE(call.metadata(),
             EventMetadata(u"tool_use"_s, u"e1"_s, u"search"_s,
                           EventDisplay(u"list"_s, {{u"title"_s, u"Results"_s}, {u"count"_s, u"3"_s}}),
                           u"p1"_s, 3, u"running"_s, std::nullopt));
}

// The id is resolved in order: message_id if present, otherwise event_id, otherwise a new UUID
// made on every decode.
void ChatMessageTests::idFallsBackToEventIdThenFreshUuid()
{
    // With no message_id, the id takes e1 from event_id, and event_id is still kept as its own
    // member.
    const ChatMessage byEvent = ChatMessage::fromJson(parseObject(R"({"event_id": "e1", "chat_id": "c1"})"));
    QCOMPARE(byEvent.id(), u"e1"_s);
    QCOMPARE(byEvent.eventId(), u"e1"_s);

    // Decoding the same bare object twice must produce two different ids, so the fallback does not
    // depend on the content.
    const QJsonObject bare = parseObject(R"({"chat_id": "c1"})");
    const ChatMessage first = ChatMessage::fromJson(bare);
    const ChatMessage second = ChatMessage::fromJson(bare);
    // Upper-case hex in 8-4-4-4-12 groups with no braces; lower-case or braced UUID text does not
    // match.
    static const QRegularExpression upperCaseUuid(
        u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
    QVERIFY2(upperCaseUuid.match(first.id()).hasMatch(), qPrintable(first.id()));
    QVERIFY(first.id() != second.id());
    // The generated id does not fill eventId.
    QVERIFY(!first.eventId());
}

// Rows where the key chosen for identity is present but unusable; its error is raised even when a
// later fallback would work, and before chat_id is checked.
void ChatMessageTests::identityKeyDecidesEvenWhenUnusable_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("path");
    QTest::addColumn<DecodingError::Kind>("kind");

    // Null counts as present, so event_id is never consulted and the kind is ValueNotFound, not
    // KeyNotFound.
    QTest::newRow("message_id null beside a usable event_id")
        << QByteArray(R"({"message_id": null, "event_id": "e1", "chat_id": "c1"})")
        << u"message_id"_s << DecodingError::Kind::ValueNotFound;
    QTest::newRow("message_id a number")
        << QByteArray(R"({"message_id": 7, "chat_id": "c1"})") << u"message_id"_s
        << DecodingError::Kind::TypeMismatch;
    // With message_id absent, event_id becomes the identity key; a null there fails instead of
    // falling through to a UUID.
    QTest::newRow("fallback event_id null")
        << QByteArray(R"({"event_id": null, "chat_id": "c1"})") << u"event_id"_s
        << DecodingError::Kind::ValueNotFound;
    QTest::newRow("chat_id missing")
        << QByteArray(R"({"message_id": "m1"})") << u"chat_id"_s << DecodingError::Kind::KeyNotFound;
    QTest::newRow("chat_id null")
        << QByteArray(R"({"message_id": "m1", "chat_id": null})") << u"chat_id"_s
        << DecodingError::Kind::ValueNotFound;
    // Both message_id and chat_id are bad, and only the message_id error is expected, which shows
    // that identity is checked first.
    QTest::newRow("identity reported before chat_id")
        << QByteArray(R"({"message_id": false})") << u"message_id"_s
        << DecodingError::Kind::TypeMismatch;
}

void ChatMessageTests::identityKeyDecidesEvenWhenUnusable()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, path);
    QFETCH(DecodingError::Kind, kind);
    expectFailure(parseObject(json), path, kind);
}

// Optional text members, and the optional attachments list, that fail the whole message when
// present with the wrong JSON type instead of being dropped.
void ChatMessageTests::optionalTextOfWrongTypeFailsMessage_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");

    QTest::newRow("role a number") << u"role"_s << QJsonValue(5);
    QTest::newRow("content an object") << u"content"_s << QJsonValue(QJsonObject());
    QTest::newRow("sender_id a boolean") << u"sender_id"_s << QJsonValue(true);
    QTest::newRow("event_id an array") << u"event_id"_s << QJsonValue(QJsonArray());
    QTest::newRow("status a number") << u"status"_s << QJsonValue(1);
    QTest::newRow("attachments an object") << u"attachments"_s << QJsonValue(QJsonObject());
}

void ChatMessageTests::optionalTextOfWrongTypeFailsMessage()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    // These members sit at the top level, so the error path is the bare key.
    expectFailure(with(kUserMessage, key, value), key, DecodingError::Kind::TypeMismatch);
}

// Rows covering each way the arguments field can be unreadable: not a string, not strict padded
// standard Base64, or Base64 whose decoded text is not a JSON object. Every one must leave
// arguments unset without failing.
void ChatMessageTests::unreadableArgumentsAreDroppedSilently_data()
{
    QTest::addColumn<QJsonValue>("arguments");

    // An object where Base64 text is expected is also unreadable, because arguments are accepted
    // only in encoded form.
    QTest::newRow("object given directly") << QJsonValue(kArguments);
    QTest::newRow("number") << QJsonValue(42);
    QTest::newRow("null") << QJsonValue(QJsonValue::Null);
    QTest::newRow("not Base64") << QJsonValue(u"not base64!"_s);
    // Valid Base64 with its '=' padding removed must also be rejected, so padding is required.
    QTest::newRow("Base64 without padding") << QJsonValue(base64(R"({"a":1})").remove(u'='));
    // A lenient decoder would skip the space and read {"a":1}.
    QTest::newRow("space inside") << QJsonValue(u"eyJh IjoxfQ="_s);
    // The fifth character is replaced with '*', which belongs to neither Base64 alphabet.
    QTest::newRow("illegal character") << QJsonValue(base64(R"({"query":"x"})").replace(4, 1, u'*'));
    // The standard text of {"q":"?>?"} holds a '/', the URL-safe one a '_'.
    QTest::newRow("URL-safe alphabet") << QJsonValue(u"eyJxIjoiPz4_In0="_s);
    // Valid Base64 of valid JSON is still rejected unless that JSON is an object.
    QTest::newRow("Base64 of an array") << QJsonValue(base64("[1,2]"));
    QTest::newRow("Base64 of plain text") << QJsonValue(base64("hello"));
    QTest::newRow("Base64 of a JSON string") << QJsonValue(base64(R"("text")"));
    // Empty text decodes to no bytes, and no bytes is not a JSON object.
    QTest::newRow("empty text") << QJsonValue(u""_s);
}

// The arguments are dropped, but the rest of the tool call must survive and nothing may be logged.
void ChatMessageTests::unreadableArgumentsAreDroppedSilently()
{
    QFETCH(QJsonValue, arguments);
    // Kept alive across the decode; the last check requires that it captured no lines.
    const LogCapture log;

    const ChatMessage message = ChatMessage::fromJson(with(toolCall(), u"arguments"_s, arguments));
    QVERIFY(!message.arguments());
    QCOMPARE(message.toolName(), u"search"_s);
    QVERIFY(message.metadata());
    QCOMPARE(log.lines(), QStringList());
}

// Metadata is kept whole or dropped whole. A missing required member, a number of the wrong kind
// or a malformed display drops it, while an extra key or a null display keeps it.
void ChatMessageTests::unreadableMetadataIsDroppedSilently_data()
{
    QTest::addColumn<QJsonValue>("metadata");
    QTest::addColumn<bool>("kept");

    QTest::newRow("without plan_id") << QJsonValue(without(kMetadata, u"plan_id"_s)) << false;
    QTest::newRow("step_id as text") << QJsonValue(with(kMetadata, u"step_id"_s, u"3"_s)) << false;
    // 2.5 is numeric but not a whole number, so step_id rejects it.
    QTest::newRow("step_id fractional") << QJsonValue(with(kMetadata, u"step_id"_s, 2.5)) << false;
    QTest::newRow("display without fields")
        << QJsonValue(with(kMetadata, u"display"_s, QJsonObject{{u"type"_s, u"list"_s}})) << false;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false;
    QTest::newRow("text") << QJsonValue(u"metadata"_s) << false;
    QTest::newRow("extra unknown key") << QJsonValue(with(kMetadata, u"colour"_s, u"red"_s)) << true;
    // A null display is read as no display, and the metadata around it is kept.
    QTest::newRow("display null") << QJsonValue(with(kMetadata, u"display"_s, QJsonValue::Null)) << true;
}

void ChatMessageTests::unreadableMetadataIsDroppedSilently()
{
    QFETCH(QJsonValue, metadata);
    QFETCH(bool, kept);
    const LogCapture log;

    const ChatMessage message = ChatMessage::fromJson(with(toolCall(), u"metadata"_s, metadata));
    QCOMPARE(message.metadata().has_value(), kept);
    // Dropping metadata must leave the arguments decoded beside it untouched.
    QCOMPARE(message.arguments(), kArguments);
    QCOMPARE(log.lines(), QStringList());
    // When the metadata is kept, plan_id p1 shows that the rest of kMetadata was still read.
    if (kept)
        QCOMPARE(message.metadata()->planId(), u"p1"_s);
}

// Unlike arguments and metadata, a bad attachment fails the message, and the error path includes
// the array index, for example attachments.1.type.
void ChatMessageTests::malformedAttachmentFailsMessage_data()
{
    QTest::addColumn<QJsonValue>("attachments");
    QTest::addColumn<QString>("path");

    // There is no created_at, because an attachment only needs document_id, url and type.
    const QJsonObject good{{u"document_id"_s, u"d1"_s}, {u"url"_s, u"u"_s}, {u"type"_s, u"image/png"_s}};
    QTest::newRow("second without type") << QJsonValue(QJsonArray{good, without(good, u"type"_s)})
                                         << u"attachments.1.type"_s;
    QTest::newRow("url a number") << QJsonValue(QJsonArray{with(good, u"url"_s, 1)})
                                  << u"attachments.0.url"_s;
    QTest::newRow("element not an object") << QJsonValue(QJsonArray{u"d1"_s}) << u"attachments.0"_s;
}

void ChatMessageTests::malformedAttachmentFailsMessage()
{
    QFETCH(QJsonValue, attachments);
    QFETCH(QString, path);

    try {
        ChatMessage::fromJson(with(kUserMessage, u"attachments"_s, attachments));
        QFAIL("decoded a message with a malformed attachment");
    } catch (const DecodingError &error) {
        QCOMPARE(error.codingPath(), path);
    }

    // An empty array gives a present but empty list, while null gives no list at all, so the two
    // cases stay distinct.
    const ChatMessage empty = ChatMessage::fromJson(with(kUserMessage, u"attachments"_s, QJsonArray()));
    QVERIFY(empty.imageAttachments());
    QVERIFY(empty.imageAttachments()->isEmpty());
    QVERIFY(!ChatMessage::fromJson(with(kUserMessage, u"attachments"_s, QJsonValue::Null)).imageAttachments());
}

// Each row changes one key of the tool call, and equal says whether the two decoded messages must
// still compare equal.
void ChatMessageTests::equalityIgnoresArgumentsDescriptionAndAttachments_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("otherValue"); // undefined: key removed
    QTest::addColumn<bool>("equal");

    QTest::newRow("description") << u"description"_s << QJsonValue(u"Other"_s) << true;
    // Removing arguments does not change equality, because == ignores arguments.
    QTest::newRow("arguments") << u"arguments"_s << QJsonValue(QJsonValue::Undefined) << true;
    QTest::newRow("attachments")
        << u"attachments"_s
        << QJsonValue(QJsonArray{QJsonObject{{u"document_id"_s, u"d"_s}, {u"url"_s, u"u"_s}, {u"type"_s, u"t"_s}}})
        << true;
    QTest::newRow("status") << u"status"_s << QJsonValue(u"done"_s) << false;
    QTest::newRow("metadata step") << u"metadata"_s << QJsonValue(with(kMetadata, u"step_id"_s, 4)) << false;
    // Losing metadata does break equality, unlike losing arguments.
    QTest::newRow("metadata missing") << u"metadata"_s << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("event_id") << u"event_id"_s << QJsonValue(u"e2"_s) << false;
    QTest::newRow("created_at") << u"created_at"_s << QJsonValue(u"later"_s) << false;
    QTest::newRow("tool_name") << u"tool_name"_s << QJsonValue(u"fetch"_s) << false;
}

void ChatMessageTests::equalityIgnoresArgumentsDescriptionAndAttachments()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, otherValue);
    QFETCH(bool, equal);

    // A message id keeps the identity steady while "event_id" changes.
    const QJsonObject base = with(toolCall(), u"message_id"_s, u"m1"_s);
    // An undefined otherValue removes the key, and any other value replaces it.
    const QJsonObject other = otherValue.isUndefined() ? without(base, key) : with(base, key, otherValue);
    QCOMPARE(ChatMessage::fromJson(base) == ChatMessage::fromJson(other), equal);
}

// Decoding, encoding and decoding again must give an equal message; the members that == ignores
// are compared one by one, because equality alone would not catch a change in them.
void ChatMessageTests::encodingRoundTrips()
{
    for (const QJsonObject &json : {kUserMessage, toolCall()}) {
        const ChatMessage message = ChatMessage::fromJson(json);
        const QJsonObject encoded = message.toJson();
        const ChatMessage decoded = ChatMessage::fromJson(encoded);
        QCOMPARE(decoded, message);
        QCOMPARE(decoded.arguments(), message.arguments());
        QCOMPARE(decoded.description(), message.description());
        QCOMPARE(decoded.imageAttachments(), message.imageAttachments());
        // message_id is encoded with the resolved id, so the tool call, whose id came from
        // event_id, is written out with message_id e1.
        QCOMPARE(encoded.value("message_id"_L1).toString(), message.id());
    }

    // Arguments travel as standard Base64 of compact JSON text.
    const QJsonObject encoded = ChatMessage::fromJson(toolCall()).toJson();
    // Decodes the Base64 back to bytes to check the exact text, which must be the standard
    // alphabet over compact JSON.
    const QByteArray text = QByteArray::fromBase64(encoded.value("arguments"_L1).toString().toLatin1());
    QCOMPARE(text, QJsonDocument(kArguments).toJson(QJsonDocument::Compact));
    QCOMPARE(encoded.value("metadata"_L1).toObject(), kMetadata);
    // The tool call has no sender_id, and absent members are left out instead of being written as
    // null.
    QVERIFY(!encoded.contains("sender_id"_L1));
}

// A null role decodes as absent and is left out of the encoding instead of being written as null.
void ChatMessageTests::encodingLeavesAbsentMembersOut()
{
    const ChatMessage message = ChatMessage::fromJson(
        parseObject(R"({"message_id": "m1", "chat_id": "c1", "content": "Hi", "role": null})"));
    QCOMPARE(message.toJson(), parseObject(R"({"message_id": "m1", "chat_id": "c1", "content": "Hi"})"));
    // debugDescription prints an absent role or createdAt as empty text.
    QCOMPARE(message.debugDescription(), u"ChatMessage(id: m1, chatId: c1, role: , content: Hi, createdAt: )"_s);

    // Positional constructor in which each nullopt leaves its member out, so the encoding holds
    // only the six keys that were set.
    const ChatMessage built(u"m2"_s, u"c1"_s, u"assistant"_s, std::nullopt, std::nullopt, u"t"_s,
                            std::nullopt, std::nullopt, u"assistant"_s, std::nullopt, u"message"_s,
                            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt);
    QCOMPARE(built.toJson(), parseObject(R"({"message_id": "m2", "chat_id": "c1", "role": "assistant",
        "created_at": "t", "sender_id": "assistant", "event_type": "message"})"));
}

// Rows for EventDisplay alone. An empty path means the row must decode and then encode back to the
// same JSON; a non-empty path names where decoding must fail.
void ChatMessageTests::displayNeedsTextFields_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("path"); // empty: decodes

    // An empty string is still text and is accepted as a field value.
    QTest::newRow("text fields") << QByteArray(R"({"type": "list", "fields": {"a": "1", "b": ""}})") << QString();
    QTest::newRow("no fields at all") << QByteArray(R"({"type": "list", "fields": {}})") << QString();
    // Field values must be strings, so the number 3 fails at fields.count instead of being
    // converted.
    QTest::newRow("number field") << QByteArray(R"({"type": "list", "fields": {"a": "1", "count": 3}})")
                                  << u"fields.count"_s;
    QTest::newRow("null field") << QByteArray(R"({"type": "list", "fields": {"a": null}})") << u"fields.a"_s;
    QTest::newRow("fields missing") << QByteArray(R"({"type": "list"})") << u"fields"_s;
    QTest::newRow("fields an array") << QByteArray(R"({"type": "list", "fields": ["a"]})") << u"fields"_s;
    QTest::newRow("type missing") << QByteArray(R"({"fields": {}})") << u"type"_s;
}

void ChatMessageTests::displayNeedsTextFields()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, path);

    // A row with a path must throw; if it decodes, QVERIFY2 fails because the path is not empty.
    try {
        const EventDisplay display = EventDisplay::fromJson(parseObject(json));
        QVERIFY2(path.isEmpty(), "decoded a display with a malformed member");
        QCOMPARE(display.toJson(), parseObject(json));
    } catch (const DecodingError &error) {
        QCOMPARE(error.codingPath(), path);
    }
}

// A display built from a QMap equals the display decoded from kMetadata; the type, each value and
// the set of keys all count toward equality.
void ChatMessageTests::displayBuiltByHandMatchesDecoded()
{
    const QMap<QString, QString> fields{{u"title"_s, u"Results"_s}, {u"count"_s, u"3"_s}};
    const EventDisplay built(u"list"_s, fields);
    const EventDisplay decoded = EventDisplay::fromJson(kMetadata.value("display"_L1));
    QCOMPARE(decoded, built);
    QCOMPARE(decoded.fields(), fields);
    QCOMPARE(decoded.field(u"title"), u"Results"_s);
    // Asking for a field that is not there returns an empty QString and does not throw.
    QCOMPARE(decoded.field(u"missing"), QString());

    QVERIFY(EventDisplay(u"grid"_s, fields) != built);
    QVERIFY(EventDisplay(u"list"_s, {{u"title"_s, u"Results"_s}, {u"count"_s, u"4"_s}}) != built);
    // Dropping a single field also makes the displays unequal.
    QVERIFY(EventDisplay(u"list"_s, {{u"title"_s, u"Results"_s}}) != built);
}

// created_at is optional on an attachment and is left out of the encoding when absent.
void ChatMessageTests::attachmentWithoutDateOmitsIt()
{
    const QJsonObject json = parseObject(R"({"document_id": "d1", "url": "u", "type": "application/pdf"})");
    const ImageAttachment attachment = ImageAttachment::fromJson(json);
    QCOMPARE(attachment.id(), u"d1"_s);
    QVERIFY(!attachment.createdAt());
    QCOMPARE(attachment.toJson(), json);
    // The user's file name stays on this side: the wire form is the same.
    const ImageAttachment named = attachment.withFileName(u"holiday.png"_s);
    QCOMPARE(named.fileName(), std::optional<QString>(u"holiday.png"_s));
    QCOMPARE(named.toJson(), json);
    // The file name is lost in a round trip through JSON.
    QVERIFY(!ImageAttachment::fromJson(named.toJson()).fileName());
}

// Decodes a top-level JSON array of messages; one bad element fails the whole list, and the error
// path begins with that element's index.
void ChatMessageTests::historyFailsAsWholeOnOneBadEntry()
{
    const QJsonArray history{kUserMessage, toolCall()};
    const QList<ChatMessage> messages =
        JsonDocumentReader::decodeList<ChatMessage>(QJsonDocument(history).toJson());
    QCOMPARE(messages.size(), 2);
    // The second entry is the tool call, whose id comes from event_id.
    QCOMPARE(messages.at(1).id(), u"e1"_s);

    const QJsonArray broken{kUserMessage, without(toolCall(), u"chat_id"_s)};
    try {
        JsonDocumentReader::decodeList<ChatMessage>(QJsonDocument(broken).toJson());
        QFAIL("decoded a history with a broken entry");
    } catch (const DecodingError &error) {
        // The path is the array index followed by the key, because the reader puts the element's
        // position in front of the element's own path.
        QCOMPARE(error.codingPath(), u"1.chat_id"_s);
    }
}

// Each row names one key and gives a sequence of values for it, one per history entry.
void ChatMessageTests::historyMessagesReadAsAlone_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonArray>("values");

    // Equal texts in a row, a change after them, a return to an earlier text,
    // more distinct texts than a history keeps at hand, and gaps.
    const QJsonArray ids{u"c1"_s, u"c1"_s, u"c2"_s, u"c1"_s, u"c3"_s, u"c4"_s, u"c5"_s,
                         u"c6"_s, u"c1"_s, u"c2"_s, u""_s, u"c2"_s};
    // Positions 3, 4 and 10 become null, so those entries read the key as absent.
    QJsonArray gapped = ids;
    gapped[3] = QJsonValue::Null;
    gapped[4] = QJsonValue::Null;
    gapped[10] = QJsonValue::Null;

    QTest::newRow("chat id") << u"chat_id"_s << ids;
    QTest::newRow("task id") << u"task_id"_s << gapped;
    QTest::newRow("subtask id") << u"subtask_id"_s << gapped;
    // The role values repeat and include a null among them.
    QTest::newRow("role") << u"role"_s
                          << QJsonArray{u"user"_s, u"assistant"_s, u"user"_s, QJsonValue::Null,
                                        u"assistant"_s, u"system"_s, u"user"_s};
    QTest::newRow("sender id") << u"sender_id"_s << gapped;
    QTest::newRow("sender name") << u"sender_name"_s << gapped;
    QTest::newRow("event type") << u"event_type"_s << gapped;
    QTest::newRow("tool use id") << u"tool_use_id"_s << gapped;
    QTest::newRow("tool name") << u"tool_name"_s << gapped;
    QTest::newRow("status") << u"status"_s << gapped;
}

// Messages of a history share the texts they repeat; each must still read
// exactly as it reads alone.
void ChatMessageTests::historyMessagesReadAsAlone()
{
    QFETCH(QString, key);
    QFETCH(QJsonArray, values);

    // Builds one entry per value, each with its own message_id and event_id, so no two entries
    // compare equal.
    QJsonArray history;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QString number = QString::number(i);
        QJsonObject metadata = kMetadata;
        metadata.insert(u"event_id"_s, u"e"_s + number);
        metadata.insert(u"subtask_id"_s, u"s1"_s);
        QJsonObject entry = kUserMessage;
        entry.insert(u"message_id"_s, u"m"_s + number);
        entry.insert(u"event_id"_s, u"e"_s + number);
        entry.insert(u"tool_use_id"_s, u"tu1"_s);
        entry.insert(u"tool_name"_s, u"search"_s);
        entry.insert(u"status"_s, u"success"_s);
        // A key written as metadata.x goes into the metadata object; sliced(9) removes the nine
        // characters of the "metadata." prefix.
        if (key.startsWith(u"metadata."_s))
            metadata.insert(key.sliced(9), values.at(i));
        else
            entry.insert(key, values.at(i));
        entry.insert(u"metadata"_s, metadata);
        history.append(entry);
    }

    const QList<ChatMessage> messages =
        JsonDocumentReader::decodeList<ChatMessage>(QJsonDocument(history).toJson());
    QCOMPARE(messages.size(), history.size());
    for (qsizetype i = 0; i < history.size(); ++i) {
        // Each element of the decoded list must equal, and encode exactly like, the same entry
        // decoded on its own.
        const ChatMessage alone = ChatMessage::fromJson(history.at(i));
        QCOMPARE(messages.at(i), alone);
        QCOMPARE(messages.at(i).toJson(), alone.toJson());

        const QJsonObject json = messages.at(i).toJson();
        const QJsonValue read = key.startsWith(u"metadata."_s)
            ? json.value(u"metadata"_s).toObject().value(key.sliced(9))
            : json.value(key);
        // A null value decodes as absent and is left out, so reading it back gives Undefined; any
        // other value must come back unchanged.
        QCOMPARE(read, values.at(i).isNull() ? QJsonValue(QJsonValue::Undefined) : values.at(i));
    }
}

// Creates a QCoreApplication instead of a GUI application and runs every slot of ChatMessageTests.
QTEST_GUILESS_MAIN(ChatMessageTests)
#include "ChatMessageTests.moc"
