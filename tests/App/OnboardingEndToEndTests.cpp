/*
 * Runs the signed-in root view against a fake backend from the onboarding fixture, which is
 * started once and shared by both tests. The first test serves a profile with no username until a
 * PATCH saves one, so the view shows onboarding first; it then types a username and expects the
 * save, one initialize call and the main screen. The second test marks onboarding as completed so
 * the view goes straight to the main screen. It then triggers the menu's browser-setup item and
 * skips the sheet that opens.
 */
#include "../Features/Onboarding/OnboardingFixture.h"
#include "SignedInContentView.h"

#include "App/ContentView.h"
#include "App/KestrinMenuBarView.h"
#include "AppState/AppState.h"
#include "Features/Onboarding/Views/OnboardingProfileStep.h"
#include "Features/Onboarding/Views/OnboardingView.h"
#include "Features/Onboarding/Views/StandardButton.h"
#include "Features/Onboarding/Views/UnderlinedTextField.h"

#include <QAction>
#include <QJsonObject>
#include <QMainWindow>
#include <QPushButton>
#include <QLineEdit>
#include <QTest>

#include <atomic>

using namespace Qt::StringLiterals;

// A new user through the real signed-in root view: the profile without a
// user name brings up onboarding, the filled-in profile is saved, the
// account is set up and the main interface follows.
class OnboardingEndToEndTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void newUserReachesTheMainInterface();
    void menuItemOpensTheSheetOverTheMainInterface();

private:
    // Shared by both tests: its backend handlers and stored settings carry over from one test to
    // the next.
    OnboardingFixture m_fixture;
};

void OnboardingEndToEndTests::initTestCase()
{
    QVERIFY(m_fixture.start());
}

void OnboardingEndToEndTests::cleanupTestCase()
{
    m_fixture.stop();
}

void OnboardingEndToEndTests::newUserReachesTheMainInterface()
{
    FakeBackend &backend = m_fixture.backend();
    // Both handlers hold a copy of this pointer, so the PATCH handler's write changes what later
    // profile GETs return.
    auto saved = std::make_shared<std::atomic<bool>>(false);
    backend.onRequest("GET", u"/users/profile"_s, [saved](const FakeBackend::Request &) {
        return FakeBackend::Reply::json(200, OnboardingFixture::profileReply(u"Ana Lee"_s,
                                                                             *saved ? u"ana_lee"_s : QString()));
    });
    backend.onRequest("PATCH", u"/users/profile"_s, [saved](const FakeBackend::Request &) {
        *saved = true;
        return FakeBackend::Reply::json(200, R"({"success":true})");
    });
    // Stubs for the calls made while the username is checked and the account is set up, including
    // an open event stream.
    backend.on("GET", u"/users/username/availability"_s, FakeBackend::Reply::json(200, R"({"available":true})"));
    backend.on("POST", u"/users/initialize"_s, FakeBackend::Reply::json(200, R"({"projects":[]})"));
    backend.on("GET", u"/apps"_s, FakeBackend::Reply::json(200, R"({"apps":[]})"));
    backend.on("GET", u"/projects"_s, FakeBackend::Reply::json(200, "[]"));
    backend.on("GET", u"/sse/stream"_s, FakeBackend::Reply::eventStream());

    AppState::Services services;
    services.account = &m_fixture.account();
    AppState appState(services);
    SignedInContentView shell(appState, m_fixture.account());
    ContentView &view = shell.view();
    view.resize(1200, 760);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // Loading the profile over the fake backend can take a while, hence the 10 s timeout.
    QTRY_COMPARE_WITH_TIMEOUT(view.currentScreen(), ContentScreen::onboarding, 10'000);
    auto *onboarding = qobject_cast<OnboardingView *>(view.currentScreenWidget());
    QVERIFY(onboarding);
    OnboardingProfileStep *step = onboarding->profileStep();
    QVERIFY(step);
    // Both fields are prefilled from the fixture's email and the profile's name, without any
    // typing.
    QTRY_COMPARE(step->emailField()->text(), OnboardingFixture::email);
    QTRY_COMPARE(step->nameField()->text(), u"Ana Lee"_s);

    QLineEdit *username = step->usernameField()->lineEdit();
    username->setFocus();
    QTest::keyClicks(username, u"ana_lee"_s);
    // The footer changes only after the availability request returns available:true.
    QTRY_COMPARE(step->usernameFooterText(), u"Username available"_s);
    QVERIFY(step->button()->isEnabled());
    QTest::mouseClick(step->button(), Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(view.currentScreen(), ContentScreen::main, 10'000);
    // requestsTo returns every method on the path, so the GETs are skipped to find the PATCH.
    const QList<FakeBackend::Request> saves = backend.requestsTo(u"/users/profile"_s);
    const auto patch = std::find_if(saves.begin(), saves.end(),
                                    [](const FakeBackend::Request &request) { return request.method == "PATCH"; });
    QVERIFY(patch != saves.end());
    // The saved body holds the unchanged name and the typed username.
    QCOMPARE(patch->jsonBody(), (QJsonObject{{u"name"_s, u"Ana Lee"_s}, {u"username"_s, u"ana_lee"_s}}));
    QCOMPARE(backend.requestsTo(u"/users/initialize"_s).size(), 1);
    QCOMPARE(backend.requestsTo(u"/users/initialize"_s).constFirst().method, QByteArray("POST"));
    QVERIFY(view.mainContentView());
}

void OnboardingEndToEndTests::menuItemOpensTheSheetOverTheMainInterface()
{
    FakeBackend &backend = m_fixture.backend();
    backend.on("GET", u"/users/profile"_s,
               FakeBackend::Reply::json(200, OnboardingFixture::profileReply(u"Ana Lee"_s, u"ana_lee"_s)));
    // With the completed flag stored, the profile that already has a username leads straight to
    // the main screen.
    QSettings().setValue(OnboardingFlow::hasCompletedOnboardingKey, true);

    AppState::Services services;
    services.account = &m_fixture.account();
    AppState appState(services);
    SignedInContentView shell(appState, m_fixture.account());
    ContentView &view = shell.view();
    view.resize(1200, 860);
    view.show();
    QTRY_COMPARE_WITH_TIMEOUT(view.currentScreen(), ContentScreen::main, 10'000);
    // No browser-setup sheet exists before the menu item is used.
    QVERIFY(!view.browserSetupView());

    QMainWindow window;
    int shown = 0;
    // The callback only counts calls, so the test can check that the item invoked it exactly once.
    KestrinMenuBarView menu(appState, shell.tracking(), [&shown] { ++shown; }, &window);
    // The menu is refreshed only after the current user is known, and the item is then expected to
    // be enabled.
    QTRY_VERIFY(appState.currentUser().has_value());
    menu.refresh();
    QAction *item = menu.browserSetupAction();
    QCOMPARE(item->text(), u"Setup Browser Control…"_s);
    QVERIFY(item->isEnabled());
    QVERIFY(menu.windowMenu()->actions().contains(item));
    item->trigger();

    // Triggering the item calls the callback and also sets the app state's flag, which creates the
    // sheet over the main screen.
    QCOMPARE(shown, 1);
    QVERIFY(appState.showBrowserSetup());
    QVERIFY(view.browserSetupView());
    QTRY_VERIFY(view.browserSetupView()->isVisible());
    QVERIFY(view.browserSetupView()->isCheckingConnection());
    // Skip clears the flag, and the sheet is removed from the view at the same time.
    QTest::mouseClick(view.browserSetupView()->skipButton(), Qt::LeftButton);
    QVERIFY(!appState.showBrowserSetup());
    QVERIFY(!view.browserSetupView());
}

QTEST_MAIN(OnboardingEndToEndTests)
#include "OnboardingEndToEndTests.moc"
