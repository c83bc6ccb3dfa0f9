/*
 * Drives the onboarding view against the fixture's fake backend and counts onboardingCompleted
 * notifications, so each path is checked to end onboarding exactly once and to set the completed
 * flag in QSettings. initTestCase starts the shared fixture and signs in once for the whole run.
 * init re-registers the default replies and a fresh observer before every test, and cleanup undoes
 * the observer, the view and the agents switch. A test that registers its own reply after init, as
 * the failing initialize does, is answered with that reply. decision checks
 * OnboardingCoordinator::determineFlow directly, with no view.
 */
#include "OnboardingFixture.h"

#include "LogCapture.h"

#include "Features/Onboarding/OnboardingCoordinator.h"
#include "Features/Onboarding/Views/OnboardingLoadingOverlay.h"
#include "Features/Onboarding/Views/OnboardingView.h"
#include "Features/Onboarding/Views/StandardButton.h"
#include "Features/Onboarding/Views/UnderlinedTextField.h"
#include "KestrinShared/Models/User.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

using namespace Qt::StringLiterals;

// The sequence of the flow: the profile step, the optional agents step and
// the completion that always ends onboarding.
class OnboardingFlowTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void agentsSwitch_data();
    void agentsSwitch();
    void failedInitializationStillCompletesOnce();
    void restartOnAgentsStepKeepsTheValues();
    void decision_data();
    void decision();

private:
    void showFlowAndSave();

    OnboardingFixture m_fixture;
    std::unique_ptr<OnboardingView> m_view;
    // Completions seen since init; the tests expect exactly 1, so a second completion fails them.
    int m_completions = 0;
    // Kept so cleanup can disconnect it; otherwise observers from earlier tests would also
    // increment m_completions.
    QMetaObject::Connection m_observer;
};

void OnboardingFlowTests::initTestCase()
{
    QVERIFY(m_fixture.start());
}

void OnboardingFlowTests::cleanupTestCase()
{
    m_fixture.stop();
}

void OnboardingFlowTests::init()
{
    m_fixture.backend().clearRequests();
    m_fixture.backend().on("GET", u"/users/profile"_s,
                           FakeBackend::Reply::json(200, OnboardingFixture::profileReply(u"Ana"_s, u"ana"_s)));
    m_fixture.backend().on("PATCH", u"/users/profile"_s, FakeBackend::Reply::json(200, R"({"success":true})"));
    m_fixture.backend().on("GET", u"/apps"_s, FakeBackend::Reply::json(200, OnboardingFixture::appsReply({})));
    // The 300 ms delay keeps initialize pending long enough to see the overlay and the profile
    // step while it runs.
    FakeBackend::Reply initialized = FakeBackend::Reply::json(200, R"({"projects":[{"name":"Inbox"}]})");
    initialized.delayMs = 300;
    m_fixture.backend().on("POST", u"/users/initialize"_s, initialized);
    // Each test starts not completed, so the final check that the key is true shows this test set
    // it.
    QSettings().remove(OnboardingFlow::hasCompletedOnboardingKey);
    m_completions = 0;
    m_observer = NotificationCenter::defaultCenter().addObserver(
        NotificationNames::onboardingCompleted, this, [this](const NotificationCenter::Notification &) { ++m_completions; });
}

void OnboardingFlowTests::cleanup()
{
    QObject::disconnect(m_observer);
    m_view.reset();
    // A switch set by one test would otherwise reach the next test's view; the "unset" row of
    // agentsSwitch relies on this.
    m_fixture.env().unset("SHOW_ONBOARDING_AGENTS");
}

void OnboardingFlowTests::showFlowAndSave()
{
    m_view = std::make_unique<OnboardingView>(m_fixture.account(), OnboardingFlow::Timing{},
                                              OnboardingAgentsStep::IconLoader{}, QString());
    m_view->resize(1100, 700);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    // The profile step may appear only after the profile reply arrives, so it is polled rather
    // than checked at once.
    QTRY_VERIFY(m_view->profileStep());
    QTRY_VERIFY(m_view->profileStep()->button()->isEnabled());
    QTest::mouseClick(m_view->profileStep()->button(), Qt::LeftButton);
}

void OnboardingFlowTests::agentsSwitch_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("agents");

    // Only the true spellings enable the agents step, in either letter case; "yes" and an unset
    // variable give Let's Begin and no agents step.
    QTest::newRow("TRUE") << QByteArray("TRUE") << true;
    QTest::newRow("True") << QByteArray("True") << true;
    QTest::newRow("unset") << QByteArray() << false;
    QTest::newRow("yes") << QByteArray("yes") << false;
}

void OnboardingFlowTests::agentsSwitch()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, agents);
    if (!value.isNull())
        m_fixture.env().set("SHOW_ONBOARDING_AGENTS", value);
    m_view = std::make_unique<OnboardingView>(m_fixture.account(), OnboardingFlow::Timing{},
                                              OnboardingAgentsStep::IconLoader{}, QString());
    m_view->resize(1100, 700);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    QTRY_VERIFY(m_view->profileStep()->button()->isEnabled());
    QCOMPARE(m_view->profileStep()->button()->text(), agents ? u"Meet the Agents"_s : u"Let's Begin"_s);
    QTest::mouseClick(m_view->profileStep()->button(), Qt::LeftButton);
    QVERIFY(m_view->loadingOverlay());
    QCOMPARE(m_view->loadingOverlay()->message(), u"Saving your profile..."_s);

    if (agents) {
        // The overlay is gone once the agents step appears, and initialize is not sent yet; it
        // waits for the agents button.
        QTRY_VERIFY(m_view->agentsStep());
        QVERIFY(!m_view->loadingOverlay());
        QVERIFY(m_fixture.backend().requestsTo(u"/users/initialize"_s).isEmpty());
        QTest::mouseClick(m_view->agentsStep()->button(), Qt::LeftButton);
        QVERIFY(m_view->loadingOverlay());
        QCOMPARE(m_view->loadingOverlay()->message(), u"Just a moment..."_s);
    } else {
        // Still on the profile step, under the overlay, until the backend answers.
        QTRY_COMPARE(m_fixture.backend().requestsTo(u"/users/initialize"_s).size(), 1);
        QVERIFY(m_view->profileStep());
        QVERIFY(m_view->loadingOverlay());
    }
    // Both paths end with exactly one completion, the overlay gone and the completed flag stored.
    QTRY_COMPARE(m_completions, 1);
    QVERIFY(!m_view->loadingOverlay());
    QCOMPARE(QSettings().value(OnboardingFlow::hasCompletedOnboardingKey).toBool(), true);
}

void OnboardingFlowTests::failedInitializationStillCompletesOnce()
{
    m_fixture.env().set("SHOW_ONBOARDING_AGENTS", "true");
    // A 500 after 400 ms keeps the request pending while the repeat clicks below are tried, then
    // fails it.
    FakeBackend::Reply failure = FakeBackend::Reply::json(500, R"({"detail":"boom"})");
    failure.delayMs = 400;
    m_fixture.backend().on("POST", u"/users/initialize"_s, failure);
    LogCapture log;
    showFlowAndSave();
    QTRY_VERIFY(m_view->agentsStep());
    StandardButton *begin = m_view->agentsStep()->button();
    QTest::mouseClick(begin, Qt::LeftButton);
    QVERIFY(m_view->loadingOverlay());

    // The overlay takes a click where the button is, and a press that
    // still reaches the button does nothing while the first one runs.
    const QPoint buttonInView = begin->mapTo(m_view.get(), begin->rect().center());
    // The overlay, or a child of it, must be the widget under the button's centre, so a real click
    // lands on the overlay.
    QVERIFY(m_view->loadingOverlay()->isAncestorOf(m_view->childAt(buttonInView))
            || m_view->childAt(buttonInView) == m_view->loadingOverlay());
    // Two repeat attempts: a window click at the button's position and a direct click() that skips
    // the overlay; neither may send a second initialize.
    QTest::mouseClick(m_view->windowHandle(), Qt::LeftButton, {}, buttonInView);
    begin->click();

    QTRY_COMPARE(m_completions, 1);
    // The 200 ms wait after the first completion gives a late second completion time to show up in
    // the count.
    QTest::qWait(200);
    QCOMPARE(m_completions, 1);
    QCOMPARE(m_fixture.backend().requestsTo(u"/users/initialize"_s).size(), 1);
    QCOMPARE(QSettings().value(OnboardingFlow::hasCompletedOnboardingKey).toBool(), true);
    const QStringList errors = log.messages(Logger::Level::Error, Logger::Category::System);
    // The failure is logged as a System error, and onboarding still completes.
    QVERIFY(std::any_of(errors.begin(), errors.end(),
                        [](const QString &line) { return line.startsWith(u"Failed to initialize user projects: "_s); }));
    QVERIFY(!m_view->loadingOverlay());
}

void OnboardingFlowTests::restartOnAgentsStepKeepsTheValues()
{
    m_fixture.env().set("SHOW_ONBOARDING_AGENTS", "true");
    showFlowAndSave();
    QTRY_VERIFY(m_view->agentsStep());
    // Restarting from the agents step returns to the profile step filled with the saved reply's
    // Ana and ana, with no error shown.
    NotificationCenter::defaultCenter().post(NotificationNames::onboardingRestartRequested);
    QTRY_VERIFY(m_view->profileStep());
    QCOMPARE(m_view->profileStep()->nameField()->text(), u"Ana"_s);
    QCOMPARE(m_view->profileStep()->usernameField()->text(), u"ana"_s);
    QVERIFY(m_view->profileStep()->errorLabel()->isHidden());
    QVERIFY(!m_view->loadingOverlay());
}

void OnboardingFlowTests::decision_data()
{
    QTest::addColumn<QJsonValue>("username");
    QTest::addColumn<bool>("hasUser");
    QTest::addColumn<bool>("needsProfile");

    // An absent user, an absent username, or one that is empty or only whitespace needs the
    // profile step; "  ana  " has content after trimming, so it does not.
    QTest::newRow("no user") << QJsonValue() << false << true;
    QTest::newRow("no username") << QJsonValue() << true << true;
    QTest::newRow("empty") << QJsonValue(u""_s) << true << true;
    QTest::newRow("blanks and line breaks") << QJsonValue(u" \n\t "_s) << true << true;
    QTest::newRow("name with blanks") << QJsonValue(u"  ana  "_s) << true << false;
}

void OnboardingFlowTests::decision()
{
    QFETCH(QJsonValue, username);
    QFETCH(bool, hasUser);
    QFETCH(bool, needsProfile);
    std::optional<User> user;
    if (hasUser) {
        QJsonObject json{{u"user_id"_s, u"user-1"_s}};
        // A null or undefined value leaves the key out, so the first two rows differ only in
        // whether a User is built.
        if (!username.isUndefined() && !username.isNull())
            json.insert(u"username"_s, username);
        user = User::fromJson(json);
    }
    QCOMPARE(OnboardingCoordinator::determineFlow(user).needsProfile, needsProfile);
}

QTEST_MAIN(OnboardingFlowTests)
#include "OnboardingFlowTests.moc"
