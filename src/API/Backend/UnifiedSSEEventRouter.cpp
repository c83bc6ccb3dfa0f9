/*
 * Turns the data text of each server-sent event into typed events. route trims the text, skips
 * pings, encodes it to UTF-8, parses an object, reads its topic and unfolds a batch into items.
 * routeEvent sends "user" topics to handleUserEvent and "chat:<id>" topics to handleChatEvent.
 * Both dispatch on event_type to handlers that check the required string fields and emit an
 * SSEEvent to the user sink or a ChatSSEEvent to the chat sink. Each dropped event is logged, by
 * its keys only above debug level and in full at debug.
 */
#include "API/Backend/UnifiedSSEEventRouter.h"

#include "API/Backend/SSE/ChatEventBus.h"
#include "API/Backend/SSE/EventBus.h"
#include "Foundation/Errors/KestrinError.h"
#include "Foundation/System/SharedInstance.h"
#include "KestrinShared/Models/UuidText.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringEncoder>

#include <utility>

using namespace Qt::StringLiterals;

// Like KLOG_*, but on the router's own logger; the message is only built
// when its level passes.
#define ROUTER_LOG(level, category, message)                                                        \
    do {                                                                                            \
        if (m_logger.isEnabled(Logger::Level::level))                                               \
            m_logger.write(Logger::Level::level, (message), Logger::Category::category, __FILE__,   \
                           __func__, __LINE__);                                                     \
    } while (false)

namespace {

// A field counts only when it has the expected type; anything else reads as missing.
std::optional<QString> text(const QJsonObject &event, QLatin1StringView key)
{
    // A number or null under the key, e.g. "task_id": 42, gives nullopt, the same as an absent
    // key.
    const QJsonValue value = event.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// The event as one line of JSON for the debug log; it may hold message text.
QString fields(const QJsonObject &event)
{
    return QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
}

// What an event holds, without its values, for the log above debug level.
QString keysOf(const QJsonObject &event)
{
    return u"keys=["_s + event.keys().join(u", "_s) + u']';
}

// The elements of `value` when it is a list holding nothing but objects.
std::optional<QList<QJsonObject>> objectList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> objects;
    const QJsonArray array = value.toArray();
    objects.reserve(array.size());
    for (const QJsonValue &element : array) {
        // One element that is not an object rejects the whole list: [{...}, 3] gives nullopt, not
        // the one object.
        if (!element.isObject())
            return std::nullopt;
        objects.append(element.toObject());
    }
    return objects;
}

QString roleOfSender(const QString &senderId, bool isChatTopic)
{
    // The chat topic also names the agent by its fixed user id.
    const bool isAgent = senderId.contains("assistant"_L1)
        || (isChatTopic && senderId == "assistant_user_id"_L1);
    return isAgent ? u"assistant"_s : u"user"_s;
}

} // namespace

// A null sink is replaced by one that posts to the shared EventBus or ChatEventBus. The logger is
// held by reference, so it must outlive the router.
UnifiedSSEEventRouter::UnifiedSSEEventRouter(UserSink userSink, ChatSink chatSink, Logger &logger)
    : m_userSink(userSink ? std::move(userSink) : UserSink([](const SSEEvent &event) { EventBus::shared().send(event); }))
    , m_chatSink(chatSink ? std::move(chatSink)
                          : ChatSink([](const ChatSSEEvent &event) { ChatEventBus::shared().send(event); }))
    , m_logger(logger)
{
}

UnifiedSSEEventRouter &UnifiedSSEEventRouter::shared()
{
    // An instance registered with SharedInstance takes precedence; otherwise a function-local
    // static, created on first use, serves every later call.
    if (UnifiedSSEEventRouter *owned = SharedInstance<UnifiedSSEEventRouter>::owned())
        return *owned;
    static UnifiedSSEEventRouter unowned;
    return unowned;
}

void UnifiedSSEEventRouter::route(const QString &jsonString) const
{
    const QString trimmed = jsonString.trimmed();
    // Blank data and the keep-alive text "ping" are dropped without logging.
    if (trimmed.isEmpty() || trimmed == "ping"_L1)
        return;

    // A lone surrogate has no UTF-8 form; better to drop the event than parse a mangled one.
    QStringEncoder encoder(QStringEncoder::Utf8);
    const QByteArray data = encoder.encode(trimmed);
    if (encoder.hasError()) {
        ROUTER_LOG(Error, Network, u"Failed to convert SSE data to UTF8 (%1 characters)"_s.arg(trimmed.size()));
        ROUTER_LOG(Debug, Network, u"Unconvertible SSE data: "_s + trimmed);
        return;
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    // Parse failures log the parser's message only, never the data.
    if (parseError.error != QJsonParseError::NoError) {
        ROUTER_LOG(Error, Network, u"Failed to parse SSE event data: "_s + parseError.errorString());
        return;
    }
    // Valid JSON that is not an object, e.g. [1,2], is rejected; above debug level only its byte
    // size is logged.
    if (!document.isObject()) {
        ROUTER_LOG(Error, Network, u"Failed to parse JSON data: not an object (%1 bytes)"_s.arg(data.size()));
        ROUTER_LOG(Debug, Network, u"SSE data that is not an object: "_s + trimmed);
        return;
    }

    const QJsonObject event = document.object();
    const std::optional<QString> topic = text(event, "topic"_L1);
    if (!topic) {
        logIncomplete(u"SSE event missing topic: "_s, event);
        return;
    }

    // A batch is one level deep: its items go straight to routeEvent, so a
    // nested "batch" item ends up as an unknown type.
    const std::optional<QList<QJsonObject>> batch =
        text(event, "event_type"_L1) == "batch"_L1 ? objectList(event.value("events"_L1)) : std::nullopt;
    // When "events" is not a list of objects, the batch is routed as one event of type "batch".
    // handleUserEvent then ignores it at debug level, and handleChatEvent warns about it as
    // unknown.
    if (!batch) {
        routeEvent(event, *topic);
        return;
    }
    // Each item is a copy, so a missing topic can be filled in from the batch. An item whose topic
    // is not a string keeps it in the object but is routed on the batch's topic.
    for (QJsonObject item : *batch) {
        if (!item.contains("topic"_L1))
            item.insert("topic"_L1, *topic);
        const QString itemTopic = text(item, "topic"_L1).value_or(*topic);
        routeEvent(item, itemTopic);
    }
}

void UnifiedSSEEventRouter::routeEvent(const QJsonObject &event, const QString &topic) const
{
    // Only the exact "user" and the "chat:" prefix are known: "chat:abc" routes to chat id "abc",
    // and "chat:" alone gives an empty chat id.
    if (topic == "user"_L1)
        handleUserEvent(event);
    else if (topic.startsWith("chat:"_L1))
        handleChatEvent(event, topic.mid(5));
    else
        ROUTER_LOG(Warning, Network, u"Unknown SSE topic: "_s + topic);
}

void UnifiedSSEEventRouter::handleUserEvent(const QJsonObject &event) const
{
    const std::optional<QString> eventType = text(event, "event_type"_L1);
    if (!eventType) {
        logIncomplete(u"User event missing event_type: "_s, event);
        return;
    }

    if (*eventType == "task_update"_L1)
        handleTaskUpdate(event);
    else if (*eventType == "task_created"_L1)
        handleTaskCreated(event);
    else if (*eventType == "machine_command"_L1)
        handleMachineCommand(event);
    else if (*eventType == "processing_status"_L1)
        handleUserProcessingStatus(event);
    else if (*eventType == "new_chat_message"_L1)
        handleNewChatMessage(event);
    else
        ROUTER_LOG(Debug, Network, u"Ignoring user event type: "_s + *eventType);
}

void UnifiedSSEEventRouter::handleChatEvent(const QJsonObject &event, const QString &chatId) const
{
    const std::optional<QString> eventType = text(event, "event_type"_L1);
    if (!eventType) {
        logIncomplete(u"Chat event missing event_type: "_s, event);
        return;
    }

    // tool_result is recognised and dropped at debug level, so it does not raise the unknown-type
    // warning.
    if (*eventType == "message"_L1)
        handleChatMessage(event, chatId);
    else if (*eventType == "tool_use"_L1)
        handleToolUse(event, chatId);
    else if (*eventType == "tool_result"_L1)
        ROUTER_LOG(Debug, Network, u"Skipping tool_result event"_s);
    else if (*eventType == "processing_status"_L1)
        handleChatProcessingStatus(event, chatId);
    else
        ROUTER_LOG(Warning, Network, u"Unknown chat event type: "_s + *eventType);
}

void UnifiedSSEEventRouter::handleTaskUpdate(const QJsonObject &event) const
{
    const std::optional<QString> taskId = text(event, "task_id"_L1);
    const std::optional<QString> status = text(event, "status"_L1);
    if (!taskId || !status) {
        logIncomplete(u"task_update event missing required fields: "_s, event);
        return;
    }
    ROUTER_LOG(Info, Task, u"Processing task_update: taskID=%1, status=%2"_s.arg(*taskId, *status));
    // The status passes on as text; nothing here checks it against the known statuses.
    m_userSink(SSEEvent::taskUpdate(*taskId, *status));
}

void UnifiedSSEEventRouter::handleTaskCreated(const QJsonObject &event) const
{
    const std::optional<QString> taskId = text(event, "task_id"_L1);
    const std::optional<QString> title = text(event, "title"_L1);
    if (!taskId || !title) {
        logIncomplete(u"task_created event missing required fields: "_s, event);
        return;
    }
    // source becomes "unknown" when it is absent or not a string.
    const QString source = text(event, "source"_L1).value_or(u"unknown"_s);

    // The full record is a bonus: without it the event still announces the task.
    std::optional<TaskItem> task;
    if (const QJsonValue payload = event.value("task"_L1); payload.isObject()) {
        try {
            // Only a KestrinError is caught: a malformed record is logged and leaves task empty,
            // and the event still goes out with its id and title.
            task = TaskItem::fromJson(payload);
        } catch (const KestrinError &error) {
            ROUTER_LOG(Error, Task, u"Failed to decode task payload for task_created SSE: "_s + error.description());
        }
    }

    ROUTER_LOG(Info, Task,
               u"Processing task_created: taskID=%1, title length=%2, source=%3"_s.arg(*taskId)
                   .arg(title->size())
                   .arg(source));
    // chat_id is optional and passes on as nullopt when it is absent or not a string.
    m_userSink(SSEEvent::taskCreated(*taskId, *title, text(event, "chat_id"_L1), source, std::move(task)));
}

void UnifiedSSEEventRouter::handleMachineCommand(const QJsonObject &event) const
{
    const std::optional<QString> command = text(event, "command"_L1);
    if (!command) {
        logIncomplete(u"machine_command event missing command: "_s, event);
        return;
    }
    // The parameters are the whole event minus the three routing keys, so any other field, e.g.
    // "path", reaches the command.
    QJsonObject parameters = event;
    parameters.remove("event_type"_L1);
    parameters.remove("command"_L1);
    parameters.remove("topic"_L1);

    ROUTER_LOG(Info, Network, u"[RUN_COMMAND] ✅ Processing machine_command: command="_s + *command);
    m_userSink(SSEEvent::machineCommand(*command, std::move(parameters)));
}

void UnifiedSSEEventRouter::handleUserProcessingStatus(const QJsonObject &event) const
{
    const std::optional<QString> chatId = text(event, "chat_id"_L1);
    const std::optional<QString> status = text(event, "status"_L1);
    if (!chatId || !status) {
        logIncomplete(u"processing_status user event missing fields: "_s, event);
        return;
    }
    // An absent timestamp is sent as an empty string.
    m_chatSink(ChatSSEEvent::processingStatus(*chatId, *status, text(event, "timestamp"_L1).value_or(QString())));
}

void UnifiedSSEEventRouter::handleNewChatMessage(const QJsonObject &event) const
{
    const std::optional<QString> chatId = text(event, "chat_id"_L1);
    const std::optional<QString> eventId = text(event, "event_id"_L1);
    const std::optional<QString> messageId = text(event, "message_id"_L1);
    const std::optional<QString> content = text(event, "text_content"_L1);
    const std::optional<QString> senderId = text(event, "sender_id"_L1);
    if (!chatId || !eventId || !messageId || !content || !senderId) {
        logIncomplete(u"new_chat_message event missing required fields: "_s, event);
        return;
    }

    // A missing created_at is filled with the current UTC time in ISO form, so the metadata always
    // carries a time; a missing sender_name becomes empty.
    const QJsonObject metadata{
        {u"chat_id"_s, *chatId},
        {u"event_id"_s, *eventId},
        {u"message_id"_s, *messageId},
        {u"sender_id"_s, *senderId},
        {u"sender_name"_s, text(event, "sender_name"_L1).value_or(QString())},
        {u"created_at"_s, text(event, "created_at"_L1)
                              .value_or(QDateTime::currentDateTimeUtc().toString(Qt::ISODate))},
    };
    // The role is judged with isChatTopic false, so only ids that contain "assistant" count as the
    // agent.
    m_chatSink(ChatSSEEvent::messageReceived(*chatId, *content, roleOfSender(*senderId, false), metadata,
                                             decodeImageAttachments(event.value("attachments"_L1))));
}

void UnifiedSSEEventRouter::handleChatMessage(const QJsonObject &event, const QString &chatId) const
{
    const std::optional<QString> content = text(event, "text_content"_L1);
    if (!content) {
        logIncomplete(u"Message event missing text_content: "_s, event);
        return;
    }

    // Unlike new_chat_message, only text_content is required here; a missing sender_id becomes
    // empty, is stored as both sender_id and user_id, and gives the role "user".
    const QString senderId = text(event, "sender_id"_L1).value_or(QString());
    QJsonObject metadata{
        {u"chat_id"_s, chatId},
        {u"sender_id"_s, senderId},
        {u"user_id"_s, senderId},
    };
    // Each optional field is copied only when it is a string; absent ones are left out rather than
    // given defaults.
    for (const QLatin1StringView key :
         {"event_id"_L1, "message_id"_L1, "client_message_id"_L1, "sender_name"_L1, "created_at"_L1}) {
        if (const std::optional<QString> value = text(event, key))
            metadata.insert(key, *value);
    }
    m_chatSink(ChatSSEEvent::messageReceived(chatId, *content, roleOfSender(senderId, true), metadata,
                                             decodeImageAttachments(event.value("attachments"_L1))));
}

void UnifiedSSEEventRouter::handleToolUse(const QJsonObject &event, const QString &chatId) const
{
    const std::optional<QString> toolName = text(event, "tool_name"_L1);
    const std::optional<QString> toolUseId = text(event, "tool_use_id"_L1);
    if (!toolName || !toolUseId) {
        logIncomplete(u"tool_use event missing required fields: "_s, event);
        return;
    }
    // A step without a description has nothing to show.
    const QString description = text(event, "description"_L1).value_or(QString());
    if (description.isEmpty()) {
        ROUTER_LOG(Debug, Network, u"Skipping tool_use event without description"_s);
        return;
    }

    // A missing event_id gets a fresh upper-case UUID; arguments that are not an object are passed
    // on as an empty object.
    const QString eventId = text(event, "event_id"_L1).value_or(makeUpperCaseUuid());
    m_chatSink(ChatSSEEvent::toolUse(chatId, eventId, *toolUseId, *toolName,
                                     event.value("arguments"_L1).toObject(), description));
}

void UnifiedSSEEventRouter::handleChatProcessingStatus(const QJsonObject &event, const QString &chatId) const
{
    const std::optional<QString> status = text(event, "status"_L1);
    if (!status) {
        logIncomplete(u"processing_status event missing status field: "_s, event);
        return;
    }
    m_chatSink(ChatSSEEvent::processingStatus(chatId, *status, text(event, "timestamp"_L1).value_or(QString())));
}

void UnifiedSSEEventRouter::logIncomplete(const QString &what, const QJsonObject &event) const
{
    // Message text stays out of the log above debug level.
    ROUTER_LOG(Warning, Network, what + keysOf(event));
    ROUTER_LOG(Debug, Network, what + fields(event));
}

std::optional<QList<ImageAttachment>> UnifiedSSEEventRouter::decodeImageAttachments(const QJsonValue &attachments)
{
    // A value that is not a list, or a list holding any non-object, rejects every attachment at
    // once.
    const std::optional<QList<QJsonObject>> objects = objectList(attachments);
    if (!objects)
        return std::nullopt;

    QList<ImageAttachment> decoded;
    for (const QJsonObject &object : *objects) {
        // Objects without a string url are skipped one by one; a missing document_id gets a fresh
        // upper-case UUID, a missing type becomes "image", and created_at stays optional.
        const std::optional<QString> url = text(object, "url"_L1);
        if (!url)
            continue;
        decoded.append(ImageAttachment(text(object, "document_id"_L1).value_or(makeUpperCaseUuid()), *url,
                                       text(object, "type"_L1).value_or(u"image"_s),
                                       text(object, "created_at"_L1)));
    }
    // Consumers tell "no attachments" by absence, never by an empty list.
    if (decoded.isEmpty())
        return std::nullopt;
    return decoded;
}
