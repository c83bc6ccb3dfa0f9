#pragma once

#include "KestrinShared/API/BackendClient.h"
#include "KestrinShared/Models/AppItem.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

// The shared module's client of the backend's app-integration endpoints.
// Every call reads the signed-in session at the moment it runs.
class AppService
{
public:
    static AppService &shared();

    // A service for another backend; the shared one uses the configured base URL.
    explicit AppService(BackendClient client);

    // The backend's app list. Throws NetworkError::invalidURL, then
    // invalidResponse when nobody is signed in, else the client's errors.
    QCoro::Task<QList<AppItem>> fetchApps() const;

    // Asks the backend for the app's connection link and opens it in the
    // default browser. Never throws: failures end in an error line.
    QCoro::Task<> connectOAuthApp(const AppItem &app) const;

    // Stores an API key for the named app on the backend.
    QCoro::Task<> saveApiKey(const QString &appName, const QString &apiKey) const;

    // Removes the user's connection of the app.
    QCoro::Task<> disconnectApp(const AppItem &app) const;

    // No app is connected with an API key at present.
    bool isApiKeyAuth(const AppItem &app) const;

private:
    QCoro::Task<HttpRequest> authorizedRequest(const QString &endpoint, const QByteArray &method,
                                                 std::optional<QByteArray> body) const;

    BackendClient m_client;
};
