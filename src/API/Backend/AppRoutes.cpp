/*
 * Sends the app-related backend requests as coroutines over the helpers inherited from
 * BackendRoutes. Each route builds its path, with app ids and names passed through pathSegment,
 * then awaits performGET or performPOST decoded into a reply type. It logs the outcome and returns
 * the field callers need. Exceptions from the request core propagate; disconnectApp and
 * fetchAppVersion log them first and rethrow. Every route except fetchAppVersion moves the
 * caller's RequestPolicy into the request unchanged.
 */
#include "API/Backend/AppRoutes.h"

#include "API/Backend/AppVersionResponse.h"
#include "API/Backend/ConnectResponse.h"
#include "API/Backend/DisconnectResponse.h"
#include "KestrinShared/Models/AppsResponse.h"

using namespace Qt::StringLiterals;

QCoro::Task<QList<AppItem>> AppRoutes::fetchApps(RequestPolicy policy)
{
    KLOG_DEBUG(API, u"Starting app fetch"_s);

    QCoro::Task<AppsResponse> fetching = performGET<AppsResponse>(u"/apps"_s, {}, {}, std::move(policy));
    const AppsResponse response = co_await std::move(fetching);

    KLOG_DEBUG(API, u"Successfully fetched %1 apps"_s.arg(response.apps().size()));
    // Logs every app with its connection state, one debug line each, before returning the list.
    for (const AppItem &app : response.apps()) {
        KLOG_DEBUG(API, u"App: "_s + app.app_name() + u" (connected: "_s
                            + (app.is_connected() ? u"true"_s : u"false"_s) + u')');
    }
    co_return response.apps();
}

QCoro::Task<QString> AppRoutes::getConnectionLink(QString appId, RequestPolicy policy)
{
    KLOG_INFO(App, u"Getting connection link for app_id: "_s + appId);

    QCoro::Task<ConnectResponse> asking =
        performGET<ConnectResponse>(u"/apps/connect/"_s + pathSegment(appId), {}, {}, std::move(policy));
    const ConnectResponse response = co_await std::move(asking);

    KLOG_DEBUG(App, u"Successfully got connection link for app_id: "_s + appId);
    KLOG_DEBUG(App, u"Redirect URL: "_s + response.redirectUrl());
    co_return response.redirectUrl();
}

QCoro::Task<bool> AppRoutes::disconnectApp(QString appId, RequestPolicy policy)
{
    KLOG_INFO(App, u"Starting app disconnection for app_id: "_s + appId);

    // The reply is kept in an optional so it can be assigned inside the try block and read after
    // it.
    std::optional<DisconnectResponse> response;
    try {
        QCoro::Task<DisconnectResponse> disconnecting = performPOST<DisconnectResponse>(
            u"/apps/disconnect/"_s + pathSegment(appId), QJsonObject(), {}, std::move(policy));
        response.emplace(co_await std::move(disconnecting));
    } catch (const KestrinError &error) {
        KLOG_ERROR(App, u"Failed to disconnect app "_s + appId + u": "_s + error.description());
        // The same KestrinError is rethrown after the log line, so callers can still react to its
        // kind.
        throw;
    }

    // A declined disconnection is an answer, not an error: the caller decides what to show.
    if (response->success())
        KLOG_DEBUG(App, u"Successfully disconnected app with id: "_s + appId);
    else
        KLOG_WARNING(App, u"App disconnection returned success=false for app_id: "_s + appId);
    co_return response->success();
}

QCoro::Task<> AppRoutes::saveApiKey(QString appName, QString apiKey, RequestPolicy policy)
{
    // The key travels only in the body. The URL carries the lower-cased app name, so "MyApp" posts
    // to "/auth/myapp/save-key".
    const QJsonObject payload{{u"api_key"_s, apiKey}};
    QCoro::Task<EmptyBackendResponse> saving = performPOST<EmptyBackendResponse>(
        u"/auth/"_s + pathSegment(appName.toLower()) + u"/save-key"_s, payload, {}, std::move(policy));
    co_await std::move(saving);
    KLOG_INFO(App, u"Saved API key for app: "_s + appName);
}

QCoro::Task<AppVersionResponse> AppRoutes::fetchAppVersion()
{
    KLOG_DEBUG(API, u"Starting app version fetch"_s);

    std::optional<AppVersionResponse> response;
    try {
        // This route uses the helper's default headers and policy, since it takes no policy from
        // its caller.
        QCoro::Task<AppVersionResponse> fetching = performGET<AppVersionResponse>(u"/version"_s);
        response.emplace(co_await std::move(fetching));
    } catch (const KestrinError &error) {
        KLOG_ERROR(API, u"Failed to fetch app version: "_s + error.description());
        throw;
    }

    KLOG_DEBUG(API, u"Successfully fetched app version: "_s + response->latestVersion());
    // Moves the decoded reply out of the optional instead of copying its seven strings.
    co_return std::move(*response);
}
