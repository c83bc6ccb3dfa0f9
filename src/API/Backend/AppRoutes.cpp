// The app routes of BackendRoutes: the connectable apps, their connection
// links and disconnection, and the version check.

#include "API/Backend/BackendRoutes.h"

#include "API/Backend/AppVersionResponse.h"
#include "API/Backend/ConnectResponse.h"
#include "API/Backend/DisconnectResponse.h"
#include "KestrinShared/Models/AppsResponse.h"

using namespace Qt::StringLiterals;

QCoro::Task<QList<AppItem>> BackendRoutes::fetchApps()
{
    KLOG_DEBUG(API, u"Starting app fetch"_s);

    const AppsResponse response = co_await performGET<AppsResponse>(u"/apps"_s);

    KLOG_DEBUG(API, u"Successfully fetched %1 apps"_s.arg(response.apps().size()));
    for (const AppItem &app : response.apps()) {
        KLOG_DEBUG(API, u"App: "_s + app.app_name() + u" (connected: "_s
                            + (app.is_connected() ? u"true"_s : u"false"_s) + u')');
    }
    co_return response.apps();
}

QCoro::Task<QString> BackendRoutes::getConnectionLink(QString appId)
{
    KLOG_INFO(App, u"Getting connection link for app_id: "_s + appId);

    const ConnectResponse response =
        co_await performGET<ConnectResponse>(u"/apps/connect/"_s + pathSegment(appId));

    KLOG_DEBUG(App, u"Successfully got connection link for app_id: "_s + appId);
    KLOG_DEBUG(App, u"Redirect URL: "_s + response.redirectUrl());
    co_return response.redirectUrl();
}

QCoro::Task<bool> BackendRoutes::disconnectApp(QString appId)
{
    KLOG_INFO(App, u"Starting app disconnection for app_id: "_s + appId);

    std::optional<DisconnectResponse> response;
    try {
        response.emplace(
            co_await performPOST<DisconnectResponse>(u"/apps/disconnect/"_s + pathSegment(appId), QJsonObject()));
    } catch (const KestrinError &error) {
        KLOG_ERROR(App, u"Failed to disconnect app "_s + appId + u": "_s + error.description());
        throw;
    }

    // A declined disconnection is an answer, not an error: the caller decides what to show.
    if (response->success())
        KLOG_DEBUG(App, u"Successfully disconnected app with id: "_s + appId);
    else
        KLOG_WARNING(App, u"App disconnection returned success=false for app_id: "_s + appId);
    co_return response->success();
}

QCoro::Task<AppVersionResponse> BackendRoutes::fetchAppVersion()
{
    KLOG_DEBUG(API, u"Starting app version fetch"_s);

    std::optional<AppVersionResponse> response;
    try {
        response.emplace(co_await performGET<AppVersionResponse>(u"/version"_s));
    } catch (const KestrinError &error) {
        KLOG_ERROR(API, u"Failed to fetch app version: "_s + error.description());
        throw;
    }

    KLOG_DEBUG(API, u"Successfully fetched app version: "_s + response->latestVersion());
    co_return std::move(*response);
}
