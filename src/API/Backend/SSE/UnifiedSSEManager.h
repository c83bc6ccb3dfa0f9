#pragma once

#include "API/Backend/SSE/BaseSSEManager.h"
#include "API/Backend/SSE/SSETopicSelection.h"
#include "KestrinShared/API/AccessTokenProvider.h"

class UnifiedSSEEventRouter;

// The program's event stream: "/sse/stream" with the topics the store
// follows, each event handed to the router. It is the connection whose state
// the status dot shows.
class UnifiedSSEManager : public BaseSSEManager
{
    Q_OBJECT

public:
    UnifiedSSEManager(QString baseURL, UnifiedSSEEventRouter &router,
                      AccessTokenProvider &account, QObject *parent = nullptr);

    const SSETopicSelection &topics() const noexcept { return m_topics; }
    // Takes effect with the next restart(); the owner decides when the
    // stream reconnects.
    void setTopics(const SSETopicSelection &topics);

    QString connectionName() const override;
    QString endpoint() const override;
    bool propagatesConnectionStatus() const override { return true; }

protected:
    void handleEventPayload(const QString &payload) override;

private:
    SSETopicSelection m_topics;
    UnifiedSSEEventRouter &m_router;
};
