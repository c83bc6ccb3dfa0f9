/*
 * Declares the state of one streaming transcription: a token is fetched and used to open a web
 * socket, incoming audio is converted and held in an AudioFrameAccumulator and drained into the
 * session, and turn messages become interim text and delayed finals for the client's two text
 * callbacks. Renewal, retries, the socket-open limit and each held-back final have their own
 * timers, all paced by the copied TranscriberTimings.
 */
#pragma once

#include "Features/Meetings/Transcription/AudioFrameAccumulator.h"
#include "Features/Meetings/Transcription/Transcriber.h"
#include "Features/Meetings/Transcription/TranscriberTimings.h"
#include "Features/Meetings/Transcription/TranscriptionToken.h"
#include "Platform/Sse/SseBackoff.h"

#include <QAudioBuffer>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <map>
#include <optional>

class ProactiveTranscriptFeed;
class QTimer;
class QWebSocket;
struct TurnMessage;

// The state of one streaming transcriber. It lives on the transcriber's own
// thread, which runs every state change, timer and delayed final in order;
// the client's actions are queued to `mainContext`'s (the main) thread.
class TranscriberWorker : public QObject
{
    Q_OBJECT

public:
    // The timings are copied into m_timings; mainContext is held by a QPointer, which reads null
    // once that object is destroyed.
    TranscriberWorker(const TranscriberTimings &timings, QObject *mainContext);
    ~TranscriberWorker() override;

    void start(Transcriber::TextAction onTranscript, Transcriber::TextAction onInterim, bool enableFeed);
    void sendAudio(const QAudioBuffer &buffer);
    void stop();

private:
    // One finished turn waiting out finalEmissionDelayMs, so a later message for the same turn can
    // still replace its text.
    struct PendingFinal
    {
        QString text;
        QString logPrefix;
        QTimer *timer = nullptr;
    };

    // Token
    void requestTokenAndConnect();
    void scheduleRetry(int delayMs, bool logRetry);
    void scheduleTokenRefresh();
    void onTokenRefreshTimer();

    // Socket
    void connectWith(const TranscriptionToken &token);
    void onSocketOpenTimedOut();
    void onSocketEnded(QWebSocket *socket, const QString &why);
    void onText(QWebSocket *socket, const QString &text);
    void onBinary(QWebSocket *socket, const QByteArray &data);
    void handleMessage(const QJsonObject &message);
    void sessionFailed();
    void cleanupAfterClose(bool resetCallbacks);
    QString redacted(QString text) const;

    // Audio
    void drain();

    // Turns
    void handleTurn(const TurnMessage &turn);
    void finalizeTurn(int order, const QString &text, const QString &logPrefix);
    void emitFinal(int order);
    void flushPendingFinals();
    void deliverFinal(const QString &text, const QString &logPrefix);
    void deliverInterim(const QString &text);

    TranscriberTimings m_timings;
    QPointer<QObject> m_mainContext;

    Transcriber::TextAction m_onTranscript;
    Transcriber::TextAction m_onInterim;

    // Its 60 s capacity bounds the audio held while no session is ready to take it.
    AudioFrameAccumulator m_accumulator;
    bool m_droppingAudio = false;
    bool m_sessionReady = false;
    bool m_stopping = false;

    QString m_currentTurn;
    int m_lastTurnOrder = -1;
    // A std::map, so held finals iterate in ascending turn order.
    std::map<int, PendingFinal> m_pendingFinals;

    // Empty until a token has been received.
    std::optional<TranscriptionToken> m_currentToken;
    quint64 m_tokenRequest = 0;
    QTimer *m_tokenRefreshTimer;
    QTimer *m_retryTimer;
    bool m_logRetry = false;
    SseBackoff m_reconnectBackoff;

    QWebSocket *m_socket = nullptr;
    // Whether this socket reached "Begin"; by the timings, only attempts that never did wait out
    // the doubling reconnect delay.
    bool m_socketBegan = false;
    QTimer *m_openTimer;

    ProactiveTranscriptFeed *m_feed;
};
