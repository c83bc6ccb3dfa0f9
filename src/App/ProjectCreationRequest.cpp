#include "App/ProjectCreationRequest.h"

#include "API/Backend/NetworkConfiguration.h"
#include "API/Database/SupabaseService.h"
#include "KestrinShared/API/BackendClient.h"
#include "KestrinShared/Errors/DomainError.h"
#include "KestrinShared/Json/JsonDocumentReader.h"
#include "KestrinShared/Models/Project.h"
#include "Platform/Network/HttpRequest.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

QCoro::Task<Project> ProjectCreationRequest::send(SupabaseService &account, QString name)
{
    QCoro::Task<std::optional<QString>> asking = account.getAccessTokenAsync();
    const std::optional<QString> token = co_await std::move(asking);
    if (!token)
        throw DomainError(u"auth"_s, 0, u"Not authenticated"_s);

    const QUrl url(BackendClient().baseURL() + u"/projects"_s);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw DomainError(u"url"_s, 0, u"Invalid URL"_s);

    QJsonObject body;
    body.insert(u"name"_s, name);
    body.insert(u"is_shareable"_s, true);

    HttpRequest request;
    request.url = url;
    request.method = "POST";
    request.setHeader("Authorization", "Bearer " + token->toUtf8());
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.timeoutMs = timeoutSeconds * 1000;

    QCoro::Task<HttpResponse> sending = NetworkConfiguration::shared().data(request, timeoutSeconds);
    const HttpResponse response = co_await std::move(sending);
    if (response.statusCode != 200 && response.statusCode != 201)
        throw DomainError(u"api"_s, 0, u"Failed to create project"_s);
    co_return JsonDocumentReader::decode<Project>(response.body);
}
