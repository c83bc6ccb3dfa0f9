/*
 * Holds at most one stream manager, created by the first start() and reused by later ones, and
 * forwards what the two shared buses publish as this object's own signals. start() and
 * syncTopics() compare the current topic selection with the manager's and restart it only when
 * they differ. stop() disposes of the manager and forgets the base URL, which syncTopics() checks
 * before starting again.
 */
#include "AppState/LiveEventStream.h"

#include "API/Backend/SSE/ChatEventBus.h"
#include "API/Backend/SSE/EventBus.h"
#include "API/Backend/SSE/SSETopicSelection.h"
#include "API/Backend/SSE/UnifiedSSEManager.h"
#include "API/Backend/UnifiedSSEEventRouter.h"
#include "API/Database/SupabaseService.h"

#include <QTimer>

LiveEventStream::LiveEventStream(TopicSource topics, AccountSource account, QObject *parent)
    : QObject(parent)
    , m_topics(std::move(topics))
    , m_account(std::move(account))
{
}

LiveEventStream::~LiveEventStream()
{
    if (m_manager)
        m_manager->disconnect();
    dropSubscriptions();
}

void LiveEventStream::start(const QString &baseURL)
{
    m_baseURL = baseURL;
    attachSubscriptions();
    if (m_manager) {
        // The manager keeps the base URL it was made with.
        const SSETopicSelection selection(m_topics());
        if (!(selection == m_manager->topics())) {
            m_manager->setTopics(selection);
            m_manager->restart();
        }
        return;
    }
    m_manager = new UnifiedSSEManager(baseURL, UnifiedSSEEventRouter::shared(), m_account(), this);
    m_manager->setTopics(SSETopicSelection(m_topics()));
    m_manager->connect();
}

void LiveEventStream::stop()
{
    if (m_manager) {
        // m_manager is cleared before the manager disconnects, so anything reached from there
        // finds no manager. deleteLater() frees it on a later event loop turn.
        UnifiedSSEManager *const manager = m_manager;
        m_manager = nullptr;
        manager->disconnect();
        manager->deleteLater();
    }
    dropSubscriptions();
    m_baseURL.reset();
}

void LiveEventStream::syncTopics()
{
    if (m_manager) {
        const SSETopicSelection selection(m_topics());
        if (selection == m_manager->topics())
            return; // an unchanged topic list never reconnects the stream
        m_manager->setTopics(selection);
        m_manager->restart();
    } else if (m_baseURL) {
        // Reached when a start is remembered but no manager exists, as when the QPointer was
        // nulled by the manager's destruction outside stop().
        start(*m_baseURL);
    }
}

void LiveEventStream::attachSubscriptions()
{
    if (!m_subscription) {
        m_subscription = QObject::connect(&EventBus::shared(), &EventBus::publisher, this, [this](const SSEEvent &event) {
            // Each event is copied and posted with `this` as context, so it is handed on in a
            // later turn. Posts still queued when this object is destroyed are dropped.
            QTimer::singleShot(0, this, [this, event] { Q_EMIT eventReceived(event); });
        });
    }
    if (!m_chatSubscription) {
        m_chatSubscription = QObject::connect(&ChatEventBus::shared(), &ChatEventBus::publisher, this,
                                              [this](const ChatSSEEvent &event) {
                                                  QTimer::singleShot(0, this, [this, event] {
                                                      Q_EMIT chatEventReceived(event);
                                                  });
                                              });
    }
}

void LiveEventStream::dropSubscriptions()
{
    QObject::disconnect(m_subscription);
    QObject::disconnect(m_chatSubscription);
    // Reset so that the next attachSubscriptions() sees no connection and connects again.
    m_subscription = {};
    m_chatSubscription = {};
}
