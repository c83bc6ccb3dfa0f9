// The account service's profile and account routes: thin calls of
// UserRoutes with the service's own token, and what their replies mean.

#include "API/Database/SupabaseService.h"

#include "API/Backend/ResultOf.h"
#include "API/Backend/UserRoutes.h"
#include "API/Database/AuthError.h"
#include "API/Database/AvailabilityResponse.h"
#include "API/Database/BackendUserResponse.h"
#include "API/Database/PerUserRoute.h"
#include "API/Database/UserDetails.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Json/JsonDocumentReader.h"
#include "KestrinShared/Models/User.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

namespace {

QString orNil(const std::optional<QString> &value)
{
    return value.value_or(u"nil"_s);
}

void requestOnboardingRestart(SupabaseService &service)
{
    PerUserRoute::onMainThread([&service] { emit service.onboardingRestartRequested(); });
}

// The reply of a profile read, after the failure lines that `logPrefix`
// names; nothing when it does not decode.
std::optional<BackendUserResponse> decodeProfileReply(const QByteArray &body, const QString &logPrefix)
{
    try {
        return JsonDocumentReader::decode<BackendUserResponse>(body);
    } catch (const DecodingError &error) {
        KLOG_ERROR(Auth, logPrefix + error.description());
        return std::nullopt;
    }
}

// Sends the profile read with the service's token. Nothing, after the line
// that `noTokenLine` or `failurePrefix` gives, when no token or no reply came.
QCoro::Task<std::optional<HttpResponse>> readProfile(SupabaseService &service, QString noTokenLine,
                                                    QString failurePrefix)
{
    QCoro::Task<HttpResponse> sending =
        UserRoutes::readProfile(UserRoutes::accountPolicy(&service, UserRoutes::profileReadTimeoutMs));
    const PerUserRoute::FailureLines lines{Logger::Category::Auth, noTokenLine, QString(), failurePrefix, QString()};
    QCoro::Task<std::optional<HttpResponse>> awaiting = PerUserRoute::replyOf(std::move(sending), lines);
    co_return co_await std::move(awaiting);
}

QCoro::Task<std::optional<User>> fetchUserWork(SupabaseService &service)
{
    const std::optional<HttpResponse> sent =
        co_await readProfile(service, u"No auth token available for fetching user"_s, u"Failed to fetch user: "_s);
    if (!sent)
        co_return std::nullopt;
    const HttpResponse &response = *sent;

    if (response.isHttp()) {
        KLOG_DEBUG(Auth, u"User profile fetch response status: "_s + QString::number(response.statusCode));
        if (response.statusCode == 404) {
            KLOG_WARNING(Auth, u"User profile not found during fetch \u2014 resetting onboarding flow"_s);
            requestOnboardingRestart(service);
            co_return std::nullopt;
        }
    }
    // Any other status goes on to the body: the reply's own flag decides.
    const std::optional<BackendUserResponse> reply = decodeProfileReply(response.body, u"Failed to decode user: "_s);
    if (!reply)
        co_return std::nullopt;
    if (reply->success() && reply->profile()) {
        KLOG_DEBUG(Auth, u"Successfully fetched current authenticated user"_s);
        co_return reply->profile();
    }
    KLOG_INFO(Auth, u"Current authenticated user not found"_s);
    co_return std::nullopt;
}

QCoro::Task<std::optional<UserDetails>> getUserDetailsWork(SupabaseService &service)
{
    const std::optional<HttpResponse> sent = co_await readProfile(
        service, u"No auth token available for fetching user details"_s, u"Failed to fetch user details: "_s);
    if (!sent)
        co_return std::nullopt;
    const HttpResponse &response = *sent;

    if (response.isHttp()) {
        KLOG_DEBUG(Auth, u"User details fetch response status: "_s + QString::number(response.statusCode));
        if (response.statusCode == 400) {
            if (const std::optional<QString> text = PerUserRoute::utf8Text(response.body))
                KLOG_ERROR(Auth, u"User details fetch error (400): "_s + *text);
        }
    }
    const std::optional<BackendUserResponse> reply =
        decodeProfileReply(response.body, u"Failed to decode user details: "_s);
    if (!reply)
        co_return std::nullopt;
    if (reply->success() && reply->profile()) {
        const UserDetails details = UserDetails::fromUser(*reply->profile());
        KLOG_DEBUG(Auth, u"Retrieved user details: name="_s + orNil(details.name) + u", username="_s
                             + orNil(details.username) + u", bio="_s + orNil(details.bio) + u", website="_s
                             + orNil(details.website));
        co_return details;
    }
    KLOG_DEBUG(Auth, u"No user found in response"_s);
    co_return std::nullopt;
}

QCoro::Task<bool> updateUserDetailsWork(SupabaseService &service, QJsonObject body)
{
    if (body.isEmpty()) {
        KLOG_DEBUG(Auth, u"No user details to update"_s);
        co_return true;
    }
    // The values are the user's own profile: the log names only the fields.
    KLOG_DEBUG(Auth, u"Update payload: fields "_s + body.keys().join(u", "_s));

    QCoro::Task<HttpResponse> sending = UserRoutes::updateProfile(body, UserRoutes::accountPolicy(&service));
    const PerUserRoute::FailureLines lines{Logger::Category::Auth,
                                           u"No auth token available for updating user details"_s, QString(),
                                           u"Failed to update user details: "_s, u"Invalid response for user update"_s};
    QCoro::Task<std::optional<HttpResponse>> awaiting = PerUserRoute::replyOf(std::move(sending), lines);
    const std::optional<HttpResponse> sent = co_await std::move(awaiting);
    if (!sent)
        co_return false;
    const HttpResponse &response = *sent;
    const bool success = response.isSuccess();
    KLOG_DEBUG(Auth, u"User details update - Status: "_s + QString::number(response.statusCode) + u", Success: "_s
                         + PerUserRoute::flag(success));
    if (!success) {
        if (const std::optional<QString> text = PerUserRoute::utf8Text(response.body))
            KLOG_ERROR(Auth, u"Update error response: "_s + *text);
    }
    if (response.statusCode == 404)
        requestOnboardingRestart(service);
    co_return success;
}

QCoro::Task<bool> updateUserPermissionsWork(SupabaseService &service, QJsonObject updates)
{
    QCoro::Task<HttpResponse> sending = UserRoutes::updatePermissions(updates, UserRoutes::accountPolicy(&service));
    const PerUserRoute::FailureLines lines{Logger::Category::Database,
                                           u"No auth token available for updating user permissions"_s,
                                           u"Failed to build URL for user permission update"_s,
                                           u"Network error during permission update: "_s,
                                           u"Invalid response during permission update"_s};
    QCoro::Task<std::optional<HttpResponse>> awaiting = PerUserRoute::replyOf(std::move(sending), lines);
    const std::optional<HttpResponse> sent = co_await std::move(awaiting);
    if (!sent)
        co_return false;
    const HttpResponse &response = *sent;
    if (response.isSuccess()) {
        KLOG_INFO(Database, u"User permissions updated successfully"_s);
        co_return true;
    }
    KLOG_ERROR(Database, u"Failed to update permissions. Status code: "_s + QString::number(response.statusCode));
    if (const std::optional<QString> text = PerUserRoute::utf8Text(response.body))
        KLOG_ERROR(Database, u"Permission update error response: "_s + *text);
    co_return false;
}

struct InitializeOutcome
{
    bool success = false;
    std::optional<QString> error;
};

void logCreatedProjects(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        KLOG_DEBUG(System, u"Could not parse initialization response (non-fatal)"_s);
        return;
    }
    const QJsonValue projects = document.object().value(u"projects"_s);
    if (!projects.isArray())
        return;
    const QJsonArray list = projects.toArray();
    if (std::all_of(list.begin(), list.end(), [](const QJsonValue &entry) { return entry.isObject(); }))
        KLOG_INFO(System, u"Successfully created %1 default projects"_s.arg(list.size()));
}

QCoro::Task<InitializeOutcome> initializeUserWork(SupabaseService &service)
{
    QCoro::Task<BackendResult<HttpResponse>> sending =
        resultOf(UserRoutes::initialize(UserRoutes::accountPolicy(&service)));
    const BackendResult<HttpResponse> sent = co_await std::move(sending);
    if (const BackendError *error = sent.errorAs<BackendError>()) {
        if (error->kind() == BackendError::Kind::NotSignedIn) {
            KLOG_ERROR(System, u"No auth token available for user initialization"_s);
            co_return InitializeOutcome{false, u"No authentication token"_s};
        }
        if (error->kind() == BackendError::Kind::InvalidURL) {
            KLOG_ERROR(System, u"Failed to create URL for user initialization"_s);
            co_return InitializeOutcome{false, u"Invalid URL"_s};
        }
    }
    if (!sent.isSuccess()) {
        KLOG_ERROR(System, u"Failed to initialize user: "_s + sent.errorDescription());
        co_return InitializeOutcome{false, sent.errorDescription()};
    }
    const HttpResponse &response = sent.value();
    if (!response.isHttp()) {
        KLOG_ERROR(System, u"Invalid response for user initialization"_s);
        co_return InitializeOutcome{false, u"Invalid response"_s};
    }
    const bool success = response.isSuccess();
    KLOG_DEBUG(System, u"User initialization - Status: "_s + QString::number(response.statusCode) + u", Success: "_s
                           + PerUserRoute::flag(success));
    if (success) {
        // The reply only reports what was set up; the account is ready either way.
        logCreatedProjects(response.body);
        co_return InitializeOutcome{true, std::nullopt};
    }
    const std::optional<QString> text = PerUserRoute::utf8Text(response.body);
    if (text)
        KLOG_ERROR(System, u"User initialization error response: "_s + *text);
    co_return InitializeOutcome{false, text};
}

} // namespace

std::optional<QUrl> SupabaseService::createBackendUrl(const QString &path, const QList<QueryItem> &queryItems)
{
    return UserRoutes::accountURL(path, queryItems);
}

void SupabaseService::fetchUser(UserCompletion completion)
{
    KLOG_DEBUG(Auth, u"Starting user fetch for current authenticated user"_s);
    PerUserRoute::complete(fetchUserWork(*this), std::optional<User>(),
                           PerUserRoute::callback(std::move(completion)));
}

void SupabaseService::getUserDetails(UserDetailsCompletion completion)
{
    KLOG_DEBUG(Auth, u"Fetching user details for current user"_s);
    PerUserRoute::complete(getUserDetailsWork(*this), std::optional<UserDetails>(),
                           PerUserRoute::callback(std::move(completion)));
}

void SupabaseService::updateUserDetails(const std::optional<QString> &name, const std::optional<QString> &username,
                                        const std::optional<QString> &bio, const std::optional<QString> &company,
                                        const std::optional<QString> &website, BoolCompletion completion)
{
    KLOG_DEBUG(Auth, u"Updating user details: name="_s + orNil(name) + u", username="_s + orNil(username)
                         + u", bio="_s + orNil(bio) + u", company="_s + orNil(company) + u", website="_s
                         + orNil(website));

    QJsonObject body;
    const std::pair<QString, const std::optional<QString> &> fields[] = {
        {u"name"_s, name}, {u"username"_s, username}, {u"bio"_s, bio}, {u"company"_s, company}, {u"website"_s, website},
    };
    for (const auto &[key, value] : fields) {
        if (value)
            body.insert(key, *value);
    }
    PerUserRoute::complete(updateUserDetailsWork(*this, body), false,
                           PerUserRoute::callback(std::move(completion)));
}

void SupabaseService::updateUserPermissions(const QJsonObject &updates, BoolCompletion completion)
{
    KLOG_DEBUG(Database, u"Updating user permissions"_s);
    PerUserRoute::complete(updateUserPermissionsWork(*this, updates), false,
                           PerUserRoute::callback(std::move(completion)));
}

void SupabaseService::initializeUser(InitializeCompletion completion)
{
    KLOG_INFO(System, u"Initializing user with default projects"_s);
    PerUserRoute::complete(initializeUserWork(*this), InitializeOutcome{},
                           [completion = std::move(completion)](const InitializeOutcome &outcome) {
                               if (completion)
                                   completion(outcome.success, outcome.error);
                           });
}

QCoro::Task<bool> SupabaseService::checkUsernameAvailability(QString username)
{
    const QString trimmed = username.trimmed();
    if (trimmed.isEmpty())
        co_return false;

    // Sent on the process's default session; the request keeps its 60 s.
    RequestPolicy policy = UserRoutes::accountPolicy(this).onDefaultSession(UserRoutes::usernameCheckTimeoutMs);
    QCoro::Task<BackendResult<HttpResponse>> sending = resultOf(UserRoutes::checkUsernameAvailability(trimmed, policy));
    const BackendResult<HttpResponse> sent = co_await std::move(sending);
    if (const BackendError *error = sent.errorAs<BackendError>()) {
        if (error->kind() == BackendError::Kind::NotSignedIn)
            throw AuthError::invalidCredentials();
        if (error->kind() == BackendError::Kind::InvalidURL)
            throw AuthError::invalidURL();
    }
    if (!sent.isSuccess())
        std::rethrow_exception(sent.error());
    const HttpResponse &response = sent.value();
    if (!response.isHttp())
        throw AuthError::noData();
    if (response.statusCode == 400)
        co_return false; // the name is not usable
    if (response.statusCode == 200)
        co_return JsonDocumentReader::decode<AvailabilityResponse>(response.body).available();

    if (const std::optional<QString> text = PerUserRoute::utf8Text(response.body)) {
        KLOG_ERROR(Auth, u"Username availability check failed (status: "_s + QString::number(response.statusCode)
                             + u"): "_s + *text);
    }
    throw AuthError::serverError(response.statusCode, u"Username availability check failed"_s);
}
