#pragma once

#include "API/Database/AuthUser.h"
#include "KestrinShared/API/AccessTokenProvider.h"
#include "KestrinShared/API/QueryItem.h"
#include "Platform/Supabase/AuthSession.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AccountDataService;
class AccountProfileService;
class StoredSessionVault;
class SupabaseServiceClient;

class MemoryItem;
class QImage;
class TaskItem;
class User;
struct UserActivityData;
struct UserDetails;

// The account service: signs the user in with Google, keeps the session
// across runs, and hands its access token to every caller that builds a
// backend request. It lives on the main thread, where its published state
// changes and may be read; its token getters may be called from any thread.
//
// The session lives in the session store of the Supabase project named by
// SUPABASE_URL, which this service's client shares with every other client of
// that project; the service caches only the last token it handed out, and
// keeps every change of the session in its StoredSessionVault.
//
// Its members are spread over these files: sign-in, session and tokens in
// SupabaseService.cpp; the per-user routes, each a call of a route family of
// the request core with this service's token, in SupabaseServiceTasks.cpp
// (TaskRoutes), SupabaseServiceActivity.cpp (ActivityRoutes) and
// SupabaseServiceProfileImage.cpp (the storage bucket, then UserRoutes). The
// profile and account routes (UserRoutes) and the memories, preferences and
// feedback (UserDataRoutes) live in AccountProfileService and
// AccountDataService, which the service owns; SupabaseServiceProfile.cpp and
// SupabaseServiceUserData.cpp hold their completion forms.
class SupabaseService : public QObject, public AccessTokenProvider
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(std::optional<AuthUser> currentUser READ currentUser NOTIFY currentUserChanged)

public:
    // The shell's account service; without the shell, one made on first use
    // with the session kept in the system keyring.
    static SupabaseService &shared();
    // Makes shared() the token provider of every backend request. The shell
    // calls it once it has made its service.
    static void serveBackendRequests();

    // A service keeping the session in `vault`. Construction starts the
    // restore of the kept session from the event loop; restoreFinished()
    // tells when it is over. Until then the service reads as signed out.
    explicit SupabaseService(std::unique_ptr<StoredSessionVault> vault, QObject *parent = nullptr);
    ~SupabaseService() override;

    // Never changed by the service itself; the interface may show progress by it.
    bool isLoading() const;
    // True while a session is established.
    bool isAuthenticated() const override;
    // The signed-in user, its id in lower case; empty while signed out.
    std::optional<AuthUser> currentUser() const;

    // Opens the Google sign-in page in the default browser; the sign-in ends
    // in handleOAuthCallback(). Throws DomainError when the project or the
    // redirect target (OAUTH_REDIRECT_URL) is unusable or no browser opens.
    // Call on the main thread.
    QCoro::Task<> signInWithGoogle();

    // Completes the sign-in from the "kestrin://auth-callback" link the web
    // app's callback page sends the browser to. Returns at once; the code is
    // redeemed in a task of its own. A callback is taken only while a sign-in
    // started by this process is pending, and only once. Call on the main thread.
    void handleOAuthCallback(const QUrl &url);

    // Stops the recordings, then ends the session on every device of the
    // user. Returns at once. The session ends here whatever the server says:
    // when it cannot be told (offline, a fault) the failure is logged and the
    // stored session, the cached token and the published state are cleared
    // all the same.
    void signOut();

    // Sign-out first awaits this stop of the program's recorders (the
    // continuous recorder, then a meeting recording); none is installed
    // while the program records nothing.
    using RecordingStopper = std::function<QCoro::Task<>()>;
    void setRecordingStopper(RecordingStopper stopper);

    // The access token of the signed-in session, refreshed first when it runs
    // out within five minutes; nothing when there is no session or it cannot be
    // had (the reason is logged). When the server refuses the refresh token
    // the session is over, and the user is signed out. Never throws.
    QCoro::Task<std::optional<QString>> getAccessTokenAsync() override;

    // Blocking form for callers off the main thread: a cached token that stays
    // valid for more than five minutes comes back at once; otherwise the call
    // asks the main thread for one and waits at most two seconds. Called on
    // the main thread it cannot wait, and answers from the cache alone.
    std::optional<QString> getAccessToken();

    // Forces a refresh of the session and publishes its user; the new token,
    // or nothing on failure. Signs the user out only when the server refuses
    // the refresh token; without a reply the session stays. Concurrent calls
    // share one refresh. Never throws.
    QCoro::Task<std::optional<QString>> refreshSessionAsync() override;

    // The cached token for the event stream, without ever waiting: nothing
    // when none is cached; a token about to run out comes back all the same,
    // with a refresh scheduled in the background.
    std::optional<QString> getAccessTokenForSSE() override;

    // The id (lower case) of the user of the session the tokens come from;
    // nothing without one. Safe from any thread; touches no network.
    std::optional<QString> signedInUserId() override;

Q_SIGNALS:
    void isLoadingChanged();
    void isAuthenticatedChanged();
    void currentUserChanged();
    // The restore started at construction is over, whatever it found.
    void restoreFinished();

public:
    // --- Per-user routes -----------------------------------------------
    // Task database routes (SupabaseServiceTasks.cpp), profile and account
    // routes (AccountProfileService, with their completion forms in
    // SupabaseServiceProfile.cpp), memories, preferences and feedback
    // (AccountDataService, completion forms in SupabaseServiceUserData.cpp),
    // activity records (SupabaseServiceActivity.cpp), profile image
    // (SupabaseServiceProfileImage.cpp).
    //
    // The profile, account, memory, preference and feedback routes run as
    // coroutines on profile() and userData(), which throw each failure as a
    // BackendError of its kind. The forms here that take a completion are
    // thin wrappers over them: they start the work and return at once; the
    // completion runs exactly once, later, from the main thread's event loop,
    // and gets a fixed failure value (never an error) when anything fails, a
    // missing sign-in included. Every call asks for a fresh token.

    // The profile and account routes with this service's token.
    AccountProfileService &profile() { return *m_profile; }
    // The memories, preferences and feedback routes with this service's token.
    AccountDataService &userData() { return *m_userData; }

    using BoolCompletion = std::function<void(bool success)>;

    // Task database routes. They run in the caller's coroutine and throw:
    // DomainError "SupabaseService" ("Missing auth token") when signed out,
    // NetworkError (invalid URL, HTTP status), TransportError. Task ids go
    // into the path as one percent-encoded segment.

    // PATCH "/api/tasks/<id>/chat"; false (not thrown) for any status but 200.
    QCoro::Task<bool> updateTaskChatId(QString taskId, QString chatId);
    // PATCH "/tasks/<id>/name"; throws NetworkError::httpError unless 200.
    QCoro::Task<> updateTaskTitle(QString taskId, QString title);
    // The signed-in user's tasks without the cancelled ones, newest first
    // (by their creation text); empty when no one is signed in. Throws what
    // the backend request core throws.
    QCoro::Task<QList<TaskItem>> fetchTasks();
    // DELETE "/api/tasks/<id>"; throws NetworkError::httpError unless 200 to 204.
    QCoro::Task<> deleteTask(QString taskId);

    // The backend URL for `path`: the URL builder's Replaced mode
    // (BackendRoutes::BasePath) on BACKEND_BASE_URL, read on every call (the
    // local development server when empty). Nothing when the base is no URL
    // (logged).
    static std::optional<QUrl> createBackendUrl(const QString &path, const QList<QueryItem> &queryItems = {});

    // Profile routes. A 404 to fetchUser or updateUserDetails (the profile is
    // gone) emits onboardingRestartRequested just before the completion.
    using UserCompletion = std::function<void(const std::optional<User> &user)>;
    using UserDetailsCompletion = std::function<void(const std::optional<UserDetails> &details)>;
    using InitializeCompletion = std::function<void(bool success, const std::optional<QString> &error)>;

    void fetchUser(UserCompletion completion);
    void getUserDetails(UserDetailsCompletion completion);
    // Sends only the values given (an empty text is a value); with none at
    // all the completion gets true and nothing is sent.
    void updateUserDetails(const std::optional<QString> &name, const std::optional<QString> &username,
                           const std::optional<QString> &bio, const std::optional<QString> &company,
                           const std::optional<QString> &website, BoolCompletion completion);
    void updateUserPermissions(const QJsonObject &updates, BoolCompletion completion);
    // Sets up a new account after onboarding; on failure a short error text when one is known.
    void initializeUser(InitializeCompletion completion);
    // Whether the backend reports the (trimmed) name free; false for a blank
    // name or a 400 answer. Throws AuthError, TransportError or DecodingError.
    QCoro::Task<bool> checkUsernameAvailability(QString username);

    // Memories, preferences and feedback.
    // Nothing when the fetch failed, so a failure never reads as "no memories".
    using MemoriesCompletion = std::function<void(const std::optional<QList<MemoryItem>> &memories)>;
    using PreferencesCompletion = std::function<void(const QString &preferencesJson)>;

    // The memories in the backend's order; nothing on any failure.
    void fetchMemories(MemoriesCompletion completion);
    void updateMemory(const QString &memoryId, const QString &content, BoolCompletion completion);
    void deleteMemory(const QString &memoryId, BoolCompletion completion);
    // The preferences object as compact JSON text ("{}" when there are none);
    // the empty text on any failure.
    void fetchPreferences(PreferencesCompletion completion);
    // `content` is the JSON text of the preferences object (empty: none);
    // text that is no JSON object or list fails without sending anything.
    void updatePreferences(const QString &content, BoolCompletion completion);
    void submitFeedback(const QString &feedback, BoolCompletion completion);

    // Activity records. The user id of the stored session, in lower case;
    // nothing when no one is signed in. Touches no network.
    QCoro::Task<std::optional<QString>> getCurrentUserId();
    // Files the record with the backend's activity log; throws the error of
    // ActivityRoutes::logActivity when the backend did not take it.
    QCoro::Task<> insertUserActivity(UserActivityData activity);

    // Profile picture: shrinks `image` to fit 800 x 800, stores it as the
    // user's one JPEG object in the project's storage bucket "kestrin", then
    // writes the object's public URL into the profile. The completion gets
    // whether both steps succeeded and the public URL once it was stored.
    using ProfileImageCompletion = std::function<void(bool success, const std::optional<QString> &imageUrl)>;
    void uploadProfileImage(const QImage &image, const QString &userId, ProfileImageCompletion completion);

Q_SIGNALS:
    // The backend no longer has the signed-in user's profile; the shell
    // answers by returning the user to onboarding.
    void onboardingRestartRequested();

public:
    // --- End of per-user routes -----------------------------------------

private:
    struct PendingToken;

    // The sign-in this process started and has not yet completed.
    struct PendingSignIn
    {
        QString codeVerifier;
        QDateTime startedAt;
    };

    // The client for the configured project, made on first successful use;
    // throws DomainError while SUPABASE_URL or SUPABASE_KEY is unusable.
    const SupabaseServiceClient &serviceClient();
    // True when `token` runs out within the refresh margin or cannot be read.
    bool isTokenExpired(const QString &token) const;
    std::optional<QString> cachedToken() const;
    void cacheToken(const QString &token);
    void clearToken();
    QCoro::Task<> deliverToken(std::shared_ptr<PendingToken> pending);

    QCoro::Task<> checkExistingAuth();
    QCoro::Task<> completeOAuthCallback(QUrl url);
    QCoro::Task<> performSignOut();
    QCoro::Task<> stopAllRecordings();
    // Writes the project's current session to the vault unless it holds it already.
    void keepSession(const QUrl &projectUrl);
    // Clears the session whose refresh token the server refused, and signs out.
    void endRefusedSession(const AuthSession &refused);
    void publishSignedOut();
    void setAuthenticated(bool authenticated);
    void setCurrentUser(const std::optional<AuthUser> &user);
    // Runs `work` on the service's thread: now when already there, else queued.
    void onOwnThread(std::function<void()> work);

    QMutex m_clientMutex;
    std::unique_ptr<SupabaseServiceClient> m_supabase;
    mutable QMutex m_tokenMutex;
    std::optional<QString> m_authToken;

    // Main-thread state from here on.
    std::unique_ptr<StoredSessionVault> m_vault;
    std::optional<AuthSession> m_keptSession;
    std::optional<PendingSignIn> m_pendingSignIn;
    bool m_processingOAuthCallback = false;
    RecordingStopper m_recordingStopper;
    bool m_isLoading = false;
    bool m_isAuthenticated = false;
    std::optional<AuthUser> m_currentUser;

    std::unique_ptr<AccountProfileService> m_profile;
    std::unique_ptr<AccountDataService> m_userData;
};
