#include "KestrinShared/Models/ChatMessage.h"

#include "Foundation/System/ResidentPages.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonTextReader.h"
#include "KestrinShared/Json/JsonWriter.h"
#include "KestrinShared/Models/UuidText.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// The keys of a message object, in the order decoding reads them.
enum class Field {
    MessageId, ChatId, Role, Content, CreatedAt, SubtaskId, TaskId, SenderId, SenderName,
    EventType, EventId, ToolUseId, ToolName, Arguments, Description, ResultId, Status,
    Attachments, Metadata,
};

constexpr std::array fieldKeys{
    "message_id"_L1, "chat_id"_L1,     "role"_L1,        "content"_L1,   "created_at"_L1,
    "subtask_id"_L1, "task_id"_L1,     "sender_id"_L1,   "sender_name"_L1, "event_type"_L1,
    "event_id"_L1,   "tool_use_id"_L1, "tool_name"_L1,   "arguments"_L1, "description"_L1,
    "result_id"_L1,  "status"_L1,      "attachments"_L1, "metadata"_L1,
};

constexpr std::size_t slot(Field field)
{
    return static_cast<std::size_t>(field);
}

// The members of one message object, found in a single pass over it. A
// history holds thousands of messages, and looking each of the nineteen keys
// up by name costs a binary search with string comparisons, mostly for keys
// the event does not carry. Failures read the same as the general reader's.
class MessageFields
{
public:
    explicit MessageFields(const QJsonObject &object)
    {
        for (auto it = object.constBegin(), end = object.constEnd(); it != end; ++it) {
            if (const std::optional<std::size_t> index = indexOf(it.key()))
                m_values[*index].emplace(it.value());
        }
    }

    bool contains(Field field) const { return m_values[slot(field)].has_value(); }

    // The value under the key when it is present and not null.
    std::optional<QJsonValueConstRef> present(Field field) const
    {
        const std::optional<QJsonValueConstRef> &value = m_values[slot(field)];
        if (!value || value->isNull())
            return std::nullopt;
        return value;
    }

    // The value under the key, null included; only for a key that is present.
    QJsonValue at(Field field) const { return *m_values[slot(field)]; }

    QString required(Field field) const
    {
        const std::optional<QJsonValueConstRef> &value = m_values[slot(field)];
        const QLatin1StringView key = fieldKeys[slot(field)];
        if (!value)
            throw DecodingError(DecodingError::Kind::KeyNotFound, QString(key), QString());
        if (value->isString())
            return value->toString();
        if (value->isNull())
            throw DecodingError(DecodingError::Kind::ValueNotFound, QString(key), u"String"_s);
        throw JsonReader::mismatch(QString(key), "String", *value);
    }

    std::optional<QString> optional(Field field) const
    {
        const std::optional<QJsonValueConstRef> &value = m_values[slot(field)];
        if (!value || value->isNull())
            return std::nullopt;
        if (value->isString())
            return value->toString();
        throw JsonReader::mismatch(QString(fieldKeys[slot(field)]), "String", *value);
    }

private:
    // Length and first letter rule out nearly every other key cheaply.
    static std::optional<std::size_t> indexOf(QStringView key)
    {
        for (std::size_t i = 0; i < fieldKeys.size(); ++i) {
            const QLatin1StringView candidate = fieldKeys[i];
            if (candidate.size() == key.size() && candidate.front() == key.front() && candidate == key)
                return i;
        }
        return std::nullopt;
    }

    std::array<std::optional<QJsonValueConstRef>, fieldKeys.size()> m_values;
};

// The kinds of text that repeat from one message of a history to the next.
enum class Repeated {
    ChatId, TaskId, SubtaskId, Role, SenderId, SenderName, EventType, ToolUseId, ToolName, Status,
};
constexpr std::size_t RepeatedKinds = static_cast<std::size_t>(Repeated::Status) + 1;

// Each kind remembers its last few distinct texts, and a message carrying
// one of them gets the remembered string instead of its own copy (QString is
// implicitly shared): a long history then holds a handful of strings for
// these texts rather than one per message, which is much of the cost of
// building and of freeing it. A few rather than one, since roles, senders
// and event types alternate.
class RepeatedTexts
{
public:
    QString shared(Repeated kind, QString text)
    {
        const auto index = static_cast<std::size_t>(kind);
        std::array<QString, Remembered> &remembered = m_remembered[index];
        for (const QString &known : remembered) {
            if (known == text)
                return known;
        }
        std::size_t &next = m_next[index];
        remembered[next] = text;
        next = (next + 1) % Remembered;
        return text;
    }

    std::optional<QString> shared(Repeated kind, std::optional<QString> text)
    {
        if (!text)
            return std::nullopt;
        return shared(kind, *std::move(text));
    }

    // Text as it stands in a reply: a string is made only for a new text.
    QString shared(Repeated kind, QLatin1StringView text)
    {
        for (const QString &known : m_remembered[static_cast<std::size_t>(kind)]) {
            if (known == text)
                return known;
        }
        return shared(kind, QString(text));
    }

private:
    static constexpr std::size_t Remembered = 4;

    std::array<std::array<QString, Remembered>, RepeatedKinds> m_remembered;
    std::array<std::size_t, RepeatedKinds> m_next{};
};

// The first of "message_id" and "event_id" that is present decides the id,
// even when its value is unusable: a null "message_id" fails rather than
// silently falling back.
QString decodeIdentity(const MessageFields &fields)
{
    if (fields.contains(Field::MessageId))
        return fields.required(Field::MessageId);
    if (fields.contains(Field::EventId))
        return fields.required(Field::EventId);
    return makeUpperCaseUuid();
}

// Standard Base64 with padding of JSON text holding an object. Anything
// else yields no arguments.
std::optional<QJsonObject> decodeArguments(QString text)
{
    // Non-Latin-1 characters turn into '?', which the strict decoder rejects;
    // padding is required, so the length must be a multiple of four.
    // Both conversions work in the buffer of the text read, without copies.
    QByteArray base64 = std::move(text).toLatin1();
    if (base64.size() % 4 != 0)
        return std::nullopt;
    const QByteArray::FromBase64Result bytes = QByteArray::fromBase64Encoding(
        std::move(base64), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return std::nullopt;

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Arguments that are not text yield none.
std::optional<QJsonObject> decodeArguments(const MessageFields &fields)
{
    const std::optional<QJsonValueConstRef> value = fields.present(Field::Arguments);
    if (!value || !value->isString())
        return std::nullopt;
    return decodeArguments(value->toString());
}

// A present, non-null value; throws as the general reader does.
QList<ImageAttachment> decodeAttachments(const QJsonValue &value)
{
    return JsonReader::decodeArray<ImageAttachment>(value, QString(fieldKeys[slot(Field::Attachments)]));
}

std::optional<QList<ImageAttachment>> decodeAttachments(const MessageFields &fields)
{
    const std::optional<QJsonValueConstRef> value = fields.present(Field::Attachments);
    if (!value)
        return std::nullopt;
    return decodeAttachments(QJsonValue(*value));
}

// A present value, null included.
std::optional<EventMetadata> decodeMetadata(const QJsonValue &value)
{
    try {
        return EventMetadata::fromJson(value);
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

std::optional<EventMetadata> decodeMetadata(const MessageFields &fields)
{
    if (!fields.contains(Field::Metadata))
        return std::nullopt;
    return decodeMetadata(fields.at(Field::Metadata));
}

// Ids unique to one message (its own ids and time) and long texts are read
// as they are; the rest go through `texts`.
ChatMessage decodeMessage(const QJsonValue &value, RepeatedTexts &texts)
{
    if (!value.isObject())
        throw JsonReader::mismatch(QString(), "Dictionary", value);
    const QJsonObject object = value.toObject();
    const MessageFields fields(object);

    // Read in the documented order, so the first failing key is the one reported.
    QString id = decodeIdentity(fields);
    QString chatId = texts.shared(Repeated::ChatId, fields.required(Field::ChatId));
    std::optional<QString> role = texts.shared(Repeated::Role, fields.optional(Field::Role));
    std::optional<QString> content = fields.optional(Field::Content);
    std::optional<QString> createdAt = fields.optional(Field::CreatedAt);
    std::optional<QString> subtaskId =
        texts.shared(Repeated::SubtaskId, fields.optional(Field::SubtaskId));
    std::optional<QString> taskId = texts.shared(Repeated::TaskId, fields.optional(Field::TaskId));
    std::optional<QString> userId = texts.shared(Repeated::SenderId, fields.optional(Field::SenderId));
    std::optional<QString> senderName =
        texts.shared(Repeated::SenderName, fields.optional(Field::SenderName));
    std::optional<QString> eventType =
        texts.shared(Repeated::EventType, fields.optional(Field::EventType));
    // When "event_id" gave the id, share that text rather than read it twice.
    std::optional<QString> eventId = fields.contains(Field::MessageId) || !fields.contains(Field::EventId)
        ? fields.optional(Field::EventId)
        : std::optional<QString>(id);
    // A tool result names the call it answers, usually the message before it.
    std::optional<QString> toolUseId =
        texts.shared(Repeated::ToolUseId, fields.optional(Field::ToolUseId));
    std::optional<QString> toolName = texts.shared(Repeated::ToolName, fields.optional(Field::ToolName));
    std::optional<QJsonObject> arguments = decodeArguments(fields);
    std::optional<QString> description = fields.optional(Field::Description);
    std::optional<QString> resultId = fields.optional(Field::ResultId);
    std::optional<QString> status = texts.shared(Repeated::Status, fields.optional(Field::Status));
    std::optional<QList<ImageAttachment>> attachments = decodeAttachments(fields);
    std::optional<EventMetadata> metadata = decodeMetadata(fields);
    return ChatMessage(std::move(id), std::move(chatId), std::move(role), std::move(content),
                       std::move(metadata), std::move(createdAt), std::move(subtaskId),
                       std::move(taskId), std::move(userId), std::move(senderName),
                       std::move(eventType), std::move(eventId), std::move(toolUseId),
                       std::move(toolName), std::move(arguments), std::move(description),
                       std::move(resultId), std::move(status), std::move(attachments));
}

std::optional<Field> fieldNamed(QByteArrayView key)
{
    for (std::size_t i = 0; i < fieldKeys.size(); ++i) {
        const QLatin1StringView candidate = fieldKeys[i];
        if (candidate.size() == key.size() && candidate.front() == key.front()
            && QByteArrayView(candidate.data(), candidate.size()) == key) {
            return static_cast<Field>(i);
        }
    }
    return std::nullopt;
}

// The kind of repeated text a field holds, if any: the fields decodeMessage shares.
std::optional<Repeated> repeatedKind(Field field)
{
    switch (field) {
    case Field::ChatId: return Repeated::ChatId;
    case Field::Role: return Repeated::Role;
    case Field::SubtaskId: return Repeated::SubtaskId;
    case Field::TaskId: return Repeated::TaskId;
    case Field::SenderId: return Repeated::SenderId;
    case Field::SenderName: return Repeated::SenderName;
    case Field::EventType: return Repeated::EventType;
    case Field::ToolUseId: return Repeated::ToolUseId;
    case Field::ToolName: return Repeated::ToolName;
    case Field::Status: return Repeated::Status;
    default: return std::nullopt;
    }
}

// A nested value's text, which the reader has already checked; parsed in
// place, without a copy.
std::optional<QJsonDocument> parseNested(QByteArrayView text)
{
    QJsonParseError parseError;
    QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), text.size()), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return std::nullopt;
    return document;
}

// One message read straight from the text of a history: what decodeMessage
// gives for the same entry. Nothing wherever decodeMessage would fail (a
// missing or null required text, a text of another type, an attachment it
// rejects) and for a key given twice: the caller then decodes the whole
// reply the ordinary way, which reports the failure.
std::optional<ChatMessage> decodeMessageText(JsonTextReader &reader, RepeatedTexts &texts)
{
    if (!reader.enterObject())
        return std::nullopt;
    std::array<std::optional<QString>, fieldKeys.size()> strings;
    quint32 seen = 0;
    std::optional<QByteArrayView> attachmentsText;
    std::optional<QByteArrayView> metadataText;
    while (const std::optional<QByteArrayView> key = reader.nextKey()) {
        const std::optional<Field> field = fieldNamed(*key);
        if (!field) {
            if (!reader.skipValue())
                return std::nullopt;
            continue;
        }
        const quint32 bit = quint32(1) << slot(*field);
        if (seen & bit)
            return std::nullopt;
        seen |= bit;

        const JsonTextReader::Token token = reader.peek();
        std::optional<QString> &text = strings[slot(*field)];
        switch (*field) {
        case Field::Arguments:
            // Arguments of another type read as none.
            if (token == JsonTextReader::Token::String) {
                text = reader.readString();
                if (!text)
                    return std::nullopt;
            } else if (!reader.skipValue()) {
                return std::nullopt;
            }
            break;
        case Field::Attachments:
            if (token == JsonTextReader::Token::Array) {
                attachmentsText = reader.readRawValue();
                if (!attachmentsText)
                    return std::nullopt;
            } else if (token != JsonTextReader::Token::Null || !reader.readNull()) {
                return std::nullopt;
            }
            break;
        case Field::Metadata:
            // Step information that is not an object reads as none.
            if (token == JsonTextReader::Token::Object) {
                metadataText = reader.readRawValue();
                if (!metadataText)
                    return std::nullopt;
            } else if (!reader.skipValue()) {
                return std::nullopt;
            }
            break;
        default:
            if (token == JsonTextReader::Token::Null) {
                if (!reader.readNull())
                    return std::nullopt;
                break;
            }
            if (token != JsonTextReader::Token::String)
                return std::nullopt;
            if (const std::optional<Repeated> kind = repeatedKind(*field)) {
                if (const std::optional<QLatin1StringView> plain = reader.readPlainString())
                    text = texts.shared(*kind, *plain);
                else
                    text = texts.shared(*kind, reader.readString());
            } else {
                text = reader.readString();
            }
            if (!text)
                return std::nullopt;
            break;
        }
    }
    if (reader.failed())
        return std::nullopt;

    const auto present = [seen](Field field) { return (seen >> slot(field) & 1u) != 0; };
    const auto take = [&strings](Field field) { return std::move(strings[slot(field)]); };

    // As decodeIdentity: the first present of the two keys decides.
    QString id;
    if (present(Field::MessageId) || present(Field::EventId)) {
        const Field identity = present(Field::MessageId) ? Field::MessageId : Field::EventId;
        if (!strings[slot(identity)])
            return std::nullopt;
        id = *strings[slot(identity)];
    } else {
        id = makeUpperCaseUuid();
    }
    std::optional<QString> chatId = take(Field::ChatId);
    if (!chatId)
        return std::nullopt;

    std::optional<QList<ImageAttachment>> attachments;
    if (attachmentsText) {
        const std::optional<QJsonDocument> document = parseNested(*attachmentsText);
        if (!document)
            return std::nullopt;
        try {
            attachments = decodeAttachments(QJsonValue(document->array()));
        } catch (const DecodingError &) {
            return std::nullopt;
        }
    }
    std::optional<EventMetadata> metadata;
    if (metadataText) {
        const std::optional<QJsonDocument> document = parseNested(*metadataText);
        if (!document)
            return std::nullopt;
        metadata = decodeMetadata(QJsonValue(document->object()));
    }
    std::optional<QString> argumentsText = take(Field::Arguments);
    std::optional<QJsonObject> arguments =
        argumentsText ? decodeArguments(*std::move(argumentsText)) : std::nullopt;

    return ChatMessage(std::move(id), *std::move(chatId), take(Field::Role), take(Field::Content),
                       std::move(metadata), take(Field::CreatedAt), take(Field::SubtaskId),
                       take(Field::TaskId), take(Field::SenderId), take(Field::SenderName),
                       take(Field::EventType), take(Field::EventId), take(Field::ToolUseId),
                       take(Field::ToolName), std::move(arguments), take(Field::Description),
                       take(Field::ResultId), take(Field::Status), std::move(attachments));
}

QString encodeArguments(const QJsonObject &arguments)
{
    return QString::fromLatin1(QJsonDocument(arguments).toJson(QJsonDocument::Compact).toBase64());
}

} // namespace

ChatMessage::ChatMessage(QString id, QString chatId, std::optional<QString> role,
                         std::optional<QString> content, std::optional<EventMetadata> metadata,
                         std::optional<QString> createdAt, std::optional<QString> subtaskId,
                         std::optional<QString> taskId, std::optional<QString> userId,
                         std::optional<QString> senderName, std::optional<QString> eventType,
                         std::optional<QString> eventId, std::optional<QString> toolUseId,
                         std::optional<QString> toolName, std::optional<QJsonObject> arguments,
                         std::optional<QString> description, std::optional<QString> resultId,
                         std::optional<QString> status,
                         std::optional<QList<ImageAttachment>> imageAttachments)
    : m_id(std::move(id))
    , m_chatId(std::move(chatId))
    , m_role(std::move(role))
    , m_content(std::move(content))
    , m_metadata(std::move(metadata))
    , m_createdAt(std::move(createdAt))
    , m_subtaskId(std::move(subtaskId))
    , m_taskId(std::move(taskId))
    , m_userId(std::move(userId))
    , m_senderName(std::move(senderName))
    , m_eventType(std::move(eventType))
    , m_eventId(std::move(eventId))
    , m_toolUseId(std::move(toolUseId))
    , m_toolName(std::move(toolName))
    , m_arguments(std::move(arguments))
    , m_description(std::move(description))
    , m_resultId(std::move(resultId))
    , m_status(std::move(status))
    , m_imageAttachments(std::move(imageAttachments))
{
}

QString ChatMessage::debugDescription() const
{
    return u"ChatMessage(id: "_s + m_id + u", chatId: "_s + m_chatId + u", role: "_s
        + m_role.value_or(QString()) + u", content: "_s + m_content.value_or(QString())
        + u", createdAt: "_s + m_createdAt.value_or(QString()) + u')';
}

ChatMessage ChatMessage::fromJson(const QJsonValue &value)
{
    RepeatedTexts texts;
    return decodeMessage(value, texts);
}

QList<ChatMessage> ChatMessage::listFromJson(const QJsonValue &value, const QString &path)
{
    RepeatedTexts texts;
    return JsonReader::decodeEach<ChatMessage>(
        value, path, [&texts](const QJsonValue &element) { return decodeMessage(element, texts); });
}

std::optional<QList<ChatMessage>> ChatMessage::listFromJsonText(JsonTextReader &reader)
{
    if (!reader.enterArray())
        return std::nullopt;
    // Once a few entries are read, room for as many as the rest of the text
    // holds at their length: a long history's list then grows once or twice
    // rather than a dozen times. An estimate well above the count is given
    // back at the end.
    constexpr qsizetype Sample = 32;
    const qsizetype startRemaining = reader.remaining();
    bool estimated = false;

    RepeatedTexts texts;
    QList<ChatMessage> messages;
    // The room reserved: its pages are made in one call rather than a fault
    // each as entries land in them, and what stays unused is handed back.
    const ChatMessage *reserved = nullptr;
    qsizetype reservedCount = 0;
    while (reader.nextElement()) {
        std::optional<ChatMessage> message = decodeMessageText(reader, texts);
        if (!message) {
            reader.giveUp();
            return std::nullopt;
        }
        messages.append(*std::move(message));
        if (messages.size() == Sample) {
            const qsizetype read = startRemaining - reader.remaining();
            reservedCount = Sample + Sample * reader.remaining() / read;
            messages.reserve(reservedCount);
            estimated = true;
            reserved = messages.constData();
            ResidentPages::prepare(reserved + messages.size(), reserved + reservedCount);
        }
    }
    if (reader.failed())
        return std::nullopt;
    if (estimated && messages.capacity() > messages.size() + messages.size() / 4)
        messages.squeeze();
    else if (messages.constData() == reserved && messages.size() < reservedCount)
        ResidentPages::release(reserved + messages.size(), reserved + reservedCount);
    return messages;
}

QJsonObject ChatMessage::toJson() const
{
    JsonWriter writer;
    writer.set("message_id"_L1, m_id)
        .set("chat_id"_L1, m_chatId)
        .setIfPresent("role"_L1, m_role)
        .setIfPresent("content"_L1, m_content)
        .setIfPresent("metadata"_L1, m_metadata)
        .setIfPresent("created_at"_L1, m_createdAt)
        .setIfPresent("subtask_id"_L1, m_subtaskId)
        .setIfPresent("task_id"_L1, m_taskId)
        .setIfPresent("sender_id"_L1, m_userId)
        .setIfPresent("sender_name"_L1, m_senderName)
        .setIfPresent("event_type"_L1, m_eventType)
        .setIfPresent("event_id"_L1, m_eventId)
        .setIfPresent("tool_use_id"_L1, m_toolUseId)
        .setIfPresent("tool_name"_L1, m_toolName);
    if (m_arguments)
        writer.set("arguments"_L1, encodeArguments(*m_arguments));
    writer.setIfPresent("description"_L1, m_description)
        .setIfPresent("result_id"_L1, m_resultId)
        .setIfPresent("status"_L1, m_status)
        .setIfPresent("attachments"_L1, m_imageAttachments);
    return writer.object();
}

bool ChatMessage::operator==(const ChatMessage &other) const
{
    return m_id == other.m_id && m_chatId == other.m_chatId && m_role == other.m_role
        && m_content == other.m_content && m_metadata == other.m_metadata
        && m_createdAt == other.m_createdAt && m_subtaskId == other.m_subtaskId
        && m_taskId == other.m_taskId && m_userId == other.m_userId
        && m_senderName == other.m_senderName && m_eventType == other.m_eventType
        && m_eventId == other.m_eventId && m_toolUseId == other.m_toolUseId
        && m_toolName == other.m_toolName && m_resultId == other.m_resultId
        && m_status == other.m_status;
}
