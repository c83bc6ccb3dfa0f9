/*
 * Tests the screen shown during a signed-in start while the user's profile is read, against a fake
 * backend and a fake auth server. Each test first sets how /users/profile answers: slowly, with a
 * 500, or by dropping the reply. It then builds a SignedInContentView with far-apart automatic
 * retries, shows it, and finds the ProfileLoadingView under the current screen. The tests check
 * the spinner, the error with its buttons, Try Again, Sign Out and keyboard focus. The fixture and
 * auth server are rebuilt for every test, and the shell is released before the fixture stops.
 */
#include "ShellScreensFixture.h"

#include "FakeAuthServer.h"
#include "SignedInContentView.h"

#include "App/ContentView.h"
#include "App/ProfileLoadingView.h"
#include "UI/DesignSystem/FocusRing.h"
#include "UI/DesignSystem/ProgressSpinner.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace std::chrono_literals;

// The screen of a signed-in start while the profile loads, as the window
// shows it: a spinner, and after a failed read what failed and a way on.
class ShellProfileLoadingTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void spinnerWhileTheProfileLoads();
    void failedReadOffersTryAgain();
    void failedReadOffersSignOut();
    void errorButtonsShowTheFocusRing();

private:
    void showContentView();
    ProfileLoadingView *loadingView() const;
    int profileReads() const;

    std::unique_ptr<ShellFixture> m_fixture;
    std::unique_ptr<FakeAuthServer> m_auth;
    // This dereferences m_shell, so it is valid only after showContentView has built the shell.
    ContentView *contentView() const { return &m_shell->view(); }

    std::unique_ptr<SignedInContentView> m_shell;
};

void ShellProfileLoadingTests::init()
{
    m_fixture = std::make_unique<ShellFixture>();
    QVERIFY(m_fixture->start());
    // The auth server registers on the fixture's backend, which is how the sign-out test can see
    // logout calls.
    m_auth = std::make_unique<FakeAuthServer>(m_fixture->backend());
}

void ShellProfileLoadingTests::cleanup()
{
    // The shell was built on the fixture's app state and account, so it goes before the fixture is
    // stopped.
    m_shell.reset();
    m_fixture->stop();
    m_fixture.reset();
}

void ShellProfileLoadingTests::showContentView()
{
    // Automatic retries far apart, so that only "Try Again" can ask again in time.
    UserSessionSetup::Timing timing;
    // 30 s and 60 s are far beyond the QTRY macros' default 5-second wait, so any extra profile
    // read in a test comes from Try Again.
    timing.profileRetryDelay = 30s;
    timing.profileRetryInterval = 60s;
    m_shell = std::make_unique<SignedInContentView>(m_fixture->appState(), m_fixture->account(), timing,
                                                    UpdateManager::Start::onRequest);
    contentView()->resize(1200, 700);
    contentView()->show();
    // Each test sets its /users/profile reply before calling this, because the read starts as the
    // shell comes up.
    QVERIFY(QTest::qWaitForWindowExposed(contentView()));
}

ProfileLoadingView *ShellProfileLoadingTests::loadingView() const
{
    // This returns null unless the loading screen is current, and searches only under that
    // screen's widget.
    return contentView()->currentScreen() == ContentScreen::loading
               ? contentView()->currentScreenWidget()->findChild<ProfileLoadingView *>()
               : nullptr;
}

int ShellProfileLoadingTests::profileReads() const
{
    // Every request to the path is counted, whatever its method.
    return int(m_fixture->backend().requestsTo(QStringLiteral("/users/profile")).size());
}

void ShellProfileLoadingTests::spinnerWhileTheProfileLoads()
{
    FakeBackend::Reply slow = FakeBackend::Reply::json(200, ShellFixture::profileReply(QStringLiteral("ada")));
    // The 600 ms delay keeps the loading screen up long enough to check the spinner before the
    // reply lands.
    slow.delayMs = 600;
    m_fixture->backend().on("GET", QStringLiteral("/users/profile"), slow);
    showContentView();

    QCOMPARE(contentView()->currentScreen(), ContentScreen::loading);
    ProfileLoadingView *view = loadingView();
    QVERIFY(view);
    QVERIFY(view->spinner()->isVisible());
    QVERIFY(view->spinner()->isSpinning());
    QVERIFY(!view->isShowingError());
    QVERIFY(!view->tryAgainButton()->isVisible());

    // Once the delayed profile arrives, the shell leaves loading for the main interface.
    QTRY_COMPARE(contentView()->currentScreen(), ContentScreen::main);
}

void ShellProfileLoadingTests::failedReadOffersTryAgain()
{
    m_fixture->backend().on("GET", QStringLiteral("/users/profile"), FakeBackend::Reply::json(500, R"({"detail":"down"})"));
    showContentView();

    QTRY_VERIFY(loadingView() && loadingView()->isShowingError());
    ProfileLoadingView *view = loadingView();
    QVERIFY(view->errorTitle()->isVisible());
    QCOMPARE(view->errorTitle()->text(), QStringLiteral("Your profile could not be loaded"));
    QVERIFY(view->tryAgainButton()->isVisible());
    QVERIFY(view->signOutButton()->isVisible());
    QVERIFY(!view->spinner()->isVisible());
    // Exactly one read: the automatic retry is 30 s away and has not run.
    QCOMPARE(profileReads(), 1);

    // Still failing: the spinner while it asks, then the error again.
    QTest::mouseClick(view->tryAgainButton(), Qt::LeftButton);
    // This is checked right after the click without waiting, so the view must switch to the
    // spinner at once.
    QVERIFY(!view->isShowingError());
    QVERIFY(view->spinner()->isVisible());
    QTRY_COMPARE(profileReads(), 2);
    QTRY_VERIFY(view->isShowingError());

    // Back up: the next try lands in the main interface, long before any automatic retry.
    m_fixture->backend().on("GET", QStringLiteral("/users/profile"),
                            FakeBackend::Reply::json(200, ShellFixture::profileReply(QStringLiteral("ada"))));
    QTest::mouseClick(view->tryAgainButton(), Qt::LeftButton);
    QTRY_COMPARE(contentView()->currentScreen(), ContentScreen::main);
    // Three reads: the first load plus two Try Again clicks.
    QCOMPARE(profileReads(), 3);
    // The user name comes from the profile reply built for "ada", which the test expects as "Ada".
    QCOMPARE(contentView()->sessionSetup().userName(), QStringLiteral("Ada"));
}

void ShellProfileLoadingTests::failedReadOffersSignOut()
{
    FakeBackend::Reply dropped = FakeBackend::Reply::json(200, ShellFixture::profileReply(QStringLiteral("ada")));
    // The reply is cut off partway, a failure that is not an HTTP error status.
    dropped.closeMidReply = true;
    m_fixture->backend().on("GET", QStringLiteral("/users/profile"), dropped);
    showContentView();

    QTRY_VERIFY(loadingView() && loadingView()->isShowingError());
    QTest::mouseClick(loadingView()->signOutButton(), Qt::LeftButton);

    // Sign Out must reach the auth server exactly once before the account signs out and the
    // welcome screen shows.
    QTRY_COMPARE(m_auth->logouts().size(), 1);
    QTRY_VERIFY(!m_fixture->account().isAuthenticated());
    QTRY_COMPARE(contentView()->currentScreen(), ContentScreen::welcome);
    // After sign-out, neither the failure flag nor a pending retry is left behind for the next
    // sign-in.
    QVERIFY(!contentView()->sessionSetup().profileLoadFailed());
    QVERIFY(!contentView()->sessionSetup().isProfileRetryPending());
}

// From the keyboard: the error puts the focus on "Try Again", and each of
// its buttons shows the program's focus ring in turn.
void ShellProfileLoadingTests::errorButtonsShowTheFocusRing()
{
    // The ring is installed before the view exists, so it can track focus from the first focus
    // change.
    QVERIFY(FocusRing::install());
    m_fixture->backend().on("GET", QStringLiteral("/users/profile"), FakeBackend::Reply::json(500, R"({"detail":"down"})"));
    showContentView();
    // The window must be active for keyboard focus and Tab to reach its buttons.
    QVERIFY(QTest::qWaitForWindowActive(contentView()));

    QTRY_VERIFY(loadingView() && loadingView()->isShowingError());
    ProfileLoadingView *view = loadingView();
    QCOMPARE(QApplication::focusWidget(), view->tryAgainButton());
    QCOMPARE(FocusRing::installed()->target(), view->tryAgainButton());
    // Backtab from Try Again reaches Sign Out, so Sign Out comes before Try Again in tab order.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), view->signOutButton());
    QCOMPARE(FocusRing::installed()->target(), view->signOutButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(FocusRing::installed()->target(), view->tryAgainButton());
    // The ring stands clear of the button, around it.
    const QRect button(view->tryAgainButton()->mapTo(contentView(), QPoint()), view->tryAgainButton()->size());
    // The ring's rectangle contains the button's rectangle in content-view coordinates but is not
    // equal to it.
    QVERIFY(FocusRing::installed()->ringRect().contains(button));
    QVERIFY(FocusRing::installed()->ringRect() != button);
}

QTEST_MAIN(ShellProfileLoadingTests)
#include "ShellProfileLoadingTests.moc"
