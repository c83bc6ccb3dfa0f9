#pragma once

#include "API/Backend/SSE/ChatSSEEvent.h"
#include "API/Backend/SSE/SSEEvent.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class SupabaseService;
class UnifiedSSEManager;

// The store's subscription to the live event stream: the one
// `UnifiedSSEManager` while the stream is started, the topics it follows
// (asked of `topics` whenever `syncTopics()` is called) and the two event
// buses. Every event is handed on in a turn of its own on the main thread,
// in arrival order, as `eventReceived` or `chatEventReceived`; going away
// drops what is still queued. Part of the store (`AppState` starts and stops
// it through its face). Main thread only.
class LiveEventStream : public QObject
{
    Q_OBJECT

public:
    using TopicSource = std::function<QStringList()>;
    using AccountSource = std::function<SupabaseService &()>;

    LiveEventStream(TopicSource topics, AccountSource account, QObject *parent = nullptr);
    ~LiveEventStream() override;

    // Starts the stream on `baseURL`, or brings a started one to the current topics.
    void start(const QString &baseURL);
    // Stops the stream and forgets the base URL; a later syncTopics() starts nothing.
    void stop();
    // The topics changed: a started stream follows them (reconnecting only
    // when they differ); one stopped after a start with a base URL starts again.
    void syncTopics();

    UnifiedSSEManager *manager() const noexcept { return m_manager; }
    bool isStarted() const noexcept { return m_baseURL.has_value(); }

Q_SIGNALS:
    void eventReceived(const SSEEvent &event);
    void chatEventReceived(const ChatSSEEvent &event);

private:
    void attachSubscriptions();
    void dropSubscriptions();

    TopicSource m_topics;
    AccountSource m_account;
    QPointer<UnifiedSSEManager> m_manager; // child while the stream is started
    QMetaObject::Connection m_subscription;
    QMetaObject::Connection m_chatSubscription;
    std::optional<QString> m_baseURL;
};
