#include "Platform/Network/UrlSession.h"

#include "Platform/Network/TransportError.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>

#include <memory>

namespace {

struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

// Qt has no code of its own for a socket that finds no route to the network
// or the host: it reports UnknownNetworkError with the system's text.
bool isUnreachable(QNetworkReply::NetworkError error, const QString &errorString)
{
    return error == QNetworkReply::UnknownNetworkError
        && (errorString.contains(QLatin1StringView("Network unreachable"), Qt::CaseInsensitive)
            || errorString.contains(QLatin1StringView("Host unreachable"), Qt::CaseInsensitive));
}

TransportError::Code transportCode(QNetworkReply::NetworkError error, const QString &errorString, bool timedOut)
{
    if (timedOut)
        return TransportError::TimedOut;
    if (isUnreachable(error, errorString))
        return TransportError::NotConnectedToInternet;
    switch (error) {
    case QNetworkReply::TimeoutError: return TransportError::TimedOut;
    case QNetworkReply::OperationCanceledError: return TransportError::Cancelled;
    case QNetworkReply::RemoteHostClosedError: return TransportError::NetworkConnectionLost;
    case QNetworkReply::ConnectionRefusedError: return TransportError::CannotConnectToHost;
    case QNetworkReply::HostNotFoundError: return TransportError::CannotFindHost;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError: return TransportError::NotConnectedToInternet;
    case QNetworkReply::SslHandshakeFailedError: return TransportError::SecureConnectionFailed;
    case QNetworkReply::ProtocolUnknownError: return TransportError::UnsupportedURL;
    case QNetworkReply::ProtocolInvalidOperationError: return TransportError::BadURL;
    default: return TransportError::Unknown;
    }
}

} // namespace

UrlSession::UrlSession()
    : UrlSession(Configuration())
{
}

UrlSession::UrlSession(Configuration configuration)
    : m_configuration(configuration)
{
}

UrlSession &UrlSession::shared()
{
    static UrlSession session;
    return session;
}

namespace {

QNetworkAccessManager *g_mainThreadManager = nullptr;

void deleteMainThreadManager()
{
    delete g_mainThreadManager;
    g_mainThreadManager = nullptr;
}

} // namespace

QNetworkAccessManager &UrlSession::managerForThisThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        if (!g_mainThreadManager) {
            g_mainThreadManager = new QNetworkAccessManager;
            g_mainThreadManager->setAutoDeleteReplies(false);
            // Gone before the application object tears down: left to the
            // thread's own clean-up, its network thread could still deliver
            // into a half-destroyed application.
            qAddPostRoutine(deleteMainThreadManager);
        }
        return *g_mainThreadManager;
    }

    // Worker threads: deleted by QThreadStorage when the thread ends.
    static QThreadStorage<QNetworkAccessManager *> managers;
    if (!managers.hasLocalData()) {
        auto *manager = new QNetworkAccessManager;
        manager->setAutoDeleteReplies(false);
        managers.setLocalData(manager);
    }
    return *managers.localData();
}

QCoro::Task<HttpResponse> UrlSession::send(HttpRequest request, CancellationToken cancellation,
                                           BodySentObserver onBodySent) const
{
    if (cancellation.isCancelled())
        throw TransportError(TransportError::Cancelled, QStringLiteral("cancelled"));
    if (!request.url.isValid() || request.url.scheme().isEmpty())
        throw TransportError(TransportError::BadURL, QStringLiteral("unsupported URL"));

    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : std::as_const(request.headers))
        networkRequest.setRawHeader(name, value);
    // A redirect would carry the bearer token or the project key along: such
    // a request follows one on its own origin only, never to another host.
    const bool carriesCredentials = request.header("Authorization") || request.header("apikey");
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                carriesCredentials ? QNetworkRequest::SameOriginRedirectPolicy
                                                   : QNetworkRequest::NoLessSafeRedirectPolicy);

    QNetworkAccessManager &manager = managerForThisThread();
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply;
    if (request.bodyDevice) {
        QIODevice *device = request.bodyDevice.get();
        if (!device->isReadable() || device->isSequential() || !device->seek(0))
            throw TransportError(TransportError::Unknown, QStringLiteral("The request body cannot be read."));
        networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, device->size());
        reply.reset(manager.sendCustomRequest(networkRequest, request.method, device));
        // The reply reads the device until it is gone, which may be after
        // this coroutine has ended; the connection holds the device as long.
        QObject::connect(reply.get(), &QObject::destroyed, [device = request.bodyDevice] { Q_UNUSED(device); });
    } else {
        reply.reset(request.body ? manager.sendCustomRequest(networkRequest, request.method, *request.body)
                                 : manager.sendCustomRequest(networkRequest, request.method));
    }

    // Two limits: a stall with no data for the idle time-out, and the whole
    // request for the resource time-out. Either aborts the reply as timed out.
    bool timedOut = false;
    const auto abortAsTimedOut = [&timedOut, r = reply.get()] {
        timedOut = true;
        r->abort();
    };
    QTimer idleTimer;
    idleTimer.setSingleShot(true);
    idleTimer.setInterval(std::max(1, std::min(request.timeoutMs, m_configuration.requestTimeoutMs)));
    QObject::connect(&idleTimer, &QTimer::timeout, reply.get(), abortAsTimedOut);
    const auto restartIdleTimer = [&idleTimer] { idleTimer.start(); };
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &idleTimer, restartIdleTimer);
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &idleTimer, restartIdleTimer);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &idleTimer, restartIdleTimer);
    idleTimer.start();

    QTimer resourceTimer;
    resourceTimer.setSingleShot(true);
    QObject::connect(&resourceTimer, &QTimer::timeout, reply.get(), abortAsTimedOut);
    resourceTimer.start(m_configuration.resourceTimeoutMs);

    // Qt also reports (0, 0) for a request without a body; nothing went out.
    if (onBodySent) {
        QObject::connect(reply.get(), &QNetworkReply::uploadProgress, reply.get(),
                         [onBodySent](qint64 sent, qint64 total) {
                             if (total > 0)
                                 onBodySent(sent, total);
                         });
    }

    if (CancellationState *state = cancellation.state())
        QObject::connect(state, &CancellationState::cancelled, reply.get(), &QNetworkReply::abort);

    co_await reply.get();
    idleTimer.stop();
    resourceTimer.stop();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // An HTTP error status is still a complete reply; only a missing or
    // broken reply is a transport failure.
    const bool httpReplyComplete = status.isValid()
        && (error == QNetworkReply::NoError || error >= QNetworkReply::ContentAccessDenied);
    if (error == QNetworkReply::InsecureRedirectError) {
        throw TransportError(TransportError::Unknown,
                             QStringLiteral("The server redirected the request to another origin; it was not followed."));
    }
    if (!httpReplyComplete && error != QNetworkReply::NoError) {
        throw TransportError(transportCode(error, reply->errorString(), timedOut),
                             timedOut ? QStringLiteral("The request timed out.") : reply->errorString());
    }

    QByteArray body = reply->readAll();
    // A connection that drops mid-body can end without an error; a body
    // shorter than its announced length is a lost connection, not a reply.
    // Replies that carry no body by definition (HEAD, 204, 304) are exempt.
    const int statusCode = status.isValid() ? status.toInt() : 0;
    const bool mayHaveBody = request.method != "HEAD" && statusCode != 204 && statusCode != 304;
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (mayHaveBody && announced.isValid() && reply->rawHeader("Content-Encoding").isEmpty()
        && body.size() < announced.toLongLong()) {
        throw TransportError(TransportError::NetworkConnectionLost,
                             QStringLiteral("The network connection was lost."));
    }

    HttpResponse response;
    response.statusCode = status.isValid() ? status.toInt() : 0;
    response.url = reply->url();
    response.headers = reply->rawHeaderPairs();
    response.body = std::move(body);
    co_return response;
}
