/*
 * Implements the profile and account routes on BackendRoutes. Each route builds its URL with
 * accountURL and sends through exchange, which wraps sendTo in replyOf. It then judges the reply
 * once, with accepted for writes, decoded for reads, or its own status checks. sendTo refuses a
 * missing URL before any request goes out. refusalText supplies the body text only for non-success
 * replies, so the errors it feeds carry text only when the status was refused.
 */
#include "API/Backend/UserRoutes.h"

#include "API/Backend/AvailabilityResponse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace {

const QString kProfilePath = u"/users/profile"_s;

QByteArray compact(const QJsonObject &object)
{
    // Compact form leaves no whitespace in the body; an empty object is sent as "{}".
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

std::optional<QUrl> UserRoutes::accountURL(const QString &path, const QList<QueryItem> &queryItems)
{
    // Nothing comes back when the URL cannot be built; callers pass that empty value on to sendTo,
    // which throws.
    return backendURL(baseURL(), path, queryItems, BasePath::Replaced);
}

RequestPolicy UserRoutes::accountPolicy(AccessTokenProvider *tokens, int timeoutMs)
{
    // Every reply comes back to the family to judge, so the core writes no
    // failure lines of its own beside the callers' words.
    return RequestPolicy::oneAttempt().withTimeout(timeoutMs).signedIn(tokens).replyAsIs();
}

std::optional<QString> UserRoutes::refusalText(const HttpResponse &response)
{
    // A 2xx reply carries no refusal text, so a decoding error on a successful status has none
    // attached.
    if (response.isSuccess())
        return std::nullopt;
    return bodyText(response.body);
}

int UserRoutes::accepted(const HttpResponse &response)
{
    // Checked before the status, so a reply from no HTTP server is reported as invalidResponse and
    // never as a refused status.
    if (!response.isHttp())
        throw BackendError::invalidResponse();
    if (!response.isSuccess())
        throw BackendError::refused(response.statusCode, bodyText(response.body));
    return response.statusCode;
}

QCoro::Task<ProfileReply> UserRoutes::readProfile(RequestPolicy policy, ProfileStatus answers)
{
    QCoro::Task<HttpResponse> sending = exchange("GET", accountURL(kProfilePath), std::nullopt, std::move(policy));
    const HttpResponse response = co_await std::move(sending);
    // Only200 refuses every other 2xx as well, for example 204, and refusalText gives nothing for
    // those. Under Any, even a 500 is decoded, and its text travels in the ProfileReply.
    if (answers == ProfileStatus::Only200 && response.statusCode != 200)
        throw BackendError::refused(response.statusCode, refusalText(response));
    co_return ProfileReply{response.statusCode, decoded<BackendUserResponse>(response), refusalText(response)};
}

QCoro::Task<int> UserRoutes::updateProfile(QJsonObject fields, RequestPolicy policy)
{
    QCoro::Task<HttpResponse> sending = exchange("PATCH", accountURL(kProfilePath), compact(fields), std::move(policy));
    const HttpResponse response = co_await std::move(sending);
    co_return accepted(response);
}

QCoro::Task<int> UserRoutes::updatePermissions(QJsonObject updates, RequestPolicy policy)
{
    QCoro::Task<HttpResponse> sending =
        exchange("PATCH", accountURL(u"/users/permissions"_s), compact(updates), std::move(policy));
    const HttpResponse response = co_await std::move(sending);
    co_return accepted(response);
}

QCoro::Task<InitializeReply> UserRoutes::initialize(RequestPolicy policy)
{
    QCoro::Task<HttpResponse> sending =
        exchange("POST", accountURL(u"/users/initialize"_s), std::nullopt, std::move(policy));
    const HttpResponse response = co_await std::move(sending);
    InitializeReply reply;
    // accepted runs before any parsing, so a refused status throws and the body is never read.
    reply.status = accepted(response);

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    // A body that is not JSON still counts as a success; isJson stays false and createdProjects is
    // left untouched.
    if (error.error != QJsonParseError::NoError)
        co_return reply;
    reply.isJson = true;
    const QJsonValue projects = document.object().value(u"projects"_s);
    if (projects.isArray()) {
        const QJsonArray list = projects.toArray();
        // The count is set only when every entry is an object. An empty list gives 0, because
        // all_of is true on an empty range; a list with one non-object entry leaves the count
        // unset.
        if (std::all_of(list.begin(), list.end(), [](const QJsonValue &entry) { return entry.isObject(); }))
            reply.createdProjects = list.size();
    }
    co_return reply;
}

QCoro::Task<bool> UserRoutes::checkUsernameAvailability(QString username, RequestPolicy policy)
{
    QCoro::Task<HttpResponse> sending =
        exchange("GET", accountURL(u"/users/username/availability"_s, {QueryItem{u"username"_s, username}}),
                 std::nullopt, std::move(policy));
    const HttpResponse response = co_await std::move(sending);
    // Checked first, so an answer from no HTTP server is not mistaken for a 400 or for a refusal.
    if (!response.isHttp())
        throw BackendError::invalidResponse();
    if (response.statusCode == 400)
        co_return false; // the name is not usable
    if (response.statusCode != 200)
        throw BackendError::refused(response.statusCode, bodyText(response.body));
    // A 200 whose body fails to decode throws undecodable rather than answering false.
    co_return decoded<AvailabilityResponse>(response).available();
}

QCoro::Task<HttpResponse> UserRoutes::sendTo(QByteArray method, std::optional<QUrl> url,
                                             std::optional<QByteArray> body, RequestPolicy policy)
{
    // Thrown before send, so no request leaves for an unbuildable URL.
    if (!url)
        throw BackendError::invalidURL();
    QCoro::Task<HttpResponse> sending = send(std::move(method), *url, std::move(body), std::move(policy));
    co_return co_await std::move(sending);
}

QCoro::Task<HttpResponse> UserRoutes::exchange(QByteArray method, std::optional<QUrl> url,
                                               std::optional<QByteArray> body, RequestPolicy policy)
{
    QCoro::Task<HttpResponse> sending = sendTo(std::move(method), std::move(url), std::move(body), std::move(policy));
    QCoro::Task<HttpResponse> replying = replyOf(std::move(sending));
    co_return co_await std::move(replying);
}
