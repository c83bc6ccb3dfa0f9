#pragma once

#include "Foundation/System/OneShotTimer.h"
#include "Platform/Network/CancellationToken.h"
#include "Platform/Network/HttpRequest.h"
#include "Platform/Network/HttpResponse.h"

#include <QCoro/QCoroTask>

#include <functional>

class QNetworkAccessManager;

// Sends requests and hands back complete replies. Each thread gets its own
// network access manager, so a session may be used from any thread that
// runs an event loop; the coroutine resumes on the thread that awaited it.
class UrlSession
{
public:
    struct Configuration
    {
        // Longest pause without any data before a request times out; a
        // request's own, shorter time-out wins.
        int requestTimeoutMs = 60'000;
        // Longest a whole request may take; a request's own, shorter
        // transfer time-out wins.
        int resourceTimeoutMs = 7 * 24 * 3600 * 1000;
    };

    UrlSession();
    // `timers` is the clock of both time-outs; empty: the event loop's timers.
    explicit UrlSession(Configuration configuration, OneShotTimerFactory timers = {});

    // The process-wide session with the default configuration.
    static UrlSession &shared();

    const Configuration &configuration() const noexcept { return m_configuration; }

    // Told (bytes of the body sent so far, bytes of the body in all) as the
    // request body goes out.
    using BodySentObserver = std::function<void(qint64 bytesSent, qint64 bytesTotal)>;

    // Completes with the reply, whatever its status; throws TransportError
    // when no complete reply arrives (Cancelled when `cancellation` fires,
    // TimedOut past a time-out, DataLengthExceedsMaximum for a body over the
    // request's limit, which is also logged once with the host's name,
    // HTTPTooManyRedirects for a redirect loop, UnsupportedURL for a redirect
    // to anything but http(s)).
    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken cancellation = {},
                                   BodySentObserver onBodySent = {}) const;

    // The calling thread's network access, shared by everything that talks
    // HTTP on that thread (connections and caches are kept once).
    static QNetworkAccessManager &managerForThisThread();

    // Ends every request still waiting on the main thread, as cancelled: for
    // the shell as it quits, so that the services waiting on them are still
    // there when they end. Requests sent afterwards go as usual; what is
    // left when the application object goes is ended then.
    static void endMainThreadRequests();

private:
    Configuration m_configuration;
    OneShotTimerFactory m_timers;
};
