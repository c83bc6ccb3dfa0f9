/*
 * Makes the app-connection calls to the backend for the signed-in user. Most calls go through
 * authorizedRequest, which builds the URL and attaches the current session's access token, then
 * hand the request to the backend client; their failures reach the caller. connectOAuthApp instead
 * asks the backend for a connection link, opens it in the browser, and logs rather than throws on
 * failure. One instance is used through shared().
 */
#include "KestrinShared/Services/AppService.h"

#include "KestrinShared/Models/AppsResponse.h"
#include "KestrinShared/Services/SupabaseClient.h"
#include "Platform/UrlOpener.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The connection link the backend hands out for one app.
struct ConnectionLink
{
    QString redirectUrl;

    static ConnectionLink fromJson(const QJsonValue &value)
    {
        // JsonReader throws when "redirect_url" is missing, so a reply without a link fails the
        // request.
        return {JsonReader(value).requiredString(QLatin1StringView("redirect_url"))};
    }
};

std::optional<QString> currentAccessToken()
{
    // The shared Supabase client's session is read on each call, so a sign-in or sign-out takes
    // effect on the next request.
    const auto session = SupabaseClient::shared().client().auth().currentSession();
    if (!session)
        return std::nullopt;
    return session->accessToken;
}

QByteArray jsonBody(const QJsonObject &object)
{
    // Produces the compact form; for example, an empty object gives {}.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

AppService::AppService(BackendClient client)
    : m_client(std::move(client))
{
}

AppService &AppService::shared()
{
    // Built on first use with a default backend client and kept for the rest of the program's
    // life.
    static AppService instance{BackendClient()};
    return instance;
}

QCoro::Task<HttpRequest> AppService::authorizedRequest(const QString &endpoint, const QByteArray &method,
                                                       std::optional<QByteArray> body) const
{
    const auto url = m_client.createURL(endpoint);
    if (!url)
        throw NetworkError::invalidURL();
    const auto token = currentAccessToken();
    // With no session, the request fails with invalidResponse before anything is sent.
    if (!token)
        throw NetworkError::invalidResponse();
    co_return m_client.createRequest(*url, method, body, std::nullopt, *token);
}

QCoro::Task<QList<AppItem>> AppService::fetchApps() const
{
    const HttpRequest request = co_await authorizedRequest(QStringLiteral("/apps"), "GET", std::nullopt);
    const AppsResponse response = co_await m_client.performRequest<AppsResponse>(request);
    co_return response.apps();
}

QCoro::Task<> AppService::connectOAuthApp(const AppItem &app) const
{
    // The link comes from the backend over an authorised request, so the
    // access token never travels in a URL that the browser sees.
    try {
        const auto token = currentAccessToken();
        // Unlike authorizedRequest, a missing token is logged and the call ends without throwing.
        if (!token) {
            KLOG_ERROR(App, QStringLiteral("No user token available"));
            co_return;
        }
        const QString endpoint = QStringLiteral("/apps/connect/") + app.app_id();
        const auto endpointUrl = m_client.createURL(endpoint);
        if (!endpointUrl)
            throw NetworkError::invalidURL();
        const HttpRequest request = m_client.createRequest(*endpointUrl, "GET", std::nullopt, std::nullopt, *token);
        const ConnectionLink link = co_await m_client.performRequest<ConnectionLink>(request);

        const QUrl url(link.redirectUrl, QUrl::StrictMode);
        // A link that is empty, malformed, or a bare host and path with no scheme is refused and
        // logged.
        if (link.redirectUrl.isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
            KLOG_ERROR(App, QStringLiteral("Invalid connection URL for ") + app.app_name() + QStringLiteral(": ")
                                + link.redirectUrl);
            co_return;
        }
        if (!UrlOpener::open(url)) {
            KLOG_ERROR(App, QStringLiteral("Could not open the connection URL for ") + app.app_name());
            co_return;
        }
        KLOG_INFO(App, QStringLiteral("Opening connection URL for ") + app.app_name());
    } catch (const KestrinError &error) {
        KLOG_ERROR(App, QStringLiteral("Failed to get connection URL for ") + app.app_name() + QStringLiteral(": ")
                            + error.description());
    }
}

QCoro::Task<> AppService::saveApiKey(const QString &appName, const QString &apiKey) const
{
    const QByteArray body = jsonBody({{QStringLiteral("api_key"), apiKey}});
    const HttpRequest request =
        co_await authorizedRequest(QStringLiteral("/auth/") + appName.toLower() + QStringLiteral("/save-key"), "POST", body);
    co_await m_client.performRequest(request);
    KLOG_INFO(App, QStringLiteral("Saved API key for app: ") + appName);
}

QCoro::Task<> AppService::disconnectApp(const AppItem &app) const
{
    // The POST carries {} as its body.
    const HttpRequest request = co_await authorizedRequest(QStringLiteral("/apps/disconnect/") + app.app_id(), "POST",
                                                           jsonBody(QJsonObject()));
    co_await m_client.performRequest(request);
    KLOG_INFO(App, QStringLiteral("Disconnected app: ") + app.app_name());
}

bool AppService::isApiKeyAuth(const AppItem &) const
{
    return false;
}
