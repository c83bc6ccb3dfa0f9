#pragma once

#include "Transcription/AudioFrameAccumulator.h"
#include "Transcription/Transcriber.h"
#include "Transcription/TranscriberTimings.h"
#include "Transcription/TranscriptionToken.h"
#include "Foundation/System/OneShotTimer.h"
#include "Platform/Audio/AudioBlock.h"
#include "Platform/Sse/SseBackoff.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class ProactiveTranscriptFeed;
class QWebSocket;
struct TurnMessage;

// The state of one streaming transcriber. It lives on the transcriber's own
// thread, which runs every state change, timer and delayed final in order;
// the client's actions are queued to `mainContext`'s (the main) thread.
// Its waits run on `makeTimer`'s timers (empty: the event loop's), made on
// the worker's own thread when first needed.
class TranscriberWorker : public QObject
{
    Q_OBJECT

public:
    TranscriberWorker(const TranscriberTimings &timings, QObject *mainContext, OneShotTimerFactory makeTimer = {});
    ~TranscriberWorker() override;

    void start(Transcriber::TextAction onTranscript, Transcriber::TextAction onInterim, bool enableFeed);
    void sendAudio(const AudioBlock &buffer);
    // Sends "Terminate" and keeps the socket for the service's answer: its
    // final of the turn in progress, "Termination" or a close, or the
    // timings' bound, whichever comes first.
    void stop();
    // Queues `done` to the main context once the stop has handed over every
    // turn of its session; at once when no stop is waiting for the service.
    void whenStopped(std::function<void()> done);

private:
    struct PendingFinal
    {
        QString text;
        QString logPrefix;
        std::unique_ptr<OneShotTimer> timer;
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
    void onSessionMessage();
    void onServiceSilent();
    bool countTurn();
    void endForGood(const QString &why);
    // Ends a stop: the turn in progress becomes a final unless the service
    // finished it, everything held goes out, the socket closes and those
    // waiting for the stop hear of it.
    void finishStop();
    void cleanupAfterClose(bool resetCallbacks);
    QString redacted(QString text) const;

    // Audio
    void drain();

    // Turns
    void handleTurn(const TurnMessage &turn);
    void finalizeTurn(int order, const QString &text, const QString &logPrefix);
    void emitFinal(int order);
    void flushPendingFinals();
    // False when the text would take the transcript over its bound; then
    // nothing is delivered.
    bool deliverFinal(const QString &text, const QString &logPrefix);
    void deliverInterim(const QString &text);

    void ensureTimers();
    // A timer may be in its own action when it is dropped: it goes later.
    void retire(std::unique_ptr<OneShotTimer> timer);

    TranscriberTimings m_timings;
    QPointer<QObject> m_mainContext;
    OneShotTimerFactory m_makeTimer;
    std::vector<std::unique_ptr<OneShotTimer>> m_retiredTimers;

    Transcriber::TextAction m_onTranscript;
    Transcriber::TextAction m_onInterim;

    AudioFrameAccumulator m_accumulator;
    bool m_droppingAudio = false;
    bool m_sessionReady = false;
    bool m_stopping = false;
    // "Terminate" is out; the socket stays for the service's answer.
    bool m_awaitingTermination = false;
    std::unique_ptr<OneShotTimer> m_terminationTimer;
    std::vector<std::function<void()>> m_stoppedWaiters;

    QString m_currentTurn;
    int m_lastTurnOrder = -1;
    std::map<int, PendingFinal> m_pendingFinals;
    int m_turnsInWindow = 0;
    std::unique_ptr<OneShotTimer> m_turnWindowTimer;
    qsizetype m_deliveredChars = 0;
    bool m_transcriptFull = false;

    std::optional<TranscriptionToken> m_currentToken;
    quint64 m_tokenRequest = 0;
    std::unique_ptr<OneShotTimer> m_tokenRefreshTimer;
    std::unique_ptr<OneShotTimer> m_retryTimer;
    bool m_logRetry = false;
    SseBackoff m_reconnectBackoff;

    QWebSocket *m_socket = nullptr;
    std::unique_ptr<OneShotTimer> m_openTimer;
    // Set once the session has stayed up long enough that its end is no failure.
    bool m_sessionSettled = false;
    std::unique_ptr<OneShotTimer> m_settledTimer;
    bool m_audioSinceMessage = false;
    std::unique_ptr<OneShotTimer> m_silenceTimer;

    ProactiveTranscriptFeed *m_feed;
};
