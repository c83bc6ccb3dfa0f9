#pragma once

#include "API/Backend/BackendRoutes.h"
#include "KestrinShared/Models/AppItem.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

class AppVersionResponse;

// The app routes: the connectable apps, their connection links, API keys and
// disconnection, and the version check. Each runs in its caller's coroutine
// and throws what the request core throws.
class AppRoutes : public BackendRoutes
{
public:
    AppRoutes() = delete;

    static QCoro::Task<QList<AppItem>> fetchApps(RequestPolicy policy = RequestPolicy::retrying());
    // GET "/apps/connect/<app id>": the link the browser opens to connect the app.
    static QCoro::Task<QString> getConnectionLink(QString appId,
                                                  RequestPolicy policy = RequestPolicy::retrying());
    // Whether the backend agreed; a refusal is an answer, not an error.
    static QCoro::Task<bool> disconnectApp(QString appId, RequestPolicy policy = RequestPolicy::retrying());
    // POST "/auth/<app name in lower case>/save-key" with {"api_key": ...}.
    static QCoro::Task<> saveApiKey(QString appName, QString apiKey,
                                    RequestPolicy policy = RequestPolicy::oneAttempt());
    static QCoro::Task<AppVersionResponse> fetchAppVersion();
};
