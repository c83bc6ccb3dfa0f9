#include "Transcription/TranscriberWorker.h"

#include "Transcription/ProactiveFeedSender.h"
#include "Transcription/ProactiveTranscriptFeed.h"
#include "Transcription/SpeechSocketUrl.h"
#include "Transcription/TranscriptionTokenClient.h"
#include "Transcription/TurnMessage.h"
#include "Foundation/Logging/Logger.h"
#include "Foundation/System/QtOneShotTimer.h"

#include <QJsonDocument>
#include <QStringDecoder>
#include <QTimer>
#include <QWebSocket>

#include <chrono>

#include <limits>

using namespace Qt::StringLiterals;
using std::chrono::milliseconds;

namespace {

// The longest single wait a QTimer takes; a later renewal is reached in steps.
constexpr qint64 longestTimerMs = std::numeric_limits<int>::max();

QString turnCompletePrefix(int order)
{
    return u"📝 Turn "_s + QString::number(order) + u" complete"_s;
}

QCoro::Task<> fetchTokenFor(QPointer<TranscriberWorker> worker, quint64 request, int timeoutMs,
                            std::function<void(std::optional<TranscriptionToken>)> done)
{
    std::optional<TranscriptionToken> token;
    try {
        const TranscriptionTokenClient client(timeoutMs);
        auto task = client.fetchToken();
        token = co_await std::move(task);
    } catch (const KestrinError &error) {
        KLOG_ERROR(Audio, u"❌ Failed to obtain AssemblyAI token: "_s + error.description());
    }
    Q_UNUSED(request);
    if (worker)
        done(std::move(token));
}

} // namespace

TranscriberWorker::TranscriberWorker(const TranscriberTimings &timings, QObject *mainContext,
                                     OneShotTimerFactory makeTimer)
    : m_timings(timings)
    , m_mainContext(mainContext)
    , m_makeTimer(makeTimer ? std::move(makeTimer) : QtOneShotTimer::factory())
    , m_reconnectBackoff(SseBackoff::Settings{timings.reconnectInitialDelayMs, timings.reconnectMaxDelayMs,
                                              timings.sessionSettledAfterMs, 0.0})
{
    QPointer<QObject> context = mainContext;
    m_feed = new ProactiveTranscriptFeed(
        m_timings,
        [context](const QString &transcript) {
            if (!context)
                return;
            QMetaObject::invokeMethod(
                context, [transcript] { ProactiveFeedSender::send(transcript, ProactiveTranscriptFeed::contextDurationSeconds); },
                Qt::QueuedConnection);
        },
        this);
}

TranscriberWorker::~TranscriberWorker()
{
    // A stop still waiting for the service ends now, with the words it has.
    if (m_awaitingTermination)
        finishStop();
    // Held finals and their timers go without being delivered.
    m_pendingFinals.clear();
    if (m_socket) {
        // Its closing is no failure to recover from: a worker on its way out
        // opens nothing.
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
        delete m_socket;
        m_socket = nullptr;
    }
}

void TranscriberWorker::ensureTimers()
{
    // Made here rather than in the constructor: the worker is built on the
    // main thread and moved, and a timer belongs to the thread that made it.
    if (m_retryTimer)
        return;
    m_tokenRefreshTimer = m_makeTimer();
    m_retryTimer = m_makeTimer();
    m_openTimer = m_makeTimer();
    m_settledTimer = m_makeTimer();
    m_silenceTimer = m_makeTimer();
    m_turnWindowTimer = m_makeTimer();
    m_terminationTimer = m_makeTimer();
}

void TranscriberWorker::retire(std::unique_ptr<OneShotTimer> timer)
{
    if (!timer)
        return;
    timer->cancel();
    if (m_retiredTimers.empty())
        QMetaObject::invokeMethod(this, [this] { m_retiredTimers.clear(); }, Qt::QueuedConnection);
    m_retiredTimers.push_back(std::move(timer));
}

void TranscriberWorker::start(Transcriber::TextAction onTranscript, Transcriber::TextAction onInterim, bool enableFeed)
{
    ensureTimers();
    // The last session's words go to its own actions first.
    if (m_awaitingTermination)
        finishStop();
    m_onTranscript = std::move(onTranscript);
    m_onInterim = std::move(onInterim);
    m_accumulator.clear();
    m_droppingAudio = false;
    m_sessionReady = false;
    m_stopping = false;
    m_currentTurn.clear();
    m_lastTurnOrder = -1;
    m_deliveredChars = 0;
    m_transcriptFull = false;
    m_tokenRefreshTimer->cancel();
    m_retryTimer->cancel();
    m_reconnectBackoff.reset();
    KLOG_INFO(Audio, u"✅ Starting AssemblyAI v3 Universal-Streaming transcription"_s);
    requestTokenAndConnect();
    if (enableFeed)
        m_feed->start();
}

void TranscriberWorker::sendAudio(const AudioBlock &buffer)
{
    if (m_stopping)
        return;
    const std::optional<QByteArray> pcm = AudioFrameAccumulator::convert(buffer);
    if (!pcm) {
        KLOG_ERROR(Audio, u"❌ No channel data in buffer"_s);
        return;
    }
    if (pcm->isEmpty())
        return;
    const qsizetype dropped = m_accumulator.append(*pcm);
    if (dropped > 0 && !m_droppingAudio) {
        m_droppingAudio = true;
        KLOG_WARNING(Audio, u"⚠️ Audio backlog over 60 s while the speech service is not ready; dropping the oldest audio"_s);
    }
    drain();
}

void TranscriberWorker::stop()
{
    ensureTimers();
    if (m_awaitingTermination)
        return; // the first stop's wait goes on
    m_stopping = true;
    m_tokenRefreshTimer->cancel();
    m_retryTimer->cancel();
    ++m_tokenRequest; // a token still on its way opens nothing
    if (m_feed->isRunning())
        m_feed->stop();
    bool terminateSent = false;
    if (m_socket) {
        const QByteArray terminate = QJsonDocument(QJsonObject{{u"type"_s, u"Terminate"_s}}).toJson(QJsonDocument::Compact);
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            KLOG_ERROR(Audio, u"❌ Failed to send terminate message: socket not open"_s);
        else if (m_socket->sendTextMessage(QString::fromUtf8(terminate)) <= 0)
            KLOG_ERROR(Audio, u"❌ Failed to send terminate message: "_s + redacted(m_socket->errorString()));
        else
            terminateSent = true;
    }
    if (!terminateSent) {
        finishStop();
        return;
    }
    // The service answers with the turn in progress finished (its final text
    // replaces what we heard last) and "Termination"; one that never does
    // still lets the stop end.
    m_awaitingTermination = true;
    m_terminationTimer->start(milliseconds(m_timings.terminationAnswerWaitMs), [this] {
        KLOG_WARNING(Audio, u"⚠️ No answer to Terminate from the speech service in "_s
                                + QString::number(m_timings.terminationAnswerWaitMs) + u" ms; closing"_s);
        finishStop();
    });
}

void TranscriberWorker::finishStop()
{
    ensureTimers();
    m_awaitingTermination = false;
    m_terminationTimer->cancel();
    // The turn still being spoken is the meeting's or dictation's last words:
    // it goes out as a final with the others still held back.
    if (!m_currentTurn.isEmpty() && m_lastTurnOrder >= 0) {
        const int order = m_lastTurnOrder;
        auto found = m_pendingFinals.find(order);
        if (found == m_pendingFinals.end())
            m_pendingFinals.emplace(order, PendingFinal{m_currentTurn, turnCompletePrefix(order), {}});
        m_currentTurn.clear();
    }
    cleanupAfterClose(true);
    // Queued after the finals, so each waiter hears of the stop after them.
    std::vector<std::function<void()>> waiters;
    waiters.swap(m_stoppedWaiters);
    for (std::function<void()> &done : waiters)
        if (m_mainContext)
            QMetaObject::invokeMethod(m_mainContext, std::move(done), Qt::QueuedConnection);
}

void TranscriberWorker::whenStopped(std::function<void()> done)
{
    if (m_awaitingTermination) {
        m_stoppedWaiters.push_back(std::move(done));
        return;
    }
    if (m_mainContext)
        QMetaObject::invokeMethod(m_mainContext, std::move(done), Qt::QueuedConnection);
}

// ---- Token ----

void TranscriberWorker::requestTokenAndConnect()
{
    m_retryTimer->cancel();
    const quint64 request = ++m_tokenRequest;
    fetchTokenFor(QPointer<TranscriberWorker>(this), request, m_timings.tokenRequestTimeoutMs,
                  [this, request](std::optional<TranscriptionToken> token) {
                      // A newer request, or the stop, has replaced this one.
                      if (request != m_tokenRequest || m_stopping)
                          return;
                      if (token)
                          connectWith(*token);
                      else
                          scheduleRetry(m_timings.tokenRetryDelayMs, true);
                  });
}

void TranscriberWorker::scheduleRetry(int delayMs, bool logRetry)
{
    m_logRetry = logRetry;
    m_retryTimer->start(milliseconds(delayMs), [this] {
        if (m_stopping)
            return;
        if (m_logRetry)
            KLOG_INFO(Audio, u"🔄 Retrying AssemblyAI token request"_s);
        requestTokenAndConnect();
    });
}

void TranscriberWorker::scheduleTokenRefresh()
{
    m_tokenRefreshTimer->cancel();
    if (!m_currentToken)
        return;
    const qint64 delay = m_currentToken->renewalDelayMs(QDateTime::currentDateTimeUtc(), m_timings.renewalLeadMs,
                                                        m_timings.dueRenewalDelayMs, longestTimerMs);
    m_tokenRefreshTimer->start(milliseconds(delay), [this] { onTokenRefreshTimer(); });
}

void TranscriberWorker::onTokenRefreshTimer()
{
    if (!m_currentToken || m_stopping)
        return;
    if (!m_currentToken->isDueForRenewal(QDateTime::currentDateTimeUtc(), m_timings.renewalLeadMs)) {
        scheduleTokenRefresh(); // a far expiry is reached in steps
        return;
    }
    KLOG_INFO(Audio, u"🔄 Refreshing AssemblyAI token before expiry"_s);
    requestTokenAndConnect();
}

// ---- Socket ----

void TranscriberWorker::connectWith(const TranscriptionToken &token)
{
    m_currentToken = token;
    scheduleTokenRefresh();
    cleanupAfterClose(false);

    // The token goes into the URL and a header; one that is not plain token
    // text goes nowhere.
    const std::optional<QUrl> url = TranscriptionToken::isPlainTokenText(token.token)
        ? SpeechSocketUrl::build(token.token)
        : std::nullopt;
    if (!url) {
        KLOG_ERROR(Audio, u"❌ Failed to create AssemblyAI v3 websocket URL"_s);
        return;
    }
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // A frame or message over the bound makes the socket close itself
    // (code 1009) before it is read whole.
    socket->setMaxAllowedIncomingFrameSize(quint64(m_timings.maxIncomingMessageBytes));
    socket->setMaxAllowedIncomingMessageSize(quint64(m_timings.maxIncomingMessageBytes));
    m_socket = socket;
    // Every signal names its socket: one that was replaced or closed by us
    // may still report, and must not touch the socket that followed it.
    connect(socket, &QWebSocket::connected, this, [this, socket] {
        if (socket != m_socket)
            return;
        m_openTimer->cancel();
        KLOG_INFO(Audio, u"🔌 WebSocket connected to AssemblyAI v3"_s);
    });
    connect(socket, &QWebSocket::aboutToClose, this, [this, socket] {
        // The socket closes itself on a frame or message over the bound; the
        // close frame goes out, but the session ends now, whatever the other
        // side does next.
        if (socket != m_socket || socket->closeCode() != QWebSocketProtocol::CloseCodeTooMuchData)
            return;
        onSocketEnded(socket, u"❌ WebSocket receive error: a message over "_s
                                  + QString::number(m_timings.maxIncomingMessageBytes) + u" bytes"_s);
    });
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &text) { onText(socket, text); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket](const QByteArray &data) { onBinary(socket, data); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket](QAbstractSocket::SocketError) {
        if (socket != m_socket)
            return;
        onSocketEnded(socket, u"❌ WebSocket receive error: "_s + redacted(socket->errorString()));
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        if (socket != m_socket)
            return;
        onSocketEnded(socket, u"🔌 WebSocket closed with code "_s + QString::number(int(socket->closeCode())));
    });
    m_openTimer->start(milliseconds(m_timings.socketOpenTimeoutMs), [this] { onSocketOpenTimedOut(); });
    socket->open(SpeechSocketUrl::openingRequest(*url, token.token));
}

void TranscriberWorker::onSocketOpenTimedOut()
{
    if (!m_socket)
        return;
    onSocketEnded(m_socket, u"❌ WebSocket receive error: the speech service did not answer in time"_s);
}

void TranscriberWorker::onSocketEnded(QWebSocket *socket, const QString &why)
{
    if (socket != m_socket)
        return;
    if (why.startsWith(u"🔌"_s))
        KLOG_INFO(Audio, why);
    else
        KLOG_ERROR(Audio, why);
    sessionFailed();
}

void TranscriberWorker::sessionFailed()
{
    // While a stop waits, the end of the session is its answer.
    if (m_awaitingTermination) {
        finishStop();
        return;
    }
    const bool settled = m_sessionSettled;
    cleanupAfterClose(false);
    if (m_stopping)
        return;
    if (settled) {
        // A session that ran for a good while: come back at once.
        m_reconnectBackoff.reset();
        requestTokenAndConnect();
    } else {
        // Never got in, or dropped soon after: wait, longer each time, so a
        // refusing or failing service is not hammered with sockets and
        // token requests.
        scheduleRetry(m_reconnectBackoff.nextDelayMs(), false);
    }
}

void TranscriberWorker::onSessionMessage()
{
    if (!m_sessionReady)
        return;
    m_audioSinceMessage = false;
    m_silenceTimer->start(milliseconds(m_timings.serviceSilenceTimeoutMs), [this] { onServiceSilent(); });
}

void TranscriberWorker::onServiceSilent()
{
    // Silence is the service's right while we send nothing; the next frame
    // starts the wait again.
    if (!m_socket || !m_audioSinceMessage)
        return;
    onSocketEnded(m_socket, u"❌ WebSocket receive error: no message from the speech service for "_s
                                + QString::number(m_timings.serviceSilenceTimeoutMs / 1000) + u" s"_s);
}

bool TranscriberWorker::countTurn()
{
    if (!m_turnWindowTimer->isActive()) {
        m_turnsInWindow = 0;
        m_turnWindowTimer->start(std::chrono::seconds(1), [this] { m_turnsInWindow = 0; });
    }
    return ++m_turnsInWindow <= m_timings.maxTurnsPerSecond;
}

void TranscriberWorker::endForGood(const QString &why)
{
    // Like a stop, but the client still holds its transcriber; it learns
    // nothing, as with every other failure.
    KLOG_ERROR(Audio, why);
    if (m_awaitingTermination) {
        m_currentTurn.clear();
        finishStop();
        return;
    }
    m_stopping = true;
    m_tokenRefreshTimer->cancel();
    m_retryTimer->cancel();
    ++m_tokenRequest;
    if (m_feed->isRunning())
        m_feed->stop();
    m_currentTurn.clear();
    cleanupAfterClose(false);
}

void TranscriberWorker::onText(QWebSocket *socket, const QString &text)
{
    if (socket != m_socket)
        return;
    onSessionMessage();
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject()) {
        KLOG_DEBUG(Audio, u"Ignoring non-JSON websocket payload"_s);
        return;
    }
    handleMessage(document.object());
}

void TranscriberWorker::onBinary(QWebSocket *socket, const QByteArray &data)
{
    if (socket != m_socket)
        return;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(data);
    if (decoder.hasError())
        return;
    onText(socket, text);
}

void TranscriberWorker::handleMessage(const QJsonObject &message)
{
    const QJsonValue error = message.value("error"_L1);
    if (error.isString()) {
        KLOG_ERROR(Audio, u"❌ AssemblyAI error: "_s + redacted(error.toString()));
        sessionFailed();
        return;
    }
    const QJsonValue type = message.value("type"_L1);
    if (!type.isString()) {
        KLOG_DEBUG(Audio, u"Message without type field: "_s
                              + redacted(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact))));
        return;
    }
    const QString kind = type.toString();
    if (kind == "Begin"_L1) {
        const QJsonValue id = message.value("session_id"_L1);
        m_sessionReady = true;
        m_sessionSettled = false;
        m_settledTimer->start(milliseconds(m_timings.sessionSettledAfterMs), [this] {
            m_sessionSettled = true;
            m_reconnectBackoff.reset();
        });
        onSessionMessage();
        KLOG_INFO(Audio, id.isString() ? u"🔌 AssemblyAI v3 session established (ID: "_s + id.toString() + u")"_s
                                       : u"🔌 AssemblyAI v3 session established"_s);
        drain();
    } else if (kind == "Turn"_L1) {
        const std::optional<TurnMessage> turn = TurnMessage::fromJson(message);
        if (!turn) {
            KLOG_WARNING(Audio, u"⚠️ Invalid Turn message format"_s);
            return;
        }
        if (!countTurn()) {
            KLOG_ERROR(Audio, u"❌ WebSocket receive error: more than "_s + QString::number(m_timings.maxTurnsPerSecond)
                                  + u" turns in a second"_s);
            sessionFailed();
            return;
        }
        handleTurn(*turn);
    } else if (kind == "Termination"_L1) {
        KLOG_INFO(Audio, u"ℹ️ AssemblyAI v3 session terminated"_s);
        if (m_awaitingTermination) {
            finishStop();
            return;
        }
        if (!m_currentTurn.isEmpty()) {
            const QString text = m_currentTurn;
            m_currentTurn.clear();
            if (!deliverFinal(text, QString())) {
                endForGood(u"❌ The transcript is over "_s + QString::number(m_timings.maxTranscriptChars)
                           + u" characters; transcription ends"_s);
                return;
            }
        }
        cleanupAfterClose(false);
    } else {
        KLOG_DEBUG(Audio, u"Received AssemblyAI message type: "_s + kind);
    }
}

void TranscriberWorker::cleanupAfterClose(bool resetCallbacks)
{
    ensureTimers();
    flushPendingFinals();
    if (m_socket) {
        QWebSocket *socket = m_socket;
        m_socket = nullptr;
        // Whatever it still reads is no longer ours.
        disconnect(socket, nullptr, this, nullptr);
        m_openTimer->cancel();
        if (socket->state() == QAbstractSocket::ConnectedState) {
            socket->close(QWebSocketProtocol::CloseCodeGoingAway);
            socket->flush();
            // Let the close frame (and a "Terminate" before it) go out before
            // the socket is torn down.
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(2'000, socket, [socket] { socket->deleteLater(); });
        } else {
            socket->abort();
            socket->deleteLater();
        }
    }
    m_sessionReady = false;
    m_sessionSettled = false;
    m_settledTimer->cancel();
    m_silenceTimer->cancel();
    m_audioSinceMessage = false;
    if (resetCallbacks) {
        m_accumulator.clear();
        m_droppingAudio = false;
        m_currentTurn.clear();
        m_lastTurnOrder = -1;
        m_onTranscript = {};
        m_onInterim = {};
        m_currentToken.reset();
    }
    KLOG_INFO(Audio, u"🛑 AssemblyAI v3 websocket closed"_s);
}

QString TranscriberWorker::redacted(QString text) const
{
    if (m_currentToken && !m_currentToken->token.isEmpty()) {
        text.replace(m_currentToken->token, u"[token]"_s);
        text.replace(QString::fromLatin1(QUrl::toPercentEncoding(m_currentToken->token)), u"[token]"_s);
    }
    return text;
}

// ---- Audio ----

void TranscriberWorker::drain()
{
    if (!m_sessionReady || m_stopping || !m_socket || m_accumulator.isEmpty())
        return;
    const QList<QByteArray> frames = m_accumulator.takeFrames();
    if (frames.isEmpty())
        return;
    m_droppingAudio = false; // the next gap gets its own warning
    for (const QByteArray &frame : frames) {
        if (m_socket->sendBinaryMessage(frame) <= 0)
            KLOG_ERROR(Audio, u"❌ Failed to send audio chunk: "_s + redacted(m_socket->errorString()));
    }
    // The service owes us an answer from now on.
    m_audioSinceMessage = true;
    if (!m_silenceTimer->isActive())
        m_silenceTimer->start(milliseconds(m_timings.serviceSilenceTimeoutMs), [this] { onServiceSilent(); });
}

// ---- Turns ----

void TranscriberWorker::handleTurn(const TurnMessage &turn)
{
    if (turn.turnOrder != m_lastTurnOrder) {
        if (m_lastTurnOrder >= 0 && !m_currentTurn.isEmpty()) {
            const int previous = m_lastTurnOrder;
            auto found = m_pendingFinals.find(previous);
            if (found != m_pendingFinals.end())
                retire(std::move(found->second.timer));
            m_pendingFinals[previous] = PendingFinal{m_currentTurn,
                                                     u"📝 Finalizing incomplete turn "_s + QString::number(previous),
                                                     {}};
            emitFinal(previous);
            if (m_transcriptFull)
                return; // transcription has ended
        }
        m_lastTurnOrder = turn.turnOrder;
    }
    m_currentTurn = turn.transcript;
    if (turn.endOfTurn) {
        if (!turn.transcript.isEmpty()) {
            finalizeTurn(turn.turnOrder, turn.transcript, turnCompletePrefix(turn.turnOrder));
            m_currentTurn.clear();
        }
    } else if (!turn.transcript.isEmpty()) {
        deliverInterim(turn.transcript);
    }
}

void TranscriberWorker::finalizeTurn(int order, const QString &text, const QString &logPrefix)
{
    if (text.isEmpty())
        return;
    PendingFinal &pending = m_pendingFinals[order];
    retire(std::move(pending.timer));
    pending.text = text;
    pending.logPrefix = logPrefix;
    pending.timer = m_makeTimer();
    pending.timer->start(milliseconds(m_timings.finalEmissionDelayMs), [this, order] { emitFinal(order); });
}

void TranscriberWorker::emitFinal(int order)
{
    auto found = m_pendingFinals.find(order);
    if (found == m_pendingFinals.end())
        return;
    PendingFinal pending = std::move(found->second);
    m_pendingFinals.erase(found);
    retire(std::move(pending.timer));
    if (pending.text.isEmpty())
        return;
    if (!deliverFinal(pending.text, pending.logPrefix)) {
        endForGood(u"❌ The transcript is over "_s + QString::number(m_timings.maxTranscriptChars)
                   + u" characters; transcription ends"_s);
        return;
    }
    m_feed->add(pending.text);
}

void TranscriberWorker::flushPendingFinals()
{
    std::map<int, PendingFinal> pending;
    pending.swap(m_pendingFinals);
    for (auto &[order, final] : pending) {
        retire(std::move(final.timer));
        if (final.text.isEmpty())
            continue;
        if (!deliverFinal(final.text, final.logPrefix.isEmpty() ? turnCompletePrefix(order) : final.logPrefix))
            continue; // over the bound: dropped, and the session is ending anyway
        m_feed->add(final.text);
    }
}

bool TranscriberWorker::deliverFinal(const QString &text, const QString &logPrefix)
{
    if (m_transcriptFull || text.size() > m_timings.maxTranscriptChars - m_deliveredChars) {
        m_transcriptFull = true;
        return false;
    }
    m_deliveredChars += text.size();
    if (!m_mainContext)
        return true;
    // The actions travel with the delivery: clearing them at stop does not
    // withdraw what is already on its way.
    QMetaObject::invokeMethod(
        m_mainContext,
        [onInterim = m_onInterim, onTranscript = m_onTranscript, text, logPrefix] {
            if (onInterim)
                onInterim(QString());
            if (onTranscript)
                onTranscript(text);
            // What was said stays out of the log; its length is enough.
            if (!logPrefix.isEmpty())
                KLOG_INFO(Audio, logPrefix + u": "_s + QString::number(text.size()) + u" chars"_s);
        },
        Qt::QueuedConnection);
    return true;
}

void TranscriberWorker::deliverInterim(const QString &text)
{
    if (!m_mainContext || !m_onInterim)
        return;
    QMetaObject::invokeMethod(
        m_mainContext, [onInterim = m_onInterim, text] { onInterim(text); }, Qt::QueuedConnection);
}
