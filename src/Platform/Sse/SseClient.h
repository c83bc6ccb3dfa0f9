#pragma once

#include "Platform/Sse/SseBackoff.h"
#include "Platform/Sse/SseError.h"
#include "Platform/Sse/SseEvent.h"
#include "Platform/Sse/SseStreamParser.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// Keeps one Server-Sent-Events stream open: GETs the URL, reports what the
// stream carries, and reconnects by itself after a close or a failure with a
// growing delay, sending the last event id back. Everything happens on the
// thread the client lives on, signals included.
class SseClient : public QObject
{
    Q_OBJECT

public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    // Receives the full request headers before every attempt, the first and
    // each reconnect; what it returns is sent. Being a coroutine, it may wait
    // for a fresh access token.
    using HeaderTransform = std::function<QCoro::Task<Headers>(Headers)>;

    enum class ErrorAction {
        Proceed,  // report the error and reconnect after the delay
        Shutdown, // stop for good
    };
    using ConnectionErrorHandler = std::function<ErrorAction(const SseError &)>;

    struct Configuration
    {
        QUrl url;
        Headers headers;
        HeaderTransform headerTransform;
        QString lastEventId;
        // Longest wait for the response headers before the attempt counts as
        // failed; 0: none.
        int responseTimeoutMs = 30'000;
        // Longest silence on an open stream before it counts as failed; any
        // byte (a comment ping too) counts as a sign of life. 0: none.
        int idleTimeoutMs = 120'000;
        // A longer line or event drops the connection.
        qsizetype maxEventBytes = SseStreamParser::defaultMaxEventBytes;
        // Without a handler every error is answered with Proceed.
        ConnectionErrorHandler connectionErrorHandler;
        SseBackoff::Settings reconnect;
    };

    explicit SseClient(Configuration configuration, QObject *parent = nullptr);

    // Sets `name` (matched without regard to case) to `value`, or adds it.
    static void setHeader(Headers &headers, const QByteArray &name, const QByteArray &value);
    ~SseClient() override;

    // Connects; does nothing while already running.
    void start();
    // Drops the connection and any pending reconnect; no signal follows.
    void stop();

    bool isRunning() const { return m_running; }
    bool isOpen() const { return m_open; }
    QString lastEventId() const { return m_parser.lastEventId(); }

Q_SIGNALS:
    void opened();
    // An open stream ended; unless stopped, the client reconnects later.
    void closed();
    void message(const SseEvent &event);
    void comment(const QByteArray &text);
    // A connection error the error handler answered with Proceed.
    void error(const SseError &error);

private:
    void beginAttempt();
    QCoro::Task<> connectAttempt(quint64 generation);
    Headers baseHeaders() const;
    void sendRequest(const Headers &headers);
    bool acceptResponse();
    void onReadyRead();
    void onFinished();
    void onLivenessTimeout();
    void restartLivenessTimer(int timeoutMs);
    enum class ReplyEnd {
        Abort,     // drop the transfer now
        LetFinish, // the server already refused; let its short answer end on its own
    };
    void abandonReply(ReplyEnd end = ReplyEnd::Abort);
    void endOfStream();
    void connectionFailed(const SseError &failure);
    void scheduleReconnect();

    Configuration m_configuration;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    SseStreamParser m_parser;
    SseBackoff m_backoff;
    QTimer m_livenessTimer; // the response time-out, then the idle time-out
    QTimer m_reconnectTimer;
    quint64 m_generation = 0;
    bool m_running = false;
    bool m_open = false;
    bool m_responseAccepted = false;
};
