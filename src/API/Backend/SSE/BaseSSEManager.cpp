#include "API/Backend/SSE/BaseSSEManager.h"

#include "API/Backend/SSE/EventBus.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/API/AccessTokenProvider.h"

#include <QCoro/QCoroFuture>
#include <QUrl>

#include <utility>

namespace {

constexpr int tokenRetryMs = 2'000;
constexpr int unauthorized = 401;

QByteArray bearer(const QString &token)
{
    return QByteArrayLiteral("Bearer ") + token.toUtf8();
}

// Only an absolute address with a host can be connected to; anything else
// would fail on every attempt.
bool isUsable(const QUrl &url)
{
    return url.isValid() && !url.isRelative() && !url.host().isEmpty();
}

} // namespace

BaseSSEManager::BaseSSEManager(QString baseURL, AccessTokenProvider &account, QObject *parent)
    : QObject(parent)
    , m_baseURLString(std::move(baseURL))
    , m_account(account)
    , m_tokenRetry(this)
{
    m_tokenRetry.setSingleShot(true);
    m_tokenRetry.setInterval(tokenRetryMs);
    QObject::connect(&m_tokenRetry, &QTimer::timeout, this, [this] {
        if (m_isActive)
            startEventSource();
    });
}

BaseSSEManager::~BaseSSEManager()
{
    // The client is our child and would go anyway; stopping it first keeps
    // its last moments away from a half-destroyed manager.
    if (m_eventSource)
        m_eventSource->stop();
}

void BaseSSEManager::connect()
{
    if (m_isActive)
        return;
    m_isActive = true;
    startEventSource();
}

void BaseSSEManager::disconnect()
{
    m_isActive = false;
    m_tokenRetry.stop();
    dropEventSource();
    propagateStatus(ConnectionStatus::disconnected);
    KLOG_INFO(Network, connectionName() + QStringLiteral(" SSE disconnected"));
}

void BaseSSEManager::restart()
{
    if (!m_isActive)
        return;
    dropEventSource();
    startEventSource();
}

void BaseSSEManager::startEventSource()
{
    const std::optional<QString> token = m_account.getAccessTokenForSSE();
    if (!token) {
        KLOG_WARNING(Network, connectionName() + QStringLiteral(" SSE: No token, retrying in 2s"));
        m_tokenRetry.start();
        return;
    }

    const QString urlText = streamUrlText();
    const QUrl url(urlText, QUrl::StrictMode);
    if (!isUsable(url)) {
        KLOG_ERROR(Network, connectionName() + QStringLiteral(" SSE: Invalid URL: ") + urlText);
        return;
    }

    m_tokenRetry.stop();
    // Never two clients at once, whatever path led here.
    dropEventSource();

    const QPointer<BaseSSEManager> self(this);
    SseClient::Configuration configuration;
    configuration.url = url;
    configuration.headers = {{"Authorization", bearer(*token)}, {"Cache-Control", "no-cache"}};
    configuration.lastEventId = m_lastEventId.value_or(QString());
    // The server pings a quiet stream, so a long silence means a dead connection.
    configuration.responseTimeoutMs = m_livenessTimeouts.responseMs;
    configuration.idleTimeoutMs = m_livenessTimeouts.idleMs;
    configuration.headerTransform = [self](SseClient::Headers headers) {
        return transformHeaders(self, std::move(headers));
    };
    configuration.connectionErrorHandler = [self](const SseError &error) {
        return self ? self->answerConnectionError(error) : SseClient::ErrorAction::Shutdown;
    };

    propagateStatus(ConnectionStatus::connecting);
    auto *client = new SseClient(std::move(configuration), this);
    QObject::connect(client, &SseClient::opened, this, &BaseSSEManager::handleOpened);
    QObject::connect(client, &SseClient::closed, this, &BaseSSEManager::handleClosed);
    QObject::connect(client, &SseClient::message, this, &BaseSSEManager::handleMessage);
    QObject::connect(client, &SseClient::error, this, &BaseSSEManager::handleError);
    m_eventSource = client;
    client->start();
    KLOG_INFO(Network, connectionName() + QStringLiteral(" SSE connecting to ") + urlText);
}

void BaseSSEManager::dropEventSource()
{
    SseClient *const client = m_eventSource;
    if (!client)
        return;
    m_eventSource = nullptr;
    QObject::disconnect(client, nullptr, this, nullptr);
    client->stop();
    // We may be inside one of the client's own signals here.
    client->deleteLater();
}

QString BaseSSEManager::streamUrlText() const
{
    QString base = m_baseURLString;
    if (base.endsWith(u'/'))
        base.chop(1);
    const QString path = endpoint();
    return path.startsWith(u'/') ? base + path : base + u'/' + path;
}

void BaseSSEManager::handleOpened()
{
    propagateStatus(ConnectionStatus::connected);
    KLOG_INFO(Network, QStringLiteral("✅ ") + connectionName() + QStringLiteral(" SSE connected"));
}

void BaseSSEManager::handleClosed()
{
    // The client reconnects by itself; while the connection is wanted that is a reconnect.
    propagateStatus(m_isActive ? ConnectionStatus::reconnecting : ConnectionStatus::disconnected);
}

void BaseSSEManager::handleMessage(const SseEvent &event)
{
    // Pings count too: the server may resume after them.
    if (!event.lastEventId.isEmpty())
        m_lastEventId = QString::fromUtf8(event.lastEventId);

    // Decoding would slip replacement characters into the payload.
    if (!QByteArrayView(event.data).isValidUtf8()) {
        KLOG_WARNING(Network, connectionName()
                                  + QStringLiteral(" SSE: dropped an event whose data is not valid UTF-8 (%1 bytes)")
                                        .arg(event.data.size()));
        return;
    }
    const QString data = event.text().trimmed();
    const bool isPing = QString::fromUtf8(event.type).toLower() == u"ping" || data == u"ping";
    if (data.isEmpty() || isPing)
        return;
    handleEventPayload(data);
}

void BaseSSEManager::handleError(const SseError &error)
{
    // A stopped client reports nothing, so every error here is a real one.
    // The client goes on with its own retries; the status stays as it is.
    KLOG_ERROR(Network, QStringLiteral("❌ ") + connectionName() + QStringLiteral(" SSE error: ") + error.description());
}

void BaseSSEManager::propagateStatus(ConnectionStatus status)
{
    if (!propagatesConnectionStatus())
        return;
    EventBus &bus = EventBus::shared();
    QMetaObject::invokeMethod(&bus, [&bus, status] { bus.setConnectionStatus(status); }, Qt::QueuedConnection);
}

SseClient::ErrorAction BaseSSEManager::answerConnectionError(const SseError &error)
{
    if (error.kind() != SseError::Kind::UnsuccessfulResponse || error.httpStatus() != unauthorized)
        return SseClient::ErrorAction::Proceed;

    KLOG_WARNING(Auth, connectionName() + QStringLiteral(" SSE: 401, refreshing token"));
    refreshSessionOnce();
    // Retrying through the client keeps its growing delay between attempts,
    // so a backend that keeps refusing is not hammered; the header transform
    // waits for the refresh and sends the new token.
    return m_isActive ? SseClient::ErrorAction::Proceed : SseClient::ErrorAction::Shutdown;
}

void BaseSSEManager::refreshSessionOnce()
{
    if (m_refreshInFlight)
        return;
    m_refreshInFlight = true;
    QPromise<void> done;
    done.start();
    m_refreshDone = done.future();
    refreshSession(std::move(done));
}

QCoro::Task<> BaseSSEManager::refreshSession(QPromise<void> done)
{
    const QPointer<BaseSSEManager> self(this);
    try {
        co_await m_account.refreshSessionAsync();
    } catch (...) {
        // Nobody awaits this task; its failure must stay here. The service
        // logs its own failures, and the next attempt shows what is left.
    }
    done.finish();
    if (!self)
        co_return;
    m_refreshInFlight = false;
    // A refused refresh ends the session: wait for the next sign-in instead
    // of knocking with a token that can no longer work.
    if (m_isActive && !m_account.isAuthenticated()) {
        dropEventSource();
        startEventSource();
    }
}

QCoro::Task<SseClient::Headers> BaseSSEManager::transformHeaders(QPointer<BaseSSEManager> manager,
                                                                  SseClient::Headers headers)
{
    if (manager && manager->m_refreshInFlight) {
        const QFuture<void> refreshed = manager->m_refreshDone;
        co_await refreshed;
    }
    if (!manager)
        co_return headers;

    if (const std::optional<QString> token = manager->m_account.getAccessTokenForSSE())
        SseClient::setHeader(headers, "Authorization", bearer(*token));
    if (manager->m_lastEventId)
        SseClient::setHeader(headers, "Last-Event-ID", manager->m_lastEventId->toUtf8());
    SseClient::setHeader(headers, "Cache-Control", "no-cache");
    co_return headers;
}
