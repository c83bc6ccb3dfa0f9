#pragma once

#include "API/Backend/SSE/ConnectionStatus.h"
#include "Platform/Sse/SseClient.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <optional>

class AccessTokenProvider;

// Keeps one long-lived Server-Sent-Events connection to the backend while its
// owner wants it: builds the stream URL and the signed request headers,
// re-reads the access token before every reconnect, refreshes the session
// when the stream refuses the token, drops keep-alive pings and remembers the
// id of the last event. Subclasses name the connection, choose the endpoint
// and take each event's payload.
//
// The manager and its client live on one thread (the main thread); only the
// client's socket I/O runs on Qt's network thread. Every callback, the header
// transform included, therefore runs on the manager's thread, and
// lastEventId and isActive need no lock.
class BaseSSEManager : public QObject
{
    Q_OBJECT

public:
    explicit BaseSSEManager(QString baseURL, AccessTokenProvider &account, QObject *parent = nullptr);
    ~BaseSSEManager() override;

    // Prefixes every log line of the connection.
    virtual QString connectionName() const = 0;
    // Path and query appended to the base URL.
    virtual QString endpoint() const = 0;
    // Whether this connection publishes its state on EventBus.
    virtual bool propagatesConnectionStatus() const { return false; }

    // Starts the connection unless it is already wanted.
    void connect();
    // Stops the connection for good and reports it disconnected.
    void disconnect();
    // Reconnects from scratch (after the endpoint changed); does nothing
    // while the connection is not wanted.
    void restart();

    // True while the owner wants the connection.
    bool isActive() const noexcept { return m_isActive; }
    // The id of the last event that carried one; kept across reconnects and restarts.
    const std::optional<QString> &lastEventId() const noexcept { return m_lastEventId; }

    // How long the stream may wait for its response headers, and how long
    // an open stream may stay silent, before it reconnects. Taken up by the
    // next (re)start; 0 switches one off.
    struct LivenessTimeouts
    {
        int responseMs = 30'000;
        int idleMs = 120'000;
    };
    void setLivenessTimeouts(LivenessTimeouts timeouts) { m_livenessTimeouts = timeouts; }
    LivenessTimeouts livenessTimeouts() const noexcept { return m_livenessTimeouts; }

protected:
    // One event's data, trimmed; pings and empty events never come here.
    virtual void handleEventPayload(const QString &payload) = 0;

private:
    void startEventSource();
    void dropEventSource();
    QString streamUrlText() const;

    void handleOpened();
    void handleClosed();
    void handleMessage(const SseEvent &event);
    void handleError(const SseError &error);
    void propagateStatus(ConnectionStatus status);

    SseClient::ErrorAction answerConnectionError(const SseError &error);
    void refreshSessionOnce();
    QCoro::Task<> refreshSession(QPromise<void> done);
    static QCoro::Task<SseClient::Headers> transformHeaders(QPointer<BaseSSEManager> manager,
                                                            SseClient::Headers headers);

    const QString m_baseURLString;
    AccessTokenProvider &m_account;
    QPointer<SseClient> m_eventSource;
    std::optional<QString> m_lastEventId;
    bool m_isActive = false;
    LivenessTimeouts m_livenessTimeouts;
    // Waiting for a token: one timer, so restarts never start parallel retries.
    QTimer m_tokenRetry;
    // The session refresh started by a refused token; reconnects wait for it.
    bool m_refreshInFlight = false;
    QFuture<void> m_refreshDone;
};
