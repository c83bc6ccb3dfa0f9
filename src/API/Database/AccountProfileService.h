#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

class AccessTokenProvider;
class User;
struct UserDetails;

// The signed-in user's profile and account routes (UserRoutes) with the
// token of one account service, and what their outcomes mean in the log.
// Each runs in its caller's coroutine, logs a failure in the route's own
// words and then throws it as BackendError, whose kind tells a missing
// sign-in (NotSignedIn) from a refusal (HttpError, with the status), a reply
// that never came (NetworkError) and one that did not decode
// (DecodingFailed). The account service (SupabaseService::profile) owns one;
// its completion forms are thin wrappers over these.
class AccountProfileService
{
public:
    // `tokens` gives every call its token; `restartOnboarding` is called
    // when the backend no longer has the profile (a 404 to a read or update).
    AccountProfileService(AccessTokenProvider &tokens, std::function<void()> restartOnboarding);

    // The profile; nothing when the reply says there is none. A 404 throws
    // after the restart request.
    QCoro::Task<std::optional<User>> fetchUser();
    // The profile's display fields; nothing when the reply says there is none.
    QCoro::Task<std::optional<UserDetails>> getUserDetails();
    // Sends only the values given (an empty text is a value); with none at
    // all nothing is sent and the call succeeds.
    QCoro::Task<> updateUserDetails(std::optional<QString> name, std::optional<QString> username,
                                    std::optional<QString> bio, std::optional<QString> company,
                                    std::optional<QString> website);
    QCoro::Task<> updateUserPermissions(QJsonObject updates);
    // Sets up a new account after onboarding.
    QCoro::Task<> initializeUser();
    // Whether the backend reports the (trimmed) name free; false for a blank
    // name or a 400 answer. Throws AuthError, TransportError or DecodingError.
    QCoro::Task<bool> checkUsernameAvailability(QString username);

private:
    AccessTokenProvider &m_tokens;
    std::function<void()> m_restartOnboarding;
};
