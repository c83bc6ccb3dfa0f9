#include "Platform/Network/UrlSession.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/QtOneShotTimer.h"
#include "Platform/Network/TransportError.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QThreadStorage>

#include <coroutine>
#include <memory>

namespace {

struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

// Resumes the request from its reply's finished signal, at once: a reply
// aborted while its thread winds down, with no event loop left to run,
// still ends its request.
struct ReplyFinished
{
    QNetworkReply *reply;

    bool await_ready() const noexcept { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        QObject::connect(reply, &QNetworkReply::finished, reply, [waiting] { waiting.resume(); },
                         static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
    }
    void await_resume() const noexcept {}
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
    case QNetworkReply::TooManyRedirectsError: return TransportError::HTTPTooManyRedirects;
    // Also a redirect to another scheme than http(s).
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

UrlSession::UrlSession(Configuration configuration, OneShotTimerFactory timers)
    : m_configuration(configuration)
    , m_timers(std::move(timers))
{
}

UrlSession &UrlSession::shared()
{
    static UrlSession session;
    return session;
}

namespace {

// Ends every reply still running on `manager`, then deletes it. Deleting a
// reply does not finish it, so a request waiting on one would never resume
// and its frame, reply and timers would be lost; an abort finishes each one
// and its request ends as cancelled. A request that ends that way may start
// another, so this goes on while any is left (within reason).
void abortRepliesAndDelete(QNetworkAccessManager *manager)
{
    if (!manager)
        return;
    for (int round = 0; round < 8; ++round) {
        const QList<QNetworkReply *> replies = manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
        bool aborted = false;
        for (QNetworkReply *reply : replies) {
            if (!reply->isFinished()) {
                reply->abort();
                aborted = true;
            }
        }
        if (!aborted)
            break;
    }
    delete manager;
}

QNetworkAccessManager *g_mainThreadManager = nullptr;

void deleteMainThreadManager()
{
    QNetworkAccessManager *manager = g_mainThreadManager;
    abortRepliesAndDelete(manager);
    g_mainThreadManager = nullptr;
}

// A worker thread's manager, ended the same way when the thread ends.
struct ThreadManager
{
    QNetworkAccessManager *manager = nullptr;
    ~ThreadManager() { abortRepliesAndDelete(manager); }
};

} // namespace

void UrlSession::endMainThreadRequests()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        deleteMainThreadManager();
}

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
            static const bool endsWithTheApplication = [] {
                qAddPostRoutine(deleteMainThreadManager);
                return true;
            }();
            Q_UNUSED(endsWithTheApplication);
        }
        return *g_mainThreadManager;
    }

    // Worker threads: deleted by QThreadStorage when the thread ends.
    static QThreadStorage<ThreadManager *> managers;
    if (!managers.hasLocalData()) {
        auto *held = new ThreadManager;
        held->manager = new QNetworkAccessManager;
        held->manager->setAutoDeleteReplies(false);
        managers.setLocalData(held);
    }
    return *managers.localData()->manager;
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

    // The context of every connection below that reaches into this frame:
    // the reply may still signal after the frame is gone (an abort from a
    // slot of the reply finishes it at once).
    const QObject frame;

    // Two limits: a stall with no data for the idle time-out, and the whole
    // request for the resource time-out. Either aborts the reply as timed out.
    bool timedOut = false;
    const auto abortAsTimedOut = [&timedOut, r = reply.get()] {
        timedOut = true;
        r->abort();
    };
    const OneShotTimerFactory makeTimer = m_timers ? m_timers : QtOneShotTimer::factory();
    const std::chrono::milliseconds idleTimeout(std::max(1, std::min(request.timeoutMs, m_configuration.requestTimeoutMs)));
    const std::unique_ptr<OneShotTimer> idleTimer = makeTimer();
    const auto restartIdleTimer = [&idleTimer, idleTimeout, abortAsTimedOut] {
        idleTimer->start(idleTimeout, abortAsTimedOut);
    };
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &frame, restartIdleTimer);
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &frame, restartIdleTimer);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &frame, restartIdleTimer);
    restartIdleTimer();

    const int transferTimeoutMs = std::max(1, std::min(request.transferTimeoutMs.value_or(m_configuration.resourceTimeoutMs),
                                                       m_configuration.resourceTimeoutMs));
    const std::unique_ptr<OneShotTimer> resourceTimer = makeTimer();
    resourceTimer->start(std::chrono::milliseconds(transferTimeoutMs), abortAsTimedOut);

    // A body over the limit is dropped as soon as it is announced or has
    // arrived, so an endless reply holds no more than the limit. The body is
    // taken out of the reply as it comes, in a bounded read window: without
    // one, a sender faster than this thread keeps Qt from signalling new data
    // at all, and the reply grows unseen until it ends.
    bool tooLarge = false;
    QByteArray received;
    if (const std::optional<qint64> limit = request.maxResponseBytes) {
        constexpr qint64 readWindowBytes = 256 * 1024;
        reply->setReadBufferSize(std::min(*limit + 1, readWindowBytes));
        const auto takeAndDropWhenOver = [&tooLarge, &received, limit = *limit, r = reply.get()] {
            if (tooLarge)
                return;
            received += r->readAll();
            const QVariant announced = r->header(QNetworkRequest::ContentLengthHeader);
            const bool over = received.size() > limit
                || (announced.isValid() && r->rawHeader("Content-Encoding").isEmpty()
                    && announced.toLongLong() > limit);
            if (!over)
                return;
            tooLarge = true;
            received.clear();
            KLOG_WARNING(Network, QStringLiteral("Dropped the reply from %1: its body is over the limit of %2 bytes")
                                      .arg(r->url().host())
                                      .arg(limit));
            r->abort();
        };
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &frame, takeAndDropWhenOver);
        QObject::connect(reply.get(), &QNetworkReply::readyRead, &frame, takeAndDropWhenOver);
    }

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

    co_await ReplyFinished{reply.get()};
    idleTimer->cancel();
    resourceTimer->cancel();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // An HTTP error status is still a complete reply; only a missing or
    // broken reply is a transport failure.
    const bool httpReplyComplete = status.isValid()
        && (error == QNetworkReply::NoError || error >= QNetworkReply::ContentAccessDenied);
    if (tooLarge) {
        throw TransportError(TransportError::DataLengthExceedsMaximum,
                             QStringLiteral("The reply was larger than the request allows."));
    }
    if (error == QNetworkReply::InsecureRedirectError) {
        throw TransportError(TransportError::Unknown,
                             QStringLiteral("The server redirected the request to another origin; it was not followed."));
    }
    // Qt follows redirects to http(s) alone; any other comes back as the
    // redirect itself without its body, which is no reply.
    if (error == QNetworkReply::ProtocolUnknownError && status.isValid()) {
        throw TransportError(TransportError::UnsupportedURL,
                             QStringLiteral("The server redirected the request to an address that is not http(s); "
                                            "it was not followed."));
    }
    if (!httpReplyComplete && error != QNetworkReply::NoError) {
        throw TransportError(transportCode(error, reply->errorString(), timedOut),
                             timedOut ? QStringLiteral("The request timed out.") : reply->errorString());
    }

    QByteArray body = received + reply->readAll();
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
