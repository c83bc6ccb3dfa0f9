/*
 * Fills in the base manager's hooks for the unified stream. The endpoint appends the current topic
 * query to "/sse/stream", and each payload goes straight to the router.
 */
#include "API/Backend/SSE/UnifiedSSEManager.h"

#include "API/Backend/UnifiedSSEEventRouter.h"

#include <utility>

UnifiedSSEManager::UnifiedSSEManager(QString baseURL, UnifiedSSEEventRouter &router, AccessTokenProvider &account,
                                     QObject *parent)
    : BaseSSEManager(std::move(baseURL), account, parent)
    , m_router(router)
{
}

void UnifiedSSEManager::setTopics(const SSETopicSelection &topics)
{
    // Only stored; endpoint() reads it the next time the stream URL is built.
    m_topics = topics;
}

QString UnifiedSSEManager::connectionName() const
{
    return QStringLiteral("Unified");
}

QString UnifiedSSEManager::endpoint() const
{
    // With the default selection {"user"} this gives "/sse/stream?topics=user"; an empty query
    // leaves just "/sse/stream".
    return QStringLiteral("/sse/stream") + m_topics.queryString();
}

void UnifiedSSEManager::handleEventPayload(const QString &payload)
{
    m_router.route(payload);
}
