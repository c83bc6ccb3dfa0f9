/*
 * Tests how the shell picks its content screen and how UserSessionSetup brings a signed-in user's
 * session up and takes it down. ContentGate is checked alone for its order of precedence, and
 * OnboardingCoordinator::determineFlow for when a username counts. The remaining tests drive a
 * UserSessionSetup built over a fresh ShellFixture whose FakeBackend serves /users/profile and
 * /projects. They read back the resulting screen, the onboarding flag in QSettings, the retry
 * state, the SSE manager, the project refresh timer and the user id given to the MeetingDetector.
 * Timings are shortened so retries and refreshes happen within QTRY's waits.
 */
#include "ShellScreensFixture.h"

#include "ActivityTracking/ActivityTrackingCoordinator.h"
#include "App/ContentGate.h"
#include "App/UserSessionSetup.h"
#include "Recording/MeetingDetector.h"
#include "Features/Onboarding/OnboardingCoordinator.h"
#include "KestrinShared/Models/User.h"

#include <QSettings>
#include <QTest>

using namespace std::chrono_literals;

// Lets these types serve as data columns and QFETCH targets.
Q_DECLARE_METATYPE(ContentScreen)
Q_DECLARE_METATYPE(FakeBackend::Reply)
Q_DECLARE_METATYPE(std::optional<User>)

namespace {

// A user with only the id "u" and the given username, every other field empty, so the username
// rule is tested alone.
User userNamed(const std::optional<QString> &username)
{
    return User(std::nullopt, QStringLiteral("u"), std::nullopt, std::nullopt, std::nullopt, username, std::nullopt,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

} // namespace

class ShellGatesTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void gateOrder_data();
    void gateOrder();
    void onboardingDecision_data();
    void onboardingDecision();

    void profileOutcome_data();
    void profileOutcome();
    void failedReadRetriesUntilProfileArrives();
    void failedRecheckKeepsMainInterface();
    void completedOnboardingAfterRestartSetsUpAgain();
    void projectsRefreshAtTheIntervalUntilSignOut();

private:
    std::unique_ptr<UserSessionSetup> makeSetup();
    ContentScreen screenOf(const UserSessionSetup &setup) const;

    std::unique_ptr<ShellFixture> m_fixture;
    std::unique_ptr<ActivityTrackingCoordinator> m_tracking;
    std::unique_ptr<MeetingDetector> m_detector;
};

void ShellGatesTests::init()
{
    // init runs before each test function, so every test gets a new fixture and backend plus new
    // tracking and detector objects.
    m_fixture = std::make_unique<ShellFixture>();
    QVERIFY(m_fixture->start());
    m_tracking = std::make_unique<ActivityTrackingCoordinator>();
    m_detector = std::make_unique<MeetingDetector>();
}

void ShellGatesTests::cleanup()
{
    // The fixture is stopped and released here; the tracking coordinator and detector are replaced
    // at the next init.
    m_fixture->stop();
    m_fixture.reset();
}

std::unique_ptr<UserSessionSetup> ShellGatesTests::makeSetup()
{
    UserSessionSetup::Timing timing;
    // Profile retries at 50 ms and 100 ms keep retry tests within QTRY's default five-second wait;
    // other timings keep their defaults.
    timing.profileRetryDelay = 50ms;
    timing.profileRetryInterval = 100ms;
    return std::make_unique<UserSessionSetup>(
        UserSessionSetup::Services{m_fixture->appState(), m_fixture->account(), *m_tracking, *m_detector}, timing);
}

ContentScreen ShellGatesTests::screenOf(const UserSessionSetup &setup) const
{
    // Update required is always false here and signed-in state comes from the account, so the
    // screen follows only the setup's checking and onboarding state.
    return ContentGate{false, m_fixture->account().isAuthenticated(), setup.isCheckingOnboarding(),
                       setup.needsOnboarding()}
        .screen();
}

void ShellGatesTests::gateOrder_data()
{
    QTest::addColumn<bool>("updateRequired");
    QTest::addColumn<bool>("authenticated");
    QTest::addColumn<bool>("checking");
    QTest::addColumn<bool>("needsOnboarding");
    QTest::addColumn<ContentScreen>("screen");

    // The rows fix the precedence: a required update wins over all, a signed-out user gets welcome
    // even when onboarding is needed, a pending check gives loading, then onboarding, and main
    // only with nothing pending.
    QTest::newRow("update beats everything") << true << true << false << false << ContentScreen::updateRequired;
    QTest::newRow("update beats welcome") << true << false << true << false << ContentScreen::updateRequired;
    QTest::newRow("signed out") << false << false << false << true << ContentScreen::welcome;
    QTest::newRow("decision pending") << false << true << true << true << ContentScreen::loading;
    QTest::newRow("needs onboarding") << false << true << false << true << ContentScreen::onboarding;
    QTest::newRow("complete") << false << true << false << false << ContentScreen::main;
}

void ShellGatesTests::gateOrder()
{
    QFETCH(bool, updateRequired);
    QFETCH(bool, authenticated);
    QFETCH(bool, checking);
    QFETCH(bool, needsOnboarding);
    QFETCH(ContentScreen, screen);
    QCOMPARE(ContentGate({updateRequired, authenticated, checking, needsOnboarding}).screen(), screen);
}

void ShellGatesTests::onboardingDecision_data()
{
    QTest::addColumn<std::optional<User>>("user");
    QTest::addColumn<bool>("needsProfile");

    QTest::newRow("no profile") << std::optional<User>() << true;
    QTest::newRow("no username") << std::optional<User>(userNamed(std::nullopt)) << true;
    // A username of only whitespace counts as none; a name with spaces around it is enough.
    QTest::newRow("blank username") << std::optional<User>(userNamed(QStringLiteral(" \n\t "))) << true;
    QTest::newRow("username") << std::optional<User>(userNamed(QStringLiteral(" ada "))) << false;
}

void ShellGatesTests::onboardingDecision()
{
    QFETCH(std::optional<User>, user);
    QFETCH(bool, needsProfile);
    QCOMPARE(OnboardingCoordinator::determineFlow(user).needsProfile, needsProfile);
}

void ShellGatesTests::profileOutcome_data()
{
    QTest::addColumn<FakeBackend::Reply>("reply");
    QTest::addColumn<QVariant>("storedFlag");
    QTest::addColumn<ContentScreen>("screen");
    QTest::addColumn<QVariant>("flagAfter");
    QTest::addColumn<bool>("retrying");

    // An invalid QVariant means no flag is stored before the test.
    const QVariant absent;
    const auto complete = FakeBackend::Reply::json(200, ShellFixture::profileReply(QStringLiteral("ada")));
    const auto blank = FakeBackend::Reply::json(200, ShellFixture::profileReply(QStringLiteral("   ")));
    const auto missing = FakeBackend::Reply::json(404, R"({"detail":"not found"})");
    const auto serverError = FakeBackend::Reply::json(500, R"({"detail":"boom"})");
    FakeBackend::Reply dropped = complete;
    dropped.closeMidReply = true;

    // A complete profile leads to main and stores the flag as true; a blank name or a 404 leads to
    // onboarding, but only the blank name clears the flag; a 500 or a reply cut off midway keeps
    // loading, schedules a retry and leaves the flag alone.
    QTest::newRow("complete, flag absent") << complete << absent << ContentScreen::main << QVariant(true) << false;
    QTest::newRow("complete, flag false") << complete << QVariant(false) << ContentScreen::main << QVariant(true)
                                          << false;
    QTest::newRow("blank username") << blank << QVariant(true) << ContentScreen::onboarding << QVariant(false)
                                    << false;
    QTest::newRow("404") << missing << QVariant(true) << ContentScreen::onboarding << QVariant(true) << false;
    QTest::newRow("server 500") << serverError << QVariant(true) << ContentScreen::loading << QVariant(true) << true;
    QTest::newRow("connection lost") << dropped << QVariant(true) << ContentScreen::loading << QVariant(true)
                                     << true;
}

void ShellGatesTests::profileOutcome()
{
    QFETCH(FakeBackend::Reply, reply);
    QFETCH(QVariant, storedFlag);
    QFETCH(ContentScreen, screen);
    QFETCH(QVariant, flagAfter);
    QFETCH(bool, retrying);

    if (storedFlag.isValid())
        QSettings().setValue(UserSessionSetup::hasCompletedOnboardingKey, storedFlag);
    m_fixture->backend().on("GET", QStringLiteral("/users/profile"), reply);
    // Retries must not hide the first outcome.
    auto setup = makeSetup();
    // Before setupAuthenticatedUser the setup is still checking, so the gate shows loading.
    QCOMPARE(screenOf(*setup), ContentScreen::loading);

    setup->setupAuthenticatedUser();
    // The placeholder user holds until the profile arrives, without permissions.
    QVERIFY(m_fixture->appState().currentUser());
    // The placeholder's allowScreenRecording is false, not unset.
    QCOMPARE(m_fixture->appState().currentUser()->allowScreenRecording(), std::optional<bool>(false));

    QTRY_VERIFY(!m_fixture->backend().requestsTo(QStringLiteral("/users/profile")).isEmpty());
    // For retrying rows the screen is loading from the start, so waiting for it would pass at
    // once; waiting for a pending retry shows the failed read was handled.
    if (retrying)
        QTRY_VERIFY(setup->isProfileRetryPending());
    else
        QTRY_COMPARE(screenOf(*setup), screen);
    QCOMPARE(screenOf(*setup), screen);
    // Only a read that got no usable answer is a failure the loading screen tells of.
    QCOMPARE(setup->profileLoadFailed(), retrying);
    // flagAfter is never invalid, so toBool compares the stored flag directly.
    QCOMPARE(QSettings().value(UserSessionSetup::hasCompletedOnboardingKey).toBool(), flagAfter.toBool());

    if (screen == ContentScreen::main) {
        // Reaching main also hands the user id to the meeting detector and loads the name and
        // permissions from the profile.
        QCOMPARE(m_detector->currentUserId(), std::optional<QString>(ShellFixture::userId));
        QCOMPARE(setup->userName(), QStringLiteral("Ada"));
        QVERIFY(setup->hasLoadedUserPermissions());
    }
}

void ShellGatesTests::failedReadRetriesUntilProfileArrives()
{
    // Two server errors, then success: the profile is read exactly three times, and once it
    // arrives no retry stays pending and no failure is reported.
    m_fixture->backend().onSequence(
        "GET", QStringLiteral("/users/profile"),
        {FakeBackend::Reply::json(500, "{}"), FakeBackend::Reply::json(503, "{}"),
         FakeBackend::Reply::json(200, ShellFixture::profileReply(QStringLiteral("ada")))});
    auto setup = makeSetup();
    setup->setupAuthenticatedUser();

    QTRY_COMPARE(screenOf(*setup), ContentScreen::main);
    QCOMPARE(m_fixture->backend().requestsTo(QStringLiteral("/users/profile")).size(), 3);
    QVERIFY(!setup->isProfileRetryPending());
    QVERIFY(!setup->profileLoadFailed());
    QCOMPARE(m_detector->currentUserId(), std::optional<QString>(ShellFixture::userId));
}

void ShellGatesTests::failedRecheckKeepsMainInterface()
{
    m_fixture->backend().on("GET", QStringLiteral("/users/profile"),
                            FakeBackend::Reply::json(200, ShellFixture::profileReply(QStringLiteral("ada"))));
    auto setup = makeSetup();
    setup->setupAuthenticatedUser();
    QTRY_COMPARE(screenOf(*setup), ContentScreen::main);

    // The route is replaced only after main is reached, so only the recheck fails.
    m_fixture->backend().on("GET", QStringLiteral("/users/profile"), FakeBackend::Reply::json(500, "{}"));
    setup->checkOnboardingStatus();
    QTRY_VERIFY(setup->isProfileRetryPending());
    QCOMPARE(screenOf(*setup), ContentScreen::main);
    // The main interface stays, with nothing to tell.
    QVERIFY(!setup->profileLoadFailed());
    QCOMPARE(QSettings().value(UserSessionSetup::hasCompletedOnboardingKey).toBool(), true);
    // The SSE manager from the first setup survives the failed recheck.
    QVERIFY(m_fixture->appState().sseManager());
}

void ShellGatesTests::completedOnboardingAfterRestartSetsUpAgain()
{
    m_fixture->backend().on("GET", QStringLiteral("/users/profile"),
                            FakeBackend::Reply::json(404, R"({"detail":"not found"})"));
    auto setup = makeSetup();
    setup->setupAuthenticatedUser();
    QTRY_COMPARE(screenOf(*setup), ContentScreen::onboarding);
    // The restart took the per-user services down.
    QVERIFY(!m_fixture->appState().sseManager());
    QVERIFY(!setup->isProjectRefreshRunning());
    QVERIFY(!m_fixture->appState().currentUser());

    m_fixture->backend().on("GET", QStringLiteral("/users/profile"),
                            FakeBackend::Reply::json(200, ShellFixture::profileReply(QStringLiteral("ada"))));
    // The detector's id and the request log are cleared so the checks below see only what
    // handleOnboardingCompleted sets up.
    m_detector->setCurrentUserId(std::nullopt);
    m_fixture->backend().clearRequests();
    setup->handleOnboardingCompleted();

    QTRY_COMPARE(screenOf(*setup), ContentScreen::main);
    QVERIFY(m_fixture->appState().sseManager());
    QTRY_VERIFY(setup->isProjectRefreshRunning());
    QCOMPARE(m_detector->currentUserId(), std::optional<QString>(ShellFixture::userId));
    QTRY_VERIFY(!m_fixture->backend().requestsTo(QStringLiteral("/sse/stream")).isEmpty());
}

void ShellGatesTests::projectsRefreshAtTheIntervalUntilSignOut()
{
    m_fixture->backend().on("GET", QStringLiteral("/users/profile"),
                            FakeBackend::Reply::json(200, ShellFixture::profileReply(QStringLiteral("ada"))));
    m_fixture->backend().on("GET", QStringLiteral("/projects"),
                            FakeBackend::Reply::json(200, "[" + ShellFixture::projectJson("p1", "Home") + "]"));
    UserSessionSetup::Timing timing;
    // A 100 ms interval makes at least three /projects requests arrive quickly, and the first must
    // carry a bearer token.
    timing.projectRefreshInterval = 100ms;
    UserSessionSetup setup({m_fixture->appState(), m_fixture->account(), *m_tracking, *m_detector}, timing);

    setup.setupAuthenticatedUser();
    QTRY_COMPARE(m_fixture->appState().projects().size(), 1);
    QTRY_VERIFY(m_fixture->backend().requestsTo(QStringLiteral("/projects")).size() >= 3);
    const FakeBackend::Request first = m_fixture->backend().requestsTo(QStringLiteral("/projects")).first();
    QVERIFY(first.header("authorization").startsWith("Bearer "));

    // Signing in again replaces the timer instead of adding one.
    setup.setupAuthenticatedUser();
    // The 50 ms pause lets the restart's own requests pass before counting; 450 ms at 100 ms gives
    // about four requests, and the range 3 to 6 allows for timing jitter while still catching a
    // second timer.
    QTest::qWait(50);
    m_fixture->backend().clearRequests();
    QTest::qWait(450);
    const qsizetype perWindow = m_fixture->backend().requestsTo(QStringLiteral("/projects")).size();
    QVERIFY2(perWindow >= 3 && perWindow <= 6, qPrintable(QString::number(perWindow)));

    // Listed tasks are set first so the check below proves cleanup clears them.
    m_fixture->appState().setListedTaskIds(QStringLiteral("user-1"), {});
    setup.cleanupUserSession();
    QVERIFY(!setup.isProjectRefreshRunning());
    QVERIFY(m_fixture->appState().projects().isEmpty());
    QVERIFY(!m_fixture->appState().hasListedTasks());
    // After sign-out the setup is back in its initial state: checking onboarding, with the default
    // user name.
    QCOMPARE(setup.isCheckingOnboarding(), true);
    QCOMPARE(setup.userName(), UserSessionSetup::defaultUserName);
    // Requests already in flight may land in the first 50 ms; after that no refresh may fire for
    // 300 ms.
    QTest::qWait(50);
    m_fixture->backend().clearRequests();
    QTest::qWait(300);
    QCOMPARE(m_fixture->backend().requestsTo(QStringLiteral("/projects")).size(), 0);
}

QTEST_MAIN(ShellGatesTests)
#include "ShellGatesTests.moc"
