/*
 * Runs the signed-in account's profile routes through UserRoutes, using the token provider passed
 * at construction, and turns each outcome into log lines and either a value or a thrown error.
 * Both reads share readProfile. It keeps the reply or the BackendError in a ProfileRead, so the
 * HTTP status can be checked first, and a 404 answered with the onboarding restart, before the
 * failure is logged and rethrown. The writes send a JSON body and treat HttpError apart from other
 * kinds, logging the reply text before rethrowing. checkUsernameAvailability instead maps backend
 * kinds onto AuthError, or rethrows the wrapped cause.
 */
#include "API/Database/AccountProfileService.h"

#include "API/Backend/UserRoutes.h"
#include "API/Database/AuthError.h"
#include "API/Database/PerUserRoute.h"
#include "API/Database/UserDetails.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Models/User.h"

using namespace Qt::StringLiterals;

namespace {

// Puts "nil" in place of an absent field in the details log line, so a missing value and an empty
// text read differently.
QString orNil(const std::optional<QString> &value)
{
    return value.value_or(u"nil"_s);
}

// The profile read with the account's token and the reads' 30 s.
// One read of the profile, whatever came of it: the reply or the error.
struct ProfileRead
{
    // readProfile sets exactly one of these two: the reply when the route returned, the error when
    // it threw BackendError.
    std::optional<ProfileReply> reply;
    std::optional<BackendError> failure;

    // The status of a reply that came, decoded or not; 0 when none came.
    int answeredStatus() const
    {
        // Example: a DecodingFailed failure for a 200 reply gives 200, and a NetworkError gives 0,
        // so callers skip their status checks when no reply came.
        if (reply)
            return reply->status;
        return failure && failure->kind() == BackendError::Kind::DecodingFailed ? failure->statusCode() : 0;
    }

    // Relies on one of the two being set, as readProfile ensures; a decoded reply supplies its
    // refusal text, a failure its reply text.
    std::optional<QString> replyText() const { return reply ? reply->refusalText : failure->replyText(); }

    // Throws the failure, if any, logged as `undecodedLine` and its detail for
    // a reply that did not decode, else as `lines` say.
    void throwFailure(const QString &undecodedLine, const PerUserRoute::FailureLines &lines) const
    {
        // No failure means the caller goes on to read `reply`, which is then set.
        if (!failure)
            return;
        // A reply that came but did not decode gets its own line with the decoder's detail; every
        // other kind is worded by the route's FailureLines.
        if (failure->kind() == BackendError::Kind::DecodingFailed)
            KLOG_ERROR(Auth, undecodedLine + failure->detail());
        else
            PerUserRoute::logFailure(*failure, lines);
        // Throws a copy of the stored BackendError, so callers see the same kind and status that
        // readProfile caught.
        throw *failure;
    }
};

// Catches only BackendError, so the caller can inspect the status before deciding to throw; any
// other exception propagates to whoever awaits this task.
QCoro::Task<ProfileRead> readProfile(AccessTokenProvider &tokens)
{
    ProfileRead read;
    try {
        QCoro::Task<ProfileReply> reading =
            UserRoutes::readProfile(UserRoutes::accountPolicy(&tokens, UserRoutes::profileReadTimeoutMs));
        // emplace runs only when the await returns, so a thrown error leaves `reply` empty.
        read.reply.emplace(co_await std::move(reading));
    } catch (const BackendError &error) {
        read.failure = error;
    }
    co_return read;
}

} // namespace

AccountProfileService::AccountProfileService(AccessTokenProvider &tokens, std::function<void()> restartOnboarding)
    : m_tokens(tokens)
    , m_restartOnboarding(std::move(restartOnboarding))
{
}

QCoro::Task<std::optional<User>> AccountProfileService::fetchUser()
{
    // Used by throwFailure for every kind but DecodingFailed; two of its texts are left empty
    // here.
    const PerUserRoute::FailureLines lines{Logger::Category::Auth, u"No auth token available for fetching user"_s,
                                           QString(), u"Failed to fetch user: "_s, QString()};
    QCoro::Task<ProfileRead> reading = readProfile(m_tokens);
    const ProfileRead read = co_await std::move(reading);
    // The status comes first: a 404 means the profile is gone, whatever the body.
    if (const int status = read.answeredStatus(); status > 0) {
        KLOG_DEBUG(Auth, u"User profile fetch response status: "_s + QString::number(status));
        // The restart callback runs before the throw, so onboarding is reset even though the
        // caller still gets an error carrying the 404 and any reply text.
        if (status == 404) {
            KLOG_WARNING(Auth, u"User profile not found during fetch \u2014 resetting onboarding flow"_s);
            m_restartOnboarding();
            throw BackendError::refused(status, read.replyText());
        }
    }
    // Any other status falls through: a failure still present is logged and thrown here, and past
    // this line `reply` is set.
    read.throwFailure(u"Failed to decode user: "_s, lines);
    const BackendUserResponse &reply = read.reply->reply;
    // A decoded reply can still report no user: success false or no profile gives nullopt rather
    // than an error.
    if (reply.success() && reply.profile()) {
        KLOG_DEBUG(Auth, u"Successfully fetched current authenticated user"_s);
        co_return reply.profile();
    }
    KLOG_INFO(Auth, u"Current authenticated user not found"_s);
    co_return std::nullopt;
}

QCoro::Task<std::optional<UserDetails>> AccountProfileService::getUserDetails()
{
    const PerUserRoute::FailureLines lines{Logger::Category::Auth,
                                           u"No auth token available for fetching user details"_s, QString(),
                                           u"Failed to fetch user details: "_s, QString()};
    QCoro::Task<ProfileRead> reading = readProfile(m_tokens);
    const ProfileRead read = co_await std::move(reading);
    if (const int status = read.answeredStatus(); status > 0) {
        KLOG_DEBUG(Auth, u"User details fetch response status: "_s + QString::number(status));
        // A 400 with a body is logged in full; the status itself changes nothing, and the failure
        // is still thrown below.
        if (const std::optional<QString> text = read.replyText(); status == 400 && text)
            KLOG_ERROR(Auth, u"User details fetch error (400): "_s + *text);
    }
    // As in fetchUser, past this line `reply` is set.
    read.throwFailure(u"Failed to decode user details: "_s, lines);
    const BackendUserResponse &reply = read.reply->reply;
    if (reply.success() && reply.profile()) {
        // The log line below shows each display field or "nil" in its place.
        const UserDetails details = UserDetails::fromUser(*reply.profile());
        KLOG_DEBUG(Auth, u"Retrieved user details: name="_s + orNil(details.name) + u", username="_s
                             + orNil(details.username) + u", bio="_s + orNil(details.bio) + u", website="_s
                             + orNil(details.website));
        co_return details;
    }
    KLOG_DEBUG(Auth, u"No user found in response"_s);
    co_return std::nullopt;
}

QCoro::Task<> AccountProfileService::updateUserDetails(std::optional<QString> name, std::optional<QString> username,
                                                      std::optional<QString> bio, std::optional<QString> company,
                                                      std::optional<QString> website)
{
    QJsonObject body;
    // Pairs each JSON key with a reference to its parameter, so the loop copies only the given
    // values; an empty string still counts as given.
    const std::pair<QString, const std::optional<QString> &> fields[] = {
        {u"name"_s, name}, {u"username"_s, username}, {u"bio"_s, bio}, {u"company"_s, company}, {u"website"_s, website},
    };
    for (const auto &[key, value] : fields) {
        if (value)
            body.insert(key, *value);
    }
    // All five absent: no request goes out and the task completes without error.
    if (body.isEmpty()) {
        KLOG_DEBUG(Auth, u"No user details to update"_s);
        co_return;
    }
    // The values are the user's own profile: the log names only the fields.
    KLOG_DEBUG(Auth, u"Update payload: fields "_s + body.keys().join(u", "_s));

    const PerUserRoute::FailureLines lines{Logger::Category::Auth,
                                           u"No auth token available for updating user details"_s, QString(),
                                           u"Failed to update user details: "_s, u"Invalid response for user update"_s};
    std::optional<BackendError> failure;
    // Stays 0 unless the route returns a status or an HttpError supplies one.
    int status = 0;
    try {
        QCoro::Task<int> sending = UserRoutes::updateProfile(body, UserRoutes::accountPolicy(&m_tokens));
        status = co_await std::move(sending);
    } catch (const BackendError &error) {
        failure = error;
    }
    // Only HttpError goes on to the status handling below; every other kind is logged through
    // FailureLines and rethrown at once.
    if (failure && failure->kind() != BackendError::Kind::HttpError) {
        PerUserRoute::logFailure(*failure, lines);
        throw *failure;
    }
    // For an HTTP refusal, its status replaces the 0, so the summary line shows for example
    // "Status: 404".
    if (failure)
        status = failure->statusCode();
    KLOG_DEBUG(Auth, u"User details update - Status: "_s + QString::number(status) + u", Success: "_s
                         + PerUserRoute::flag(!failure));
    if (failure) {
        if (failure->replyText())
            KLOG_ERROR(Auth, u"Update error response: "_s + *failure->replyText());
        // A 404 to the update means the profile is gone, so onboarding restarts before the refusal
        // is rethrown.
        if (status == 404)
            m_restartOnboarding();
        throw *failure;
    }
}

QCoro::Task<> AccountProfileService::updateUserPermissions(QJsonObject updates)
{
    const PerUserRoute::FailureLines lines{Logger::Category::Database,
                                           u"No auth token available for updating user permissions"_s,
                                           u"Failed to build URL for user permission update"_s,
                                           u"Network error during permission update: "_s,
                                           u"Invalid response during permission update"_s};
    std::optional<BackendError> failure;
    try {
        QCoro::Task<int> sending = UserRoutes::updatePermissions(updates, UserRoutes::accountPolicy(&m_tokens));
        // The returned status is discarded; reaching the next line means the update was accepted.
        co_await std::move(sending);
        KLOG_INFO(Database, u"User permissions updated successfully"_s);
        co_return;
    } catch (const BackendError &error) {
        failure = error;
    }
    // Reached only from the catch above, so `failure` is set. HttpError gets status and body
    // lines; other kinds use the FailureLines wording.
    if (failure->kind() == BackendError::Kind::HttpError) {
        KLOG_ERROR(Database, u"Failed to update permissions. Status code: "_s + QString::number(failure->statusCode()));
        if (failure->replyText())
            KLOG_ERROR(Database, u"Permission update error response: "_s + *failure->replyText());
    } else {
        PerUserRoute::logFailure(*failure, lines);
    }
    throw *failure;
}

QCoro::Task<> AccountProfileService::initializeUser()
{
    const PerUserRoute::FailureLines lines{Logger::Category::System,
                                           u"No auth token available for user initialization"_s,
                                           u"Failed to create URL for user initialization"_s,
                                           u"Failed to initialize user: "_s,
                                           u"Invalid response for user initialization"_s};
    std::optional<BackendError> failure;
    try {
        QCoro::Task<InitializeReply> sending = UserRoutes::initialize(UserRoutes::accountPolicy(&m_tokens));
        const InitializeReply reply = co_await std::move(sending);
        KLOG_DEBUG(System, u"User initialization - Status: "_s + QString::number(reply.status) + u", Success: true"_s);
        // The reply only reports what was set up; the account is ready either way.
        if (!reply.isJson)
            KLOG_DEBUG(System, u"Could not parse initialization response (non-fatal)"_s);
        else if (reply.createdProjects)
            KLOG_INFO(System, u"Successfully created %1 default projects"_s.arg(*reply.createdProjects));
        co_return;
    } catch (const BackendError &error) {
        failure = error;
    }
    // Reached only after the catch; an HTTP refusal logs a "Success: false" summary matching the
    // success path's line.
    if (failure->kind() == BackendError::Kind::HttpError) {
        KLOG_DEBUG(System, u"User initialization - Status: "_s + QString::number(failure->statusCode())
                               + u", Success: false"_s);
        if (failure->replyText())
            KLOG_ERROR(System, u"User initialization error response: "_s + *failure->replyText());
    } else {
        PerUserRoute::logFailure(*failure, lines);
    }
    throw *failure;
}

QCoro::Task<bool> AccountProfileService::checkUsernameAvailability(QString username)
{
    // Trimmed before both the blank check and the request: "  " returns false with no request, and
    // " ana " is checked as "ana".
    const QString trimmed = username.trimmed();
    if (trimmed.isEmpty())
        co_return false;

    // Sent on the process's default session; the request keeps its 60 s.
    const RequestPolicy policy =
        UserRoutes::accountPolicy(&m_tokens).onDefaultSession(UserRoutes::usernameCheckTimeoutMs);
    std::optional<BackendError> failure;
    try {
        QCoro::Task<bool> checking = UserRoutes::checkUsernameAvailability(trimmed, policy);
        // A successful check returns here, so the code after the try runs only with `failure` set.
        co_return co_await std::move(checking);
    } catch (const BackendError &error) {
        failure = error;
    }
    // Maps backend kinds to AuthError for this route's callers: NotSignedIn to invalidCredentials,
    // InvalidURL to invalidURL, InvalidResponse to noData.
    switch (failure->kind()) {
    case BackendError::Kind::NotSignedIn:
        throw AuthError::invalidCredentials();
    case BackendError::Kind::InvalidURL:
        throw AuthError::invalidURL();
    case BackendError::Kind::InvalidResponse:
        throw AuthError::noData();
    case BackendError::Kind::HttpError:
        if (failure->replyText()) {
            KLOG_ERROR(Auth, u"Username availability check failed (status: "_s + QString::number(failure->statusCode())
                                 + u"): "_s + *failure->replyText());
        }
        // Example: a 500 with a body logs the body and throws an AuthError described as "Server
        // error (500): Username availability check failed".
        throw AuthError::serverError(failure->statusCode(), u"Username availability check failed"_s);
    default:
        // The transport's and the decoder's own errors reach the caller as they are.
        if (failure->cause())
            std::rethrow_exception(failure->cause());
        // With no wrapped cause, the BackendError itself is thrown.
        throw *failure;
    }
}
