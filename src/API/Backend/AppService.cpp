/*
 * Wraps AppRoutes for the signed-in user, sending each request once and only when someone is
 * signed in. shared() returns the instance registered with SharedInstance, or otherwise a
 * function-local static. connectOAuthApp turns every failure into a log line and returns normally.
 * fetchApps, saveApiKey and disconnectApp let the route's exceptions reach their caller.
 */
#include "API/Backend/AppService.h"

#include "API/Backend/AppRoutes.h"
#include "API/Backend/ResultOf.h"
#include "Foundation/System/SharedInstance.h"
#include "Platform/UrlOpener.h"

using namespace Qt::StringLiterals;

namespace {

// A single attempt that requires a signed-in user; a fresh policy is built per call because the
// routes take it by value.
RequestPolicy signedInOnce()
{
    return RequestPolicy::oneAttempt().signedIn();
}

} // namespace

AppService &AppService::shared()
{
    // A registered owner takes precedence; otherwise a process-wide fallback is created on first
    // use and kept for the process's life.
    if (AppService *owned = SharedInstance<AppService>::owned())
        return *owned;
    static AppService unowned;
    return unowned;
}

QCoro::Task<QList<AppItem>> AppService::fetchApps() const
{
    QCoro::Task<QList<AppItem>> fetching = AppRoutes::fetchApps(signedInOnce());
    co_return co_await std::move(fetching);
}

QCoro::Task<> AppService::connectOAuthApp(const AppItem &app) const
{
    // The link comes from the backend over an authorised request, so the
    // access token never travels in a URL that the browser sees.
    const QString appName = app.app_name();
    // Wrapped in resultOf, so a failed request arrives as a BackendResult to inspect rather than
    // as an exception.
    QCoro::Task<BackendResult<QString>> asking = resultOf(AppRoutes::getConnectionLink(app.app_id(), signedInOnce()));
    const BackendResult<QString> link = co_await std::move(asking);
    if (!link.isSuccess()) {
        const BackendError *error = link.errorAs<BackendError>();
        if (error && error->kind() == BackendError::Kind::NotSignedIn)
            KLOG_ERROR(App, u"No user token available"_s);
        else
            KLOG_ERROR(App, u"Failed to get connection URL for "_s + appName + u": "_s + link.errorDescription());
        co_return;
    }
    const QUrl url(link.value(), QUrl::StrictMode);
    // The link is refused unless it is non-empty, parses in strict mode and has a scheme. A
    // relative text such as "connect/x" is therefore never handed to the browser.
    if (link.value().isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
        KLOG_ERROR(App, u"Invalid connection URL for "_s + appName + u": "_s + link.value());
        co_return;
    }
    if (!UrlOpener::open(url)) {
        KLOG_ERROR(App, u"Could not open the connection URL for "_s + appName);
        co_return;
    }
    KLOG_INFO(App, u"Opening connection URL for "_s + appName);
}

QCoro::Task<> AppService::saveApiKey(const QString &appName, const QString &apiKey) const
{
    QCoro::Task<> saving = AppRoutes::saveApiKey(appName, apiKey, signedInOnce());
    co_await std::move(saving);
}

QCoro::Task<> AppService::disconnectApp(const AppItem &app) const
{
    const QString appName = app.app_name();
    QCoro::Task<bool> disconnecting = AppRoutes::disconnectApp(app.app_id(), signedInOnce());
    // The route's agreement flag is not examined, so the log line below follows any reply that
    // decoded.
    co_await std::move(disconnecting);
    KLOG_INFO(App, u"Disconnected app: "_s + appName);
}

bool AppService::isApiKeyAuth(const AppItem &) const
{
    return false;
}
