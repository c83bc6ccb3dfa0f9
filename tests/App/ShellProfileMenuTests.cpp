#include "ShellScreensFixture.h"

#include "FakeAuthServer.h"
#include "LogCapture.h"

#include "ActivityTracking/ActivityTrackingCoordinator.h"
#include "App/ContentView.h"
#include "App/NavigationManager.h"
#include "App/ProfileMenu.h"
#include "AppState/ContentViewTab.h"
#include "Features/Meetings/Recording/MeetingDetector.h"
#include "Features/Meetings/Recording/MeetingRecorder.h"
#include "Utilities/UpdateManager/UpdateManager.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// The profile menu as the main interface shows it, for a signed-in user
// whose profile is complete.
class ShellProfileMenuTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void buttonTogglesMenu();
    void outsideClickClosesPanelClickDoesNot();
    void settingsOpensPopupThatClosesOnDimmedArea();
    void escapeClosesMenuAndSettings_data();
    void escapeClosesMenuAndSettings();
    void logOutAsksThenSignsOut();

private:
    ProfileMenu *menu() const { return m_view->profileMenu(); }
    QPushButton *confirmationButton(const QString &text) const;

    std::unique_ptr<ShellFixture> m_fixture;
    std::unique_ptr<FakeAuthServer> m_auth;
    std::unique_ptr<NavigationManager> m_navigation;
    std::unique_ptr<UpdateManager> m_updates;
    std::unique_ptr<ActivityTrackingCoordinator> m_tracking;
    std::unique_ptr<MeetingDetector> m_detector;
    std::unique_ptr<MeetingRecorder> m_recorder;
    std::unique_ptr<ContentView> m_view;
};

void ShellProfileMenuTests::init()
{
    m_fixture = std::make_unique<ShellFixture>();
    QVERIFY(m_fixture->start());
    m_auth = std::make_unique<FakeAuthServer>(m_fixture->backend());
    m_fixture->backend().on("GET", QStringLiteral("/users/profile"),
                            FakeBackend::Reply::json(200, ShellFixture::profileReply(QStringLiteral("ada"))));
    m_navigation = std::make_unique<NavigationManager>();
    m_updates = std::make_unique<UpdateManager>();
    m_tracking = std::make_unique<ActivityTrackingCoordinator>();
    m_detector = std::make_unique<MeetingDetector>();
    m_recorder = std::make_unique<MeetingRecorder>();
    m_view = std::make_unique<ContentView>(
        ContentView::Services{m_fixture->appState(), m_fixture->account(), *m_detector, *m_recorder}, *m_navigation,
        *m_updates, *m_tracking, UserSessionSetup::Timing{});
    m_view->resize(1200, 700);
    m_view->show();
    QTRY_COMPARE(m_view->currentScreen(), ContentScreen::main);
    QVERIFY(menu());
    QCOMPARE(menu()->userName(), QStringLiteral("Ada"));
}

void ShellProfileMenuTests::cleanup()
{
    m_view.reset();
    m_fixture->stop();
    m_fixture.reset();
}

QPushButton *ShellProfileMenuTests::confirmationButton(const QString &text) const
{
    QMessageBox *box = menu()->logoutConfirmation();
    if (!box)
        return nullptr;
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == text)
            return qobject_cast<QPushButton *>(button);
    }
    return nullptr;
}

void ShellProfileMenuTests::buttonTogglesMenu()
{
    LogCapture log;
    QTest::mouseClick(menu()->profileButton(), Qt::LeftButton);
    QVERIFY(menu()->isDropdownShown());
    QTRY_VERIFY(menu()->dropdownPanel()->isVisible());
    QTest::mouseClick(menu()->profileButton(), Qt::LeftButton);
    QVERIFY(!menu()->isDropdownShown());

    const QStringList critical = log.messages(Logger::Level::Critical, Logger::Category::UI);
    QCOMPARE(critical.count(QStringLiteral("🚨 PROFILE BUTTON CLICKED - Dropdown is: false")), 1);
    QCOMPARE(critical.count(QStringLiteral("🚨 After toggle, dropdown is: true")), 1);
    QCOMPARE(critical.count(QStringLiteral("🚨 PROFILE BUTTON CLICKED - Dropdown is: true")), 1);
    QCOMPARE(critical.count(QStringLiteral("🚨 After toggle, dropdown is: false")), 1);
}

void ShellProfileMenuTests::outsideClickClosesPanelClickDoesNot()
{
    menu()->toggleDropdown();
    QWidget *panel = menu()->dropdownPanel();
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(panel->width() / 2, 5));
    QVERIFY(menu()->isDropdownShown());

    QWidget *layer = panel->parentWidget();
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(layer->width() - 20, 20));
    QVERIFY(!menu()->isDropdownShown());
}

void ShellProfileMenuTests::settingsOpensPopupThatClosesOnDimmedArea()
{
    menu()->toggleDropdown();
    menu()->settingsItem()->click();
    QVERIFY(!menu()->isDropdownShown());
    QVERIFY(m_view->isSettingsPopupShown());

    QWidget *popup = m_view->settingsLayer()->findChild<QWidget *>(QStringLiteral("SettingsPopupView"));
    QVERIFY(popup);
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(m_view->isSettingsPopupShown());
    QTest::mouseClick(m_view->settingsLayer(), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!m_view->isSettingsPopupShown());
}

// Escape closes the profile menu and the settings popup, wherever the
// keyboard focus sits inside them.
void ShellProfileMenuTests::escapeClosesMenuAndSettings_data()
{
    QTest::addColumn<QString>("opened");
    QTest::addColumn<bool>("focusOnAButton");
    QTest::newRow("profile menu") << QStringLiteral("menu") << false;
    QTest::newRow("profile menu, focus on Settings") << QStringLiteral("menu") << true;
    QTest::newRow("settings popup") << QStringLiteral("settings") << false;
    QTest::newRow("settings popup, focus on Close") << QStringLiteral("settings") << true;
}

void ShellProfileMenuTests::escapeClosesMenuAndSettings()
{
    QFETCH(QString, opened);
    QFETCH(bool, focusOnAButton);
    m_view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_view.get()));

    QTest::mouseClick(menu()->profileButton(), Qt::LeftButton);
    QVERIFY(menu()->isDropdownShown());
    if (opened == QLatin1String("settings")) {
        QTest::mouseClick(menu()->settingsItem(), Qt::LeftButton);
        QVERIFY(m_view->isSettingsPopupShown());
        if (focusOnAButton)
            m_view->settingsLayer()->findChild<QPushButton *>(QStringLiteral("closeSettingsButton"))->setFocus();
    } else if (focusOnAButton) {
        menu()->settingsItem()->setFocus();
    }
    QTRY_VERIFY(QApplication::focusWidget());

    // As the keyboard sends it: to whatever has the focus in the window.
    QTest::keyClick(m_view->windowHandle(), Qt::Key_Escape);

    QVERIFY(!menu()->isDropdownShown());
    QVERIFY(!m_view->isSettingsPopupShown());
    QCOMPARE(m_view->currentScreen(), ContentScreen::main);
}

void ShellProfileMenuTests::logOutAsksThenSignsOut()
{
    // The label is written as everywhere else.
    QVERIFY2(menu()->logoutItem()->text().endsWith(QStringLiteral(" Log Out")), qPrintable(menu()->logoutItem()->text()));
    // The user left the app store open.
    m_fixture->appState().setSelectedTab(ContentViewTab::apps);

    menu()->toggleDropdown();
    menu()->logoutItem()->click();
    QVERIFY(!menu()->isDropdownShown());
    QTRY_VERIFY(confirmationButton(QStringLiteral("Cancel")));
    QCOMPARE(menu()->logoutConfirmation()->text(), QStringLiteral("Are you sure you want to log out?"));

    confirmationButton(QStringLiteral("Cancel"))->click();
    QTRY_VERIFY(!menu()->logoutConfirmation());
    QTest::qWait(100);
    QVERIFY(m_auth->logouts().isEmpty());
    QVERIFY(m_fixture->account().isAuthenticated());

    menu()->toggleDropdown();
    menu()->logoutItem()->click();
    QTRY_VERIFY(confirmationButton(QStringLiteral("Log Out")));
    confirmationButton(QStringLiteral("Log Out"))->click();

    QTRY_COMPARE(m_auth->logouts().size(), 1);
    QTRY_VERIFY(!m_fixture->account().isAuthenticated());
    QTRY_COMPARE(m_view->currentScreen(), ContentScreen::welcome);
    QCOMPARE(m_view->sessionSetup().userName(), QStringLiteral("Profile"));
    QVERIFY(!m_fixture->appState().currentUser());
    QVERIFY(!m_fixture->appState().sseManager());
    // The next sign-in starts on the default screen.
    QCOMPARE(m_fixture->appState().selectedTab(), ContentViewTab::projects);
}

QTEST_MAIN(ShellProfileMenuTests)
#include "ShellProfileMenuTests.moc"
