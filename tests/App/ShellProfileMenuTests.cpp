/*
 * Tests the profile menu inside the signed-in main screen by sending real mouse and key events,
 * then reading back its state, its log lines and pixels grabbed from the window. Before each test,
 * init builds a fresh ShellFixture (fake backend, signed-in account, app state) and calls
 * showShellFor, which answers the profile request and builds a SignedInContentView. It then waits
 * for the main screen and the profile button. After each test, cleanup drops the view before
 * stopping the fixture. Confirmation dialogs are found by button text through confirmationButton,
 * and showShellFor can rebuild the view for another name, as the huge-name test does.
 */
#include "ShellScreensFixture.h"

#include "FakeAuthServer.h"
#include "SignedInContentView.h"
#include "LogCapture.h"

#include "App/ContentView.h"
#include "App/ProfileMenu.h"
#include "AppState/ContentViewTab.h"
#include "UI/DesignSystem/DisplayText.h"
#include "UI/DesignSystem/ReturnActivatesButtons.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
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
    void keyboardStaysInTheMenuAndThePopup();
    void menuIsOpaque();
    void popupCastsAShadow();
    void aHugeNameIsShownCutAndKeptWhole();

private:
    // Read from the current view on each call, so it follows whichever view showShellFor built
    // last.
    ProfileMenu *menu() const { return contentView()->profileMenu(); }
    void showShellFor(const QString &name);
    QPushButton *confirmationButton(const QString &text) const;

    // Built in init and torn down in cleanup; m_auth is built on its backend and records the
    // logout calls the tests check.
    std::unique_ptr<ShellFixture> m_fixture;
    std::unique_ptr<FakeAuthServer> m_auth;
    ContentView *contentView() const { return &m_shell->view(); }

    // Declared last so it is destroyed first; cleanup and showShellFor also reset it before the
    // fixture stops or a new view is built.
    std::unique_ptr<SignedInContentView> m_shell;
};

void ShellProfileMenuTests::init()
{
    m_fixture = std::make_unique<ShellFixture>();
    // A failed start fails the test here, before any view exists.
    QVERIFY(m_fixture->start());
    m_auth = std::make_unique<FakeAuthServer>(m_fixture->backend());
    showShellFor(QStringLiteral("Ada"));
    // The name comes from the profile reply that showShellFor registered, so this checks that
    // route reached the menu.
    QCOMPARE(menu()->userName(), QStringLiteral("Ada"));
    // The main screen is chosen before it is shown; keys reach only what shows.
    QTRY_VERIFY(menu()->profileButton()->isVisible());
}

void ShellProfileMenuTests::showShellFor(const QString &name)
{
    // The old view is destroyed before the route is replaced and a new view is built.
    m_shell.reset();
    // Registered before the view exists, so its first profile request gets this name; the username
    // stays ada whatever name is given.
    m_fixture->backend().on("GET", QStringLiteral("/users/profile"),
                            FakeBackend::Reply::json(200, ShellFixture::profileReply(QStringLiteral("ada"), name)));
    m_shell = std::make_unique<SignedInContentView>(m_fixture->appState(), m_fixture->account());
    // A fixed size leaves room for the menu and the popup; the pixel tests map panel points into
    // grabs of this window.
    contentView()->resize(1200, 700);
    contentView()->show();
    // Generous: one test sends a profile of ten megabytes.
    QTRY_COMPARE_WITH_TIMEOUT(contentView()->currentScreen(), ContentScreen::main, 60'000);
    // Fails the caller when the main screen has no profile menu, so later code can use menu()
    // without checks.
    QVERIFY(menu());
}

void ShellProfileMenuTests::cleanup()
{
    m_shell.reset();
    m_fixture->stop();
    m_fixture.reset();
}

QPushButton *ShellProfileMenuTests::confirmationButton(const QString &text) const
{
    // Null while no confirmation is open, which is why callers poll with QTRY_VERIFY until the
    // dialog exists.
    QMessageBox *box = menu()->logoutConfirmation();
    if (!box)
        return nullptr;
    // Matched by visible text, such as Cancel or Log Out; a matching button that is not a
    // QPushButton yields null.
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == text)
            return qobject_cast<QPushButton *>(button);
    }
    return nullptr;
}

void ShellProfileMenuTests::buttonTogglesMenu()
{
    // Captures the click handler's log lines: each click writes a before line and an after line at
    // critical level in the UI category.
    LogCapture log;
    QTest::mouseClick(menu()->profileButton(), Qt::LeftButton);
    // isDropdownShown flips at once on click, while the panel may become visible only later, hence
    // the polled check.
    QVERIFY(menu()->isDropdownShown());
    QTRY_VERIFY(menu()->dropdownPanel()->isVisible());
    QTest::mouseClick(menu()->profileButton(), Qt::LeftButton);
    QVERIFY(!menu()->isDropdownShown());

    // Each line must appear exactly once: the first click logs false then true, the second logs
    // true then false. A doubled handler or a missed toggle changes a count.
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
    // A click on the panel itself, centred and 5 pixels down, must not count as a click outside.
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(panel->width() / 2, 5));
    QVERIFY(menu()->isDropdownShown());

    // The panel's parent is the layer that catches clicks outside it; the point 20 pixels in from
    // its top right corner is taken to be off the panel.
    QWidget *layer = panel->parentWidget();
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(layer->width() - 20, 20));
    QVERIFY(!menu()->isDropdownShown());
}

void ShellProfileMenuTests::settingsOpensPopupThatClosesOnDimmedArea()
{
    menu()->toggleDropdown();
    // Choosing Settings closes the dropdown and opens the popup in the same step.
    menu()->settingsItem()->click();
    QVERIFY(!menu()->isDropdownShown());
    QVERIFY(contentView()->isSettingsPopupShown());

    // The popup view is looked up by object name inside the settings layer, the layer that dims
    // the rest of the window.
    QWidget *popup = contentView()->settingsLayer()->findChild<QWidget *>(QStringLiteral("SettingsPopupView"));
    QVERIFY(popup);
    // A click at 10,10 on the popup keeps it open; a later click at 5,5 on the layer, the dimmed
    // area, closes it.
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(contentView()->isSettingsPopupShown());
    QTest::mouseClick(contentView()->settingsLayer(), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!contentView()->isSettingsPopupShown());
}

// Escape closes the profile menu and the settings popup, wherever the
// keyboard focus sits inside them.
void ShellProfileMenuTests::escapeClosesMenuAndSettings_data()
{
    // opened picks the overlay to open; focusOnAButton moves the focus onto a button inside it
    // before Escape.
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
    // Key events go to the focus widget of the active window, so the window has to be active
    // first.
    contentView()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(contentView()));

    QTest::mouseClick(menu()->profileButton(), Qt::LeftButton);
    QVERIFY(menu()->isDropdownShown());
    if (opened == QLatin1String("settings")) {
        // Settings is reached through the open dropdown, as a user would reach it.
        QTest::mouseClick(menu()->settingsItem(), Qt::LeftButton);
        QVERIFY(contentView()->isSettingsPopupShown());
        // The Close button is found by object name in the settings layer.
        if (focusOnAButton)
            contentView()->settingsLayer()->findChild<QPushButton *>(QStringLiteral("closeSettingsButton"))->setFocus();
    } else if (focusOnAButton) {
        menu()->settingsItem()->setFocus();
    }
    // Polled because focus can land after events are handled, and Escape needs a focus widget to
    // reach.
    QTRY_VERIFY(QApplication::focusWidget());

    // As the keyboard sends it: to whatever has the focus in the window.
    QTest::keyClick(contentView()->windowHandle(), Qt::Key_Escape);

    // Both overlays must be gone and the screen must still be main, so Escape closed only the
    // overlay.
    QVERIFY(!menu()->isDropdownShown());
    QVERIFY(!contentView()->isSettingsPopupShown());
    QCOMPARE(contentView()->currentScreen(), ContentScreen::main);
}

void ShellProfileMenuTests::logOutAsksThenSignsOut()
{
    // The label is written as everywhere else.
    QVERIFY2(menu()->logoutItem()->text().endsWith(QStringLiteral(" Log Out")), qPrintable(menu()->logoutItem()->text()));
    // The user left the app store open.
    m_fixture->appState().setSelectedTab(ContentViewTab::apps);

    // Logout goes through a confirmation: the dropdown closes, and a QMessageBox appears, polled
    // for by its Cancel button.
    menu()->toggleDropdown();
    menu()->logoutItem()->click();
    QVERIFY(!menu()->isDropdownShown());
    QTRY_VERIFY(confirmationButton(QStringLiteral("Cancel")));
    QCOMPARE(menu()->logoutConfirmation()->text(), QStringLiteral("Are you sure you want to log out?"));
    // Its default button, the one Return presses, is the action asked for.
    QCOMPARE(menu()->logoutConfirmation()->defaultButton(), confirmationButton(QStringLiteral("Log Out")));

    // Cancel must close the box without a logout request; the 100 ms wait gives a stray request
    // time to reach the fake server before the empty check.
    confirmationButton(QStringLiteral("Cancel"))->click();
    QTRY_VERIFY(!menu()->logoutConfirmation());
    QTest::qWait(100);
    QVERIFY(m_auth->logouts().isEmpty());
    QVERIFY(m_fixture->account().isAuthenticated());

    // The whole flow runs again, since the cancelled box is gone.
    menu()->toggleDropdown();
    menu()->logoutItem()->click();
    QTRY_VERIFY(confirmationButton(QStringLiteral("Log Out")));
    confirmationButton(QStringLiteral("Log Out"))->click();

    // Confirming sends exactly one logout, after which the account, the view and the app state all
    // drop the session.
    QTRY_COMPARE(m_auth->logouts().size(), 1);
    QTRY_VERIFY(!m_fixture->account().isAuthenticated());
    QTRY_COMPARE(contentView()->currentScreen(), ContentScreen::welcome);
    // The welcome screen's session setup shows Profile rather than the old user's name.
    QCOMPARE(contentView()->sessionSetup().userName(), QStringLiteral("Profile"));
    // No current user and no event stream manager are left once signed out.
    QVERIFY(!m_fixture->appState().currentUser());
    QVERIFY(!m_fixture->appState().sseManager());
    // The next sign-in starts on the default screen.
    QCOMPARE(m_fixture->appState().selectedTab(), ContentViewTab::projects);
}

namespace {

// True when the focus widget is the overlay or lies inside it; false when either is null, so lost
// focus counts as leaving.
bool holds(const QWidget *overlay)
{
    const QWidget *focused = QApplication::focusWidget();
    return overlay && focused && (focused == overlay || overlay->isAncestorOf(focused));
}

} // namespace

// From the profile button by keys alone: the menu and then the popup hold
// the focus, a Save that runs keeps it in the popup, and the profile button
// has it back when the popup closes.
void ShellProfileMenuTests::keyboardStaysInTheMenuAndThePopup()
{
    // Makes Return press the focused button, which the Return key clicks below rely on.
    ReturnActivatesButtons::install();
    // The profile save is answered after 400 ms, so Save stays in flight while the focus is walked
    // with Backtab.
    FakeBackend::Reply slow = FakeBackend::Reply::json(200, R"({"success":true})");
    slow.delayMs = 400;
    m_fixture->backend().on("PATCH", QStringLiteral("/users/profile"), slow);
    contentView()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(contentView()));

    QPushButton *opener = menu()->profileButton();
    // TabFocusReason makes the focus look keyboard-given, as if the user had tabbed to the button.
    opener->setFocus(Qt::TabFocusReason);
    QTest::keyClick(opener, Qt::Key_Return);
    QVERIFY(menu()->isDropdownShown());
    // Kept now because the dropdown's layer is checked for hiding after Settings is chosen.
    QWidget *menuLayer = menu()->dropdownPanel()->parentWidget();
    // Four Tabs from wherever the focus is must keep the focus inside the panel, not the window
    // behind it.
    for (int step = 0; step < 4; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(holds(menu()->dropdownPanel()));
    }
    menu()->settingsItem()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(menu()->settingsItem(), Qt::Key_Return);
    // Return on Settings hides the menu layer and moves the focus into the settings layer.
    QVERIFY(!menuLayer->isVisible());
    QVERIFY(contentView()->isSettingsPopupShown());
    QWidget *layer = contentView()->settingsLayer();
    QVERIFY(holds(layer));

    auto *name = layer->findChild<QLineEdit *>(QStringLiteral("nameField"));
    // The field fills from the profile after the popup opens, so its text is polled for.
    QTRY_COMPARE(name->text(), QStringLiteral("Ada"));
    name->setFocus(Qt::TabFocusReason);
    // End, then typing, appends to the name: Ada becomes Adaline, the name checked after the save.
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, QStringLiteral("line"));
    auto *save = layer->findChild<QPushButton *>(QStringLiteral("saveButton"));
    // Save shows only once the field differs from the stored name, so it is polled for.
    QTRY_VERIFY(save->isVisible());
    save->setFocus(Qt::TabFocusReason);
    // Return starts the save. Save is disabled while the delayed PATCH runs, and the focus must
    // stay in the layer even though the focused button became disabled.
    QTest::keyClick(save, Qt::Key_Return);
    QVERIFY(!save->isEnabled());
    QVERIFY(holds(layer));
    // Eight Shift+Tab steps during the save must all stay in the layer; on failure the message
    // names the widget that took the focus.
    for (int step = 0; step < 8; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY2(holds(layer), qPrintable(QApplication::focusWidget()->objectName()));
    }
    // The save bar hides once the PATCH answers, up to 400 ms later.
    QTRY_VERIFY(!layer->findChild<QWidget *>(QStringLiteral("saveBar"))->isVisible());
    QVERIFY(holds(layer));
    // The sidebar shows the saved name at once.
    QCOMPARE(menu()->userName(), QStringLiteral("Adaline"));

    // Escape closes the popup and gives the focus back to the profile button where the chain
    // began.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!contentView()->isSettingsPopupShown());
    QCOMPARE(QApplication::focusWidget(), opener);
}

// Whatever lies under the open menu, its items are drawn the same.
void ShellProfileMenuTests::menuIsOpaque()
{
    menu()->toggleDropdown();
    QWidget *panel = menu()->dropdownPanel();
    QTRY_VERIFY(panel->isVisible());
    QWidget *layer = panel->parentWidget();
    // A plain widget sits under the panel's layer, exactly where the panel is, so its colour would
    // show through any see-through part of the panel.
    auto *under = new QWidget(layer->parentWidget());
    under->setAutoFillBackground(true);
    under->setGeometry(QRect(panel->mapTo(layer, QPoint(0, 0)), panel->size()));
    under->show();
    // stackUnder keeps it below the layer among its siblings, so it never covers the menu.
    under->stackUnder(layer);
    // Recolours the widget underneath and grabs the whole view. Two grabs differ at a pixel only
    // where that widget shows through.
    const auto drawnOver = [&](const QColor &colour) {
        QPalette palette = under->palette();
        palette.setColor(QPalette::Window, colour);
        under->setPalette(palette);
        return contentView()->grab().toImage();
    };
    const QImage overRed = drawnOver(Qt::red);
    const QImage overBlue = drawnOver(Qt::blue);
    // Grabs are in device pixels, so widget points are scaled by this ratio: at ratio 2, a point
    // mapped to 100,50 is read at 200,100.
    const qreal ratio = contentView()->devicePixelRatioF();
    // Inside the rounded corners, across the items.
    for (const QPoint point : {QPoint(panel->width() / 2, panel->height() / 2), QPoint(10, panel->height() - 10),
                               QPoint(panel->width() - 10, 10)}) {
        const QPoint at = panel->mapTo(contentView(), point) * ratio;
        QCOMPARE(overRed.pixelColor(at), overBlue.pixelColor(at));
    }
    // Deleted by hand, since its parent, the layer's parent, would otherwise keep it until the
    // view goes.
    delete under;
}

// The popup's panel casts a soft shadow all round on the dimmed window.
void ShellProfileMenuTests::popupCastsAShadow()
{
    // Room for the window to show beyond the shadow above and below the panel.
    contentView()->resize(1200, 1000);
    // Opens the popup directly, without going through the dropdown.
    menu()->openSettings();
    QVERIFY(contentView()->isSettingsPopupShown());
    QWidget *layer = contentView()->settingsLayer();
    QWidget *popup = layer->findChild<QWidget *>(QStringLiteral("SettingsPopupView"));
    // Polled until the popup is laid out, since its geometry gives the sample points.
    QTRY_VERIFY(popup->isVisible() && popup->width() > 0);
    // The grab of the layer holds the dimming and whatever the popup draws onto it.
    const QImage drawn = layer->grab().toImage();
    const qreal ratio = layer->devicePixelRatioF();
    const QRect panel = popup->geometry();
    // Points are scaled to device pixels before sampling, as in menuIsOpaque.
    const auto lightness = [&](QPoint at) { return drawn.pixelColor(at * ratio).lightness(); };
    // Just outside each edge against the same spot of the window further out.
    const QList<std::pair<QPoint, QPoint>> edges{
        {QPoint(panel.center().x(), panel.top() - 6), QPoint(panel.center().x(), panel.top() - 6 - 120)},
        {QPoint(panel.center().x(), panel.bottom() + 6), QPoint(panel.center().x(), panel.bottom() + 6 + 120)},
    };
    // Each pair compares a point 6 pixels past an edge with one 120 pixels further out. The near
    // point must be darker; the far point must lie inside the layer for the comparison to hold.
    for (const auto &[near, far] : edges) {
        QVERIFY(layer->rect().contains(far));
        QVERIFY2(lightness(near) < lightness(far), qPrintable(QStringLiteral("%1 vs %2").arg(lightness(near)).arg(lightness(far))));
    }
}

// A name of ten megabytes from the backend: the session keeps it whole (a
// later save sends it back unchanged), the menu shows a cut of it.
void ShellProfileMenuTests::aHugeNameIsShownCutAndKeptWhole()
{
    // Four characters of Ada and a space, plus ten million x: 10,000,004 characters in all.
    const QString huge = QStringLiteral("Ada ") + QString(10'000'000, u'x');
    // Rebuilds the view with this name in the profile reply; the 60-second wait in showShellFor
    // covers the large body.
    showShellFor(huge);
    // The session keeps every character, so its length must reach 10,000,004.
    QTRY_COMPARE_WITH_TIMEOUT(contentView()->sessionSetup().userName().size(), huge.size(), 60'000);
    // The menu's name starts like the profile name and is cut to exactly DisplayText::maxLength
    // characters.
    QTRY_VERIFY(menu()->userName().startsWith(QStringLiteral("Ada x")));
    QCOMPARE(menu()->userName().size(), DisplayText::maxLength);
    // The label's text and tooltip are each held to the same limit.
    auto *label = menu()->findChild<QLabel *>(QStringLiteral("profileNameLabel"));
    QVERIFY(label);
    QVERIFY(label->text().size() <= DisplayText::maxLength);
    QVERIFY(label->toolTip().size() <= DisplayText::maxLength);
}

// QTEST_MAIN supplies main and the application object the shown widgets need.
QTEST_MAIN(ShellProfileMenuTests)
#include "ShellProfileMenuTests.moc"
