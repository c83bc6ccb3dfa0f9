#include "Platform/Sse/SseClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <optional>
#include <utility>

namespace {

bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}

bool isRedirect(int status)
{
    return status >= 300 && status < 400;
}

} // namespace

void SseClient::setHeader(Headers &headers, const QByteArray &name, const QByteArray &value)
{
    for (auto &[existingName, existingValue] : headers) {
        if (existingName.compare(name, Qt::CaseInsensitive) == 0) {
            existingValue = value;
            return;
        }
    }
    headers.append({name, value});
}

SseClient::SseClient(Configuration configuration, QObject *parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_network(new QNetworkAccessManager(this))
    , m_backoff(m_configuration.reconnect)
    , m_livenessTimer(this)  // parented, so they follow the client to another thread
    , m_reconnectTimer(this)
{
    m_parser.setLastEventId(m_configuration.lastEventId);
    m_parser.setMaxEventBytes(m_configuration.maxEventBytes);
    // Handlers check m_running: a slot may stop the client in the middle of a chunk.
    m_parser.setEventHandler([this](const SseEvent &event) {
        if (m_running)
            Q_EMIT message(event);
    });
    m_parser.setCommentHandler([this](const QByteArray &text) {
        if (m_running)
            Q_EMIT comment(text);
    });
    m_parser.setRetryHandler([this](qint64 milliseconds) { m_backoff.setServerDelayMs(milliseconds); });

    m_livenessTimer.setSingleShot(true);
    connect(&m_livenessTimer, &QTimer::timeout, this, &SseClient::onLivenessTimeout);
    m_reconnectTimer.setSingleShot(true);
    // Coarse timers may fire early, which would shorten the backoff.
    m_reconnectTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &SseClient::beginAttempt);
}

SseClient::~SseClient()
{
    stop();
}

void SseClient::start()
{
    if (m_running)
        return;
    m_running = true;
    m_backoff.reset();
    // From the event loop: start() may be called from a slot of this client
    // while the parser is in the middle of a chunk.
    m_reconnectTimer.start(0);
}

void SseClient::stop()
{
    m_running = false;
    m_open = false;
    ++m_generation;
    m_reconnectTimer.stop();
    abandonReply();
}

void SseClient::beginAttempt()
{
    if (!m_running)
        return;
    connectAttempt(++m_generation);
}

QCoro::Task<> SseClient::connectAttempt(quint64 generation)
{
    Headers headers = baseHeaders();
    if (m_configuration.headerTransform) {
        QPointer<SseClient> self(this);
        // A copy in this frame, so the hook outlives a client deleted meanwhile.
        const HeaderTransform transform = m_configuration.headerTransform;
        std::optional<SseError> failure;
        try {
            headers = co_await transform(std::move(headers));
        } catch (const std::exception &e) {
            failure = SseError(SseError::Kind::HeaderTransform,
                               QStringLiteral("Event stream headers failed: %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            failure = SseError(SseError::Kind::HeaderTransform, QStringLiteral("Event stream headers failed"));
        }
        if (!self || generation != m_generation || !m_running)
            co_return;
        if (failure) {
            connectionFailed(*failure);
            co_return;
        }
    }
    sendRequest(headers);
}

SseClient::Headers SseClient::baseHeaders() const
{
    Headers headers{{"Accept", "text/event-stream"}, {"Cache-Control", "no-cache"}};
    for (const auto &[name, value] : m_configuration.headers)
        setHeader(headers, name, value);
    const QString lastId = m_parser.lastEventId();
    if (!lastId.isEmpty())
        setHeader(headers, "Last-Event-ID", lastId.toUtf8());
    return headers;
}

void SseClient::sendRequest(const Headers &headers)
{
    QNetworkRequest request(m_configuration.url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // The request carries the account's token: it never follows a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    m_parser.resetStream();
    m_responseAccepted = false;
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &SseClient::acceptResponse);
    connect(m_reply, &QNetworkReply::readyRead, this, &SseClient::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &SseClient::onFinished);
    restartLivenessTimer(m_configuration.responseTimeoutMs);
}

void SseClient::restartLivenessTimer(int timeoutMs)
{
    if (timeoutMs > 0)
        m_livenessTimer.start(timeoutMs);
    else
        m_livenessTimer.stop();
}

// Opens the stream on a 2xx status, fails the attempt on any other; false
// while the status is unknown or when the attempt failed.
bool SseClient::acceptResponse()
{
    if (m_responseAccepted)
        return true;
    if (!m_reply)
        return false;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return false;
    // A redirect shows its own status first; Qt then follows it (same origin
    // only) or ends the reply with an error.
    if (isRedirect(status.toInt()) && !m_reply->isFinished() && m_reply->hasRawHeader("Location"))
        return false;
    if (!isSuccess(status.toInt())) {
        // Qt reports the refused status itself as the reply ends; aborting
        // now would report a second error on the same reply.
        abandonReply(ReplyEnd::LetFinish);
        connectionFailed(SseError::unsuccessfulResponse(status.toInt()));
        return false;
    }
    m_responseAccepted = true;
    m_open = true;
    restartLivenessTimer(m_configuration.idleTimeoutMs);
    m_backoff.connectionOpened();
    Q_EMIT opened();
    return m_running;
}

void SseClient::onReadyRead()
{
    if (!acceptResponse() || !m_reply)
        return;
    restartLivenessTimer(m_configuration.idleTimeoutMs);
    m_parser.feed(m_reply->readAll());
    // A handler may have stopped the client in the middle of the chunk.
    if (m_reply && m_parser.overflowed()) {
        abandonReply();
        connectionFailed(SseError(SseError::Kind::EventTooLarge,
                                  QStringLiteral("Event stream sent a line or event longer than %1 bytes")
                                      .arg(m_configuration.maxEventBytes)));
    }
}

void SseClient::onFinished()
{
    QNetworkReply *const reply = m_reply;
    if (!reply)
        return;
    if (!m_responseAccepted) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && !isSuccess(status.toInt())) {
            abandonReply();
            connectionFailed(SseError::unsuccessfulResponse(status.toInt()));
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            const QString description = reply->errorString();
            abandonReply();
            connectionFailed(SseError(SseError::Kind::Network, description));
            return;
        }
    }
    onReadyRead();
    if (!m_reply)
        return;
    const QNetworkReply::NetworkError networkError = reply->error();
    const QString description = reply->errorString();
    abandonReply();
    if (networkError == QNetworkReply::NoError)
        endOfStream();
    else
        connectionFailed(SseError(SseError::Kind::Network, description));
}

void SseClient::onLivenessTimeout()
{
    if (!m_reply)
        return;
    const SseError failure = m_responseAccepted
        ? SseError(SseError::Kind::IdleTimeout,
                   QStringLiteral("Event stream idle for more than %1 ms").arg(m_configuration.idleTimeoutMs))
        : SseError(SseError::Kind::ResponseTimeout,
                   QStringLiteral("Event stream sent no response within %1 ms").arg(m_configuration.responseTimeoutMs));
    abandonReply();
    connectionFailed(failure);
}

void SseClient::abandonReply(ReplyEnd end)
{
    m_livenessTimer.stop();
    if (!m_reply)
        return;
    QNetworkReply *const reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    if (end == ReplyEnd::LetFinish && !reply->isFinished()) {
        connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        // A refusal whose body never ends must not hold the connection forever.
        QTimer::singleShot(5000, reply, [reply] { reply->abort(); });
        return;
    }
    if (!reply->isFinished())
        reply->abort();
    reply->deleteLater();
}

void SseClient::endOfStream()
{
    if (std::exchange(m_open, false)) {
        m_backoff.connectionEnded();
        Q_EMIT closed();
    }
    if (m_running)
        scheduleReconnect();
}

void SseClient::connectionFailed(const SseError &failure)
{
    if (std::exchange(m_open, false)) {
        m_backoff.connectionEnded();
        Q_EMIT closed();
    }
    if (!m_running)
        return;
    const ErrorAction action = m_configuration.connectionErrorHandler
                                   ? m_configuration.connectionErrorHandler(failure)
                                   : ErrorAction::Proceed;
    if (!m_running)
        return;
    if (action == ErrorAction::Shutdown) {
        stop();
        return;
    }
    Q_EMIT error(failure);
    if (m_running)
        scheduleReconnect();
}

void SseClient::scheduleReconnect()
{
    m_reconnectTimer.start(m_backoff.nextDelayMs());
}
