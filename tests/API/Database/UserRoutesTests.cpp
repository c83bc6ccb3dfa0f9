/*
 * Drives the account service's profile, permission, initialization and username routes against a
 * FakeBackend, and the static URL builder these routes rely on. Completion routes go through run,
 * which also counts onboarding-restart signals emitted before each completion, so slots can check
 * that a 404 on the profile read or update asks for a restart first. The username check is a
 * coroutine awaited with waitForTask or settleTask, and its failures are told apart by AuthError
 * or DecodingError type. initTestCase clears the env settings and starts the fixture; init clears
 * recorded requests and signs in again before every slot.
 */
#include "AccountServiceFixture.h"
#include "CompletionDelivery.h"
#include "JsonFixtures.h"
#include "LogCapture.h"
#include "ScopedEnv.h"
#include "WaitForTask.h"

#include "API/Database/AuthError.h"
#include "API/Database/SupabaseService.h"
#include "API/Database/UserDetails.h"
#include "Foundation/Config/Env.h"
#include "KestrinShared/Models/User.h"
#include "Platform/Network/TransportError.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Category = Logger::Category;
using Level = Logger::Level;

// A complete profile whose slashes are JSON-escaped; the expected UserDetails below hold them
// unescaped, so the comparison shows the decoder undoes the escapes.
constexpr auto kProfile = R"({"user_id":"user-1","name":"Ada","username":"ada","bio":"Maths",)"
                          R"("website":"https:\/\/ada.example","avatar_url":"https:\/\/cdn.example\/ada.jpg",)"
                          R"("allow_audio_recording":true})";

// Splices raw JSON text into the reply, so success and profile must already be valid JSON literals
// such as true or null; nothing is quoted or checked.
QByteArray profileReply(const QByteArray &success, const QByteArray &profile)
{
    return R"({"success":)" + success + R"(,"profile":)" + profile + "}";
}

// What a completion received, and how many restarts of onboarding had been
// asked for by the time it ran.
template<typename T>
struct Seen
{
    T value;
    // Read from the spy when the completion runs, so a restart signalled after it is not counted.
    int restartsBefore;
};

using InitializeResult = std::pair<bool, std::optional<QString>>;

} // namespace

class UserRoutesTests : public QObject
{
    Q_OBJECT

private:
    AccountServiceFixture m_fixture;
    // Bound when the object is built; members are initialised in declaration order, which is why
    // m_fixture must come first.
    FakeBackend &m_backend = m_fixture.backend();
    // Null until initTestCase sets it; every slot dereferences it.
    SupabaseService *m_service = nullptr;

    // Runs a profile route whose completion takes one T, noting the onboarding restarts seen before it.
    template<typename T, typename Start>
    std::shared_ptr<Delivery<Seen<T>>> run(Start start)
    {
        // The spy is created before start runs and shared into the callback, so it keeps counting
        // until the completion fires and outlives this frame.
        auto restarts = std::make_shared<QSignalSpy>(m_service, &SupabaseService::onboardingRestartRequested);
        return awaitDelivery<Seen<T>>([&](auto record) {
            // count() is taken inside the callback, which makes restartsBefore the number of
            // restarts signalled before the completion.
            start([record, restarts](const T &value) { record(Seen<T>{value, int(restarts->count())}); });
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The env files' value must not stand in for an empty setting.
        Env::setVars({});
        // A failure here ends the run before m_service is set.
        QVERIFY(m_fixture.start());
        m_service = &m_fixture.service();
    }

    void init()
    {
        m_backend.clearRequests();
        m_fixture.server().signIn();
    }

    // --- URL builder ------------------------------------------------------

    void backendUrlReplacesPathAndQuery_data()
    {
        // Rows for createBackendUrl: only the base's scheme, host, port and fragment survive; its
        // path and query are replaced by the route's own. An empty base falls back to a local
        // default.
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QList<QueryItem>>("query");
        QTest::addColumn<QString>("expected");

        QTest::newRow("empty base") << QString() << u"/users/profile"_s << QList<QueryItem>()
                                    << u"http://localhost:5001/users/profile"_s;
        // Every route path is absolute on the host; the base's own path and query go.
        QTest::newRow("base path") << u"https://api.example.com/api?x=1"_s << u"/users/profile"_s
                                   << QList<QueryItem>() << u"https://api.example.com/users/profile"_s;
        // The query value is percent-encoded: space to %20, plus to %2B and ampersand to %26, so
        // none of them can split or change the query.
        QTest::newRow("query replaced, port and fragment kept")
            << u"https://api.example.com:8443/api?x=1#top"_s << u"/users/username/availability"_s
            << QList<QueryItem>{{u"username"_s, u"a b+c&d"_s}}
            << u"https://api.example.com:8443/users/username/availability?username=a%20b%2Bc%26d#top"_s;
    }

    void backendUrlReplacesPathAndQuery()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QList<QueryItem>, query);
        QFETCH(QString, expected);
        // The base is taken from BACKEND_BASE_URL, so setting it here decides the URL this call
        // builds.
        ScopedEnv env("BACKEND_BASE_URL", base.toUtf8());

        const std::optional<QUrl> url = SupabaseService::createBackendUrl(path, query);

        QVERIFY(url);
        // FullyEncoded shows the percent escapes exactly as they would go out.
        QCOMPARE(url->toString(QUrl::FullyEncoded), expected);
    }

    void unparsableBaseGivesNoUrlAndNoRequest()
    {
        // The space in the host makes the base unparsable.
        ScopedEnv env("BACKEND_BASE_URL", "http://exa mple.com");
        LogCapture capture;

        QVERIFY(!SupabaseService::createBackendUrl(u"/users/profile"_s));
        const auto delivery = run<std::optional<User>>([&](auto done) { m_service->fetchUser(done); });

        // Logged twice, once for the direct builder call and once when fetchUser builds its own
        // URL, which shows the route fails on the same check.
        QCOMPARE(capture.count(Level::Error, Category::Auth, u"Invalid or missing backend URL: 'http://exa mple.com'"_s),
                 2);
        QVERIFY(deliveredOnceOnMainThread(*delivery));
        // fetchUser delivers nullopt without sending anything.
        QVERIFY(!delivery->result->value);
        QCOMPARE(m_backend.requestCount(), 0);
    }

    // --- Profile reads -----------------------------------------------------

    void fetchUserReadsTheReplyFlag_data()
    {
        // Rows for fetchUser: the reply's success flag and profile decide, not the status, except
        // for 404, which asks for one onboarding restart before delivering nullopt.
        QTest::addColumn<FakeBackend::Reply>("reply");
        QTest::addColumn<bool>("givesUser");
        QTest::addColumn<int>("restarts");
        QTest::addColumn<QString>("line");

        QTest::newRow("profile") << FakeBackend::Reply::json(200, profileReply("true", kProfile)) << true << 0
                                 << u"Successfully fetched current authenticated user"_s;
        // The status is not judged: the reply's own flag decides.
        QTest::newRow("401 that says success") << FakeBackend::Reply::json(401, profileReply("true", kProfile))
                                               << true << 0 << u"Successfully fetched current authenticated user"_s;
        // A null profile and success false both mean no user and are logged as not found, not as a
        // decode failure.
        QTest::newRow("null profile") << FakeBackend::Reply::json(200, profileReply("true", "null")) << false << 0
                                      << u"Current authenticated user not found"_s;
        QTest::newRow("success false") << FakeBackend::Reply::json(200, profileReply("false", kProfile)) << false
                                       << 0 << u"Current authenticated user not found"_s;
        // A 500 whose body has no success flag fails to decode and does not restart onboarding.
        QTest::newRow("500 detail") << FakeBackend::Reply::json(500, R"({"detail":"boom"})") << false << 0
                                    << u"Failed to decode user: "_s;
        // Only this row expects a restart.
        QTest::newRow("404") << FakeBackend::Reply::json(404, R"({"detail":"no profile"})") << false << 1
                             << u"User profile not found during fetch \u2014 resetting onboarding flow"_s;
    }

    void fetchUserReadsTheReplyFlag()
    {
        QFETCH(FakeBackend::Reply, reply);
        QFETCH(bool, givesUser);
        QFETCH(int, restarts);
        QFETCH(QString, line);
        m_backend.on("GET", u"/users/profile"_s, reply);

        LogCapture capture;
        const auto delivery = run<std::optional<User>>([&](auto done) { m_service->fetchUser(done); });

        QVERIFY(deliveredOnceOnMainThread(*delivery));
        // Compares presence first, so a missing user never reaches the dereference below.
        QCOMPARE(delivery->result->value.has_value(), givesUser);
        if (givesUser)
            QCOMPARE(*delivery->result->value, User::fromJson(parseObject(kProfile)));
        // The restart request reaches the shell before the completion does.
        QCOMPARE(delivery->result->restartsBefore, restarts);
        QCOMPARE(capture.linesContaining(line).size(), 1);
        // Every row logs the raw status once, e.g. 401 for the second row, whatever the outcome.
        QCOMPARE(capture.count(Level::Debug, Category::Auth, u"User profile fetch response status: "_s
                                                                 + QString::number(reply.status)),
                 1);

        const auto sent = m_backend.requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("GET"));
        QCOMPARE(sent.first().header("Authorization"), "Bearer " + m_fixture.server().token().toUtf8());
        QCOMPARE(sent.first().header("Content-Type"), QByteArray("application/json"));
        // The read sends the JSON content type and bearer token but no body.
        QVERIFY(sent.first().body.isEmpty());
    }

    // Rows for getUserDetails: success true with a profile gives the display fields, success false
    // gives nullopt, and error statuses end in nullopt with a logged reason; unlike fetchUser it
    // never signals a restart.
    void getUserDetailsGivesTheDisplayFields_data()
    {
        QTest::addColumn<FakeBackend::Reply>("reply");
        QTest::addColumn<std::optional<UserDetails>>("expected");
        QTest::addColumn<QString>("line");

        QTest::newRow("profile") << FakeBackend::Reply::json(200, profileReply("true", kProfile))
                                 << std::optional(UserDetails{u"Ada"_s, u"ada"_s, u"Maths"_s, u"https://ada.example"_s,
                                                              u"https://cdn.example/ada.jpg"_s})
                                 << u"Retrieved user details: name=Ada, username=ada, bio=Maths, "
                                    u"website=https://ada.example"_s;
        // Missing fields stay empty and are logged as nil.
        QTest::newRow("absent fields") << FakeBackend::Reply::json(200, profileReply("true", R"({"name":"Ada"})"))
                                       << std::optional(UserDetails{u"Ada"_s, {}, {}, {}, {}})
                                       << u"Retrieved user details: name=Ada, username=nil, bio=nil, website=nil"_s;
        QTest::newRow("success false") << FakeBackend::Reply::json(200, profileReply("false", kProfile))
                                       << std::optional<UserDetails>() << u"No user found in response"_s;
        // No onboarding restart here: a 404 is decoded like any reply.
        QTest::newRow("404") << FakeBackend::Reply::json(404, R"({"detail":"no profile"})")
                             << std::optional<UserDetails>() << u"Failed to decode user details: "_s;
        // The 400 row's log line quotes the reply body verbatim.
        QTest::newRow("400 body logged") << FakeBackend::Reply::json(400, R"({"detail":"bad"})")
                                         << std::optional<UserDetails>()
                                         << u"User details fetch error (400): {\"detail\":\"bad\"}"_s;
    }

    void getUserDetailsGivesTheDisplayFields()
    {
        QFETCH(FakeBackend::Reply, reply);
        QFETCH(std::optional<UserDetails>, expected);
        QFETCH(QString, line);
        m_backend.on("GET", u"/users/profile"_s, reply);

        LogCapture capture;
        const auto delivery =
            run<std::optional<UserDetails>>([&](auto done) { m_service->getUserDetails(done); });

        QVERIFY(deliveredOnceOnMainThread(*delivery));
        QCOMPARE(delivery->result->value, expected);
        // No row here may signal a restart.
        QCOMPARE(delivery->result->restartsBefore, 0);
        QCOMPARE(capture.linesContaining(line).size(), 1);
    }

    // --- Profile and permission writes ---------------------------------------

    void updateUserDetailsSendsOnlyGivenValues_data()
    {
        // Rows for updateUserDetails: a nullopt argument is left out of the body while an empty
        // string is sent as an empty value; 200 and 204 pass, 500 fails, and 404 also signals one
        // onboarding restart.
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<std::optional<QString>>("bio");
        QTest::addColumn<std::optional<QString>>("website");
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("expectedBody");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<int>("restarts");

        const std::optional<QString> none;
        // The bio is present but empty, so it is sent as an empty string rather than omitted.
        QTest::newRow("name and empty bio") << std::optional(u"Ada"_s) << std::optional(QString(u""_s)) << none << 200
                                            << QJsonObject{{u"name"_s, u"Ada"_s}, {u"bio"_s, u""_s}} << true << 0;
        QTest::newRow("204") << none << none << std::optional(u"https://a.example"_s) << 204
                             << QJsonObject{{u"website"_s, u"https://a.example"_s}} << true << 0;
        QTest::newRow("500") << std::optional(u"Ada"_s) << none << none << 500 << QJsonObject{{u"name"_s, u"Ada"_s}}
                             << false << 0;
        QTest::newRow("404 restarts onboarding") << std::optional(u"Ada"_s) << none << none << 404
                                                 << QJsonObject{{u"name"_s, u"Ada"_s}} << false << 1;
    }

    void updateUserDetailsSendsOnlyGivenValues()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(std::optional<QString>, bio);
        QFETCH(std::optional<QString>, website);
        QFETCH(int, status);
        QFETCH(QJsonObject, expectedBody);
        QFETCH(bool, expected);
        QFETCH(int, restarts);
        // Every status gets the same refusal body, which is logged only when the update fails.
        m_backend.on("PATCH", u"/users/profile"_s, FakeBackend::Reply::json(status, R"({"detail":"refused"})"));

        LogCapture capture;
        const auto delivery = run<bool>([&](auto done) {
            // The second and fourth arguments are nullopt in every row, so only name, bio and
            // website can reach the body.
            m_service->updateUserDetails(name, std::nullopt, bio, std::nullopt, website, done);
        });

        QVERIFY(deliveredOnceOnMainThread(*delivery));
        QCOMPARE(delivery->result->value, expected);
        QCOMPARE(delivery->result->restartsBefore, restarts);
        const auto sent = m_backend.requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("PATCH"));
        QCOMPARE(sent.first().jsonBody(), expectedBody);
        const QString outcome = u"User details update - Status: %1, Success: %2"_s.arg(status).arg(
            expected ? u"true"_s : u"false"_s);
        QCOMPARE(capture.count(Level::Debug, Category::Auth, outcome), 1);
        // Ties the error log to the outcome: a passing status logs no body, a failing one logs it
        // once.
        QCOMPARE(capture.count(Level::Error, Category::Auth, u"Update error response: {\"detail\":\"refused\"}"_s),
                 expected ? 0 : 1);
        // The values are the user's own: the log names the fields, not what they hold.
        if (name)
            QVERIFY(capture.linesContaining(u"Update payload"_s).first().contains(u"name"_s));
    }

    // With every field nullopt the route succeeds without a request: true is delivered and only a
    // debug line is logged.
    void updateUserDetailsWithNothingToChangeSendsNothing()
    {
        LogCapture capture;
        const auto delivery = run<bool>([&](auto done) {
            m_service->updateUserDetails(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, done);
        });

        QVERIFY(deliveredOnceOnMainThread(*delivery));
        QCOMPARE(delivery->result->value, true);
        QCOMPARE(m_backend.requestCount(), 0);
        QCOMPARE(capture.count(Level::Debug, Category::Auth, u"No user details to update"_s), 1);
    }

    // 204 passes and 403 fails.
    void updateUserPermissionsSendsTheMapAsItIs_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("expected");

        QTest::newRow("204") << 204 << true;
        QTest::newRow("403") << 403 << false;
    }

    void updateUserPermissionsSendsTheMapAsItIs()
    {
        QFETCH(int, status);
        QFETCH(bool, expected);
        m_backend.on("PATCH", u"/users/permissions"_s, FakeBackend::Reply::text(status, "nope"));
        // The map is sent unchanged as the whole body.
        const QJsonObject updates{{u"allow_audio_recording"_s, false}};

        LogCapture capture;
        const auto delivery = run<bool>([&](auto done) { m_service->updateUserPermissions(updates, done); });

        QVERIFY(deliveredOnceOnMainThread(*delivery));
        QCOMPARE(delivery->result->value, expected);
        // first() is the only request to this path, since init cleared earlier ones.
        QCOMPARE(m_backend.requestsTo(u"/users/permissions"_s).first().jsonBody(), updates);
        if (expected) {
            QCOMPARE(capture.count(Level::Info, Category::Database, u"User permissions updated successfully"_s), 1);
        } else {
            QCOMPARE(capture.count(Level::Error, Category::Database, u"Failed to update permissions. Status code: 403"_s),
                     1);
            QCOMPARE(capture.count(Level::Error, Category::Database, u"Permission update error response: nope"_s), 1);
        }
    }

    // --- Account initialization ----------------------------------------------

    void initializeUserReportsTheStatus_data()
    {
        // Rows for initializeUser: the status decides success. A successful body that is not JSON
        // is only logged as non-fatal, and a projects list is counted. A failing status hands the
        // body text to the caller, even when empty.
        QTest::addColumn<FakeBackend::Reply>("reply");
        QTest::addColumn<bool>("success");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<QString>("line");

        QTest::newRow("201, not JSON") << FakeBackend::Reply::text(201, "created") << true << std::optional<QString>()
                                       << u"Could not parse initialization response (non-fatal)"_s;
        // Three entries in projects give the line with 3.
        QTest::newRow("200 with projects")
            << FakeBackend::Reply::json(200, R"({"projects":[{"id":1},{"id":2},{"id":3}]})") << true
            << std::optional<QString>() << u"Successfully created 3 default projects"_s;
        // An empty body is still a text: the caller gets "" rather than nothing.
        QTest::newRow("500, empty body") << FakeBackend::Reply::text(500, "") << false << std::optional(QString(u""_s))
                                         << u"User initialization error response: "_s;
        QTest::newRow("409 with text") << FakeBackend::Reply::text(409, "exists") << false
                                       << std::optional(u"exists"_s) << u"User initialization error response: exists"_s;
    }

    void initializeUserReportsTheStatus()
    {
        QFETCH(FakeBackend::Reply, reply);
        QFETCH(bool, success);
        QFETCH(std::optional<QString>, error);
        QFETCH(QString, line);
        m_backend.on("POST", u"/users/initialize"_s, reply);

        LogCapture capture;
        // The completion takes two arguments, so run cannot be used; the pair is recorded instead.
        const auto delivery = awaitDelivery<InitializeResult>([&](auto record) {
            m_service->initializeUser([record](bool ok, const std::optional<QString> &text) { record({ok, text}); });
        });

        QVERIFY(deliveredOnceOnMainThread(*delivery));
        QCOMPARE(*delivery->result, InitializeResult(success, error));
        QCOMPARE(capture.linesContaining(line).size(), 1);
        const auto sent = m_backend.requestsTo(u"/users/initialize"_s);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("POST"));
        // The POST carries no body.
        QVERIFY(sent.first().body.isEmpty());
    }

    // --- Username check -----------------------------------------------------

    void usernameCheckSendsTheTrimmedName_data()
    {
        // Rows for the username check: the name is trimmed and placed in the query with + and !
        // percent-encoded.
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("query");
        QTest::addColumn<FakeBackend::Reply>("reply");
        QTest::addColumn<bool>("available");

        QTest::newRow("free, trimmed") << u" ada\n"_s << u"username=ada"_s
                                       << FakeBackend::Reply::json(200, R"({"available":true})") << true;
        QTest::newRow("taken") << u"ada"_s << u"username=ada"_s
                               << FakeBackend::Reply::json(200, R"({"available":false})") << false;
        QTest::newRow("plus escaped") << u"a+b"_s << u"username=a%2Bb"_s
                                      << FakeBackend::Reply::json(200, R"({"available":true})") << true;
        // A 400 answers false instead of throwing, unlike the 409 and 500 cases below.
        QTest::newRow("400 is not usable") << u"a!"_s << u"username=a%21"_s
                                           << FakeBackend::Reply::json(400, R"({"detail":"bad"})") << false;
    }

    void usernameCheckSendsTheTrimmedName()
    {
        QFETCH(QString, username);
        QFETCH(QString, query);
        QFETCH(FakeBackend::Reply, reply);
        QFETCH(bool, available);
        m_backend.on("GET", u"/users/username/availability"_s, reply);

        // waitForTask yields the coroutine's bool.
        const bool result = waitForTask(m_service->checkUsernameAvailability(username));

        QCOMPARE(result, available);
        const auto sent = m_backend.requests();
        QCOMPARE(sent.size(), 1);
        // query is the encoded query string, e.g. username=a%2Bb for a+b.
        QCOMPARE(sent.first().query, query);
        QCOMPARE(sent.first().header("Authorization"), "Bearer " + m_fixture.server().token().toUtf8());
    }

    // 409 and 500 both throw ServerError, whose description names the status but not the body.
    void usernameCheckFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("description");

        QTest::newRow("409") << 409 << QByteArray("taken") << u"Server error (409): Username availability check failed"_s;
        QTest::newRow("500") << 500 << QByteArray() << u"Server error (500): Username availability check failed"_s;
    }

    void usernameCheckFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, description);
        m_backend.on("GET", u"/users/username/availability"_s, FakeBackend::Reply::text(status, body));

        LogCapture capture;
        const auto outcome = settleTask(m_service->checkUsernameAvailability(u"ada"_s));

        // The QVERIFY below requires the failure to be an AuthError.
        const AuthError *error = outcome.errorAs<AuthError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), AuthError::Kind::ServerError);
        QCOMPARE(error->statusCode(), status);
        QCOMPARE(error->description(), description);
        // The log line does carry the body: taken for 409, nothing after the colon for 500.
        QCOMPARE(capture.count(Level::Error, Category::Auth,
                               u"Username availability check failed (status: %1): "_s.arg(status)
                                   + QString::fromUtf8(body)),
                 1);
    }

    // A name that trims to nothing gives false without asking the backend.
    void usernameCheckOfBlankNameAsksNothing()
    {
        QCOMPARE(waitForTask(m_service->checkUsernameAvailability(u" \t\n"_s)), false);
        QCOMPARE(m_backend.requestCount(), 0);
    }

    // A 200 lacking the available key throws DecodingError instead of reading as false.
    void unreadableAvailabilityIsThrown()
    {
        m_backend.on("GET", u"/users/username/availability"_s, FakeBackend::Reply::json(200, R"({"free":true})"));
        QVERIFY(settleTask(m_service->checkUsernameAvailability(u"ada"_s)).errorAs<DecodingError>());
    }

    // --- Signed out and transport failures ------------------------------------

    void signedOutRoutesSendNothing()
    {
        // Signed out, every route here stops before sending, each in its own way: nullopt or false
        // for completions, an error text for initializeUser and an InvalidCredentials AuthError
        // for the username check.
        m_fixture.server().signOut();
        LogCapture capture;

        const auto user = run<std::optional<User>>([&](auto done) { m_service->fetchUser(done); });
        const auto details = run<std::optional<UserDetails>>([&](auto done) { m_service->getUserDetails(done); });
        const auto update = run<bool>([&](auto done) {
            m_service->updateUserDetails(u"Ada"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt, done);
        });
        const auto permissions = run<bool>([&](auto done) { m_service->updateUserPermissions({}, done); });
        const auto initialized = awaitDelivery<InitializeResult>([&](auto record) {
            m_service->initializeUser([record](bool ok, const std::optional<QString> &text) { record({ok, text}); });
        });
        const auto check = settleTask(m_service->checkUsernameAvailability(u"ada"_s));

        QVERIFY(deliveredOnceOnMainThread(*user) && !user->result->value);
        QVERIFY(deliveredOnceOnMainThread(*details) && !details->result->value);
        QVERIFY(deliveredOnceOnMainThread(*update) && !update->result->value);
        QVERIFY(deliveredOnceOnMainThread(*permissions) && !permissions->result->value);
        QVERIFY(deliveredOnceOnMainThread(*initialized));
        QCOMPARE(*initialized->result, InitializeResult(false, u"No authentication token"_s));
        QVERIFY(check.errorAs<AuthError>());
        QCOMPARE(check.errorAs<AuthError>()->kind(), AuthError::Kind::InvalidCredentials);
        QCOMPARE(m_backend.requestCount(), 0);
        // The messages are spread over three categories: Auth for the profile routes, Database for
        // permissions and System for initialization.
        for (const QString &object : {u"fetching user"_s, u"fetching user details"_s, u"updating user details"_s})
            QCOMPARE(capture.count(Level::Error, Category::Auth, u"No auth token available for "_s + object), 1);
        QCOMPARE(capture.count(Level::Error, Category::Database,
                               u"No auth token available for updating user permissions"_s),
                 1);
        QCOMPARE(capture.count(Level::Error, Category::System, u"No auth token available for user initialization"_s),
                 1);
    }

    // A connection dropped mid-reply is a transport failure: fetchUser delivers nullopt, and
    // initializeUser gives false with the transport's description, which also ends its log line.
    void brokenReplyIsATransportFailure()
    {
        FakeBackend::Reply broken = FakeBackend::Reply::json(200, profileReply("true", kProfile));
        broken.closeMidReply = true;
        m_backend.on("GET", u"/users/profile"_s, broken);
        m_backend.on("POST", u"/users/initialize"_s, broken);

        LogCapture capture;
        const auto user = run<std::optional<User>>([&](auto done) { m_service->fetchUser(done); });
        const auto initialized = awaitDelivery<InitializeResult>([&](auto record) {
            m_service->initializeUser([record](bool ok, const std::optional<QString> &text) { record({ok, text}); });
        });

        QVERIFY(deliveredOnceOnMainThread(*user) && !user->result->value);
        QCOMPARE(capture.linesContaining(u"Failed to fetch user: "_s).size(), 1);
        QVERIFY(deliveredOnceOnMainThread(*initialized));
        QCOMPARE(initialized->result->first, false);
        // The caller gets the transport's own description.
        QVERIFY(initialized->result->second && !initialized->result->second->isEmpty());
        // Matching the log against the delivered text checks that the same description reached
        // both.
        QCOMPARE(capture.linesContaining(u"Failed to initialize user: "_s + *initialized->result->second).size(), 1);
    }
};

QTEST_MAIN(UserRoutesTests)
#include "UserRoutesTests.moc"
