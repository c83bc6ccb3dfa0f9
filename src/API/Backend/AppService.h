#pragma once

#include "KestrinShared/Models/AppItem.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

// The app-integration service: the signed-in user's app list, connecting an
// app through the browser, API keys and disconnection. Its requests are the
// app routes' (AppRoutes), each sent once and only while someone is signed
// in. Nothing in the program calls it yet: the apps screen and onboarding
// call AppRoutes themselves.
class AppService
{
public:
    static AppService &shared();

    // The backend's app list. Throws BackendError (notSignedIn when nobody
    // is signed in, checked before anything is sent).
    QCoro::Task<QList<AppItem>> fetchApps() const;

    // Asks the backend for the app's connection link and opens it in the
    // default browser. Never throws: failures end in an error line.
    QCoro::Task<> connectOAuthApp(const AppItem &app) const;

    // Stores an API key for the named app on the backend.
    QCoro::Task<> saveApiKey(const QString &appName, const QString &apiKey) const;

    // Removes the user's connection of the app; throws BackendError for a reply that is no 2xx.
    QCoro::Task<> disconnectApp(const AppItem &app) const;

    // No app is connected with an API key at present.
    bool isApiKeyAuth(const AppItem &app) const;
};
