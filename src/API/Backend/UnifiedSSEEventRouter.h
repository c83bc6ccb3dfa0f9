#pragma once

#include "API/Backend/SSE/ChatSSEEvent.h"
#include "API/Backend/SSE/SSEEvent.h"
#include "Foundation/Logging/Logger.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Turns the data text of each event-stream event into a typed record and
// hands it to the user sink or the chat sink. It keeps no state between
// events: a malformed event is logged once and dropped. Stateless, so it
// may be called from any thread; the sinks run on the calling thread, one
// event at a time, in the order the events arrive.
class UnifiedSSEEventRouter
{
public:
    using UserSink = std::function<void(const SSEEvent &)>;
    using ChatSink = std::function<void(const ChatSSEEvent &)>;

    // Empty sinks deliver on EventBus::shared() and ChatEventBus::shared().
    explicit UnifiedSSEEventRouter(UserSink userSink = {}, ChatSink chatSink = {},
                                   Logger &logger = Logger::shared());

    // The router the program uses, delivering on the shared buses.
    static UnifiedSSEEventRouter &shared();

    // Routes the data text of one event (or of one batch of events). Every
    // outcome is a sink call or a log line; nothing is thrown.
    void route(const QString &jsonString) const;

private:
    void routeEvent(const QJsonObject &event, const QString &topic) const;
    void handleUserEvent(const QJsonObject &event) const;
    void handleChatEvent(const QJsonObject &event, const QString &chatId) const;

    void handleTaskUpdate(const QJsonObject &event) const;
    void handleTaskCreated(const QJsonObject &event) const;
    void handleMachineCommand(const QJsonObject &event) const;
    void handleUserProcessingStatus(const QJsonObject &event) const;
    void handleNewChatMessage(const QJsonObject &event) const;

    void handleChatMessage(const QJsonObject &event, const QString &chatId) const;
    void handleToolUse(const QJsonObject &event, const QString &chatId) const;
    void handleChatProcessingStatus(const QJsonObject &event, const QString &chatId) const;

    // An event that lacks what its type needs: its keys as a warning, the whole event at debug level.
    void logIncomplete(const QString &what, const QJsonObject &event) const;

    static std::optional<QList<ImageAttachment>> decodeImageAttachments(const QJsonValue &attachments);

    UserSink m_userSink;
    ChatSink m_chatSink;
    Logger &m_logger;
};
