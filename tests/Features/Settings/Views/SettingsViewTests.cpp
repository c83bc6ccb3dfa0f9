/*
 * Drives a SettingsView against the fixture's FakeBackend, checking how the screen loads and saves
 * the profile, fetches the picture, opens and closes its panels, and moves keyboard focus and
 * handles Escape. One AppState and one ActivityTrackingCoordinator are built in initTestCase and
 * shared by every test. Each test gets a fresh view from showScreen, and cleanup destroys it. init
 * clears the recorded requests and installs default GET and PATCH replies for the profile route,
 * which a test may replace before showing the screen. Assertions find widgets by object name and
 * read the requests the backend recorded.
 */
#include "AccountServiceFixture.h"
#include "LogCapture.h"

#include "API/Database/SupabaseService.h"
#include "ActivityTracking/ActivityTrackingCoordinator.h"
#include "AppState/AppState.h"
#include "Features/Settings/Models/UserSettings.h"
#include "Features/Settings/Views/PhotoUploadView.h"
#include "Features/Settings/Views/ProfilePictureView.h"
#include "Features/Settings/Views/ProfileSectionView.h"
#include "Features/Settings/Views/SettingsView.h"
#include "UI/DesignSystem/ReturnActivatesButtons.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;
using Panel = SettingsView::Panel;

// The settings screen against a real backend: the profile's load and save,
// the panels and the Escape key.
class SettingsViewTests : public QObject
{
    Q_OBJECT

    AccountServiceFixture m_fixture;
    // Routes set here answer the service's calls from the view, and the requests it records are
    // what the tests inspect.
    FakeBackend &m_backend = m_fixture.backend();
    // Kept across tests, so a current user set by one test stays until it is cleared, as
    // savedValuesReachTheStore does at its end.
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<ActivityTrackingCoordinator> m_tracking;
    // Recreated by showScreen and released in cleanup, so each test starts with a view that has
    // made its own profile load.
    std::unique_ptr<SettingsView> m_view;

    // A 200 JSON reply for the profile route. The extra text is spliced in just before the closing
    // braces of the profile object, so it must start with a comma, as the avatar_url pair in the
    // picture test does.
    static Reply profile(const QString &extra = QString())
    {
        return Reply::json(200, (uR"({"success":true,"profile":{"user_id":"u1","name":"Ada","username":"ada",)"_s
                                 uR"("bio":"Math","website":"ada.dev")"_s
                                 + extra + u"}}"_s)
                                    .toUtf8());
    }

    // Constructing the view starts the profile load. The fixed 900 by 700 size is the area that
    // entriesOpenPanels measures panels against.
    void showScreen()
    {
        m_view = std::make_unique<SettingsView>(m_fixture.service(), *m_appState, *m_tracking);
        m_view->resize(900, 700);
        m_view->show();
    }

    // The screen once its profile load has come back.
    void showLoadedScreen()
    {
        showScreen();
        // The reply comes back asynchronously through the fixture's server, hence the wait of up
        // to ten seconds.
        QTRY_COMPARE_WITH_TIMEOUT(text(u"nameText"_s), u"Ada"_s, 10'000);
    }

    // These helpers dereference the lookup without checking it, so a wrong object name crashes the
    // test instead of failing an assertion.
    QString text(const QString &name) const { return m_view->findChild<QLabel *>(name)->text(); }
    QLineEdit *field(const QString &name) const { return m_view->findChild<QLineEdit *>(name); }
    void click(const QString &name) { QTest::mouseClick(m_view->findChild<QPushButton *>(name), Qt::LeftButton); }

    // Whether the keyboard is in the panel's overlay.
    bool focusIsIn(Panel panel) const
    {
        QWidget *shown = m_view->panelWidget(panel);
        QWidget *focused = QApplication::focusWidget();
        // A panel sits inside an overlay that is its parent widget, and focus counts as inside if
        // it is on that overlay or any widget under it. Returns false when the panel has no widget
        // or nothing has focus.
        return shown && focused && (focused == shown->parentWidget() || shown->parentWidget()->isAncestorOf(focused));
    }

    // The control the panel opens from, focused as the keyboard leaves it.
    QWidget *focusOpener(const QString &opener)
    {
        // The picture opens the photo sheet only in edit mode, so edit mode is entered first; any
        // other opener is an entry button looked up by name.
        if (opener == u"picture"_s) {
            click(u"editButton"_s);
            // The focus reason makes the focus arrive as if reached by Tab.
            m_view->profileSection()->picture()->setFocus(Qt::TabFocusReason);
            return m_view->profileSection()->picture();
        }
        auto *entry = m_view->findChild<QPushButton *>(opener);
        entry->setFocus(Qt::TabFocusReason);
        return entry;
    }

    // Keeps only the PATCH requests, leaving out the GET made on load, so a count covers saves
    // alone.
    QList<FakeBackend::Request> profilePatches() const
    {
        QList<FakeBackend::Request> patches;
        for (const FakeBackend::Request &request : m_backend.requestsTo(u"/users/profile"_s)) {
            if (request.method == "PATCH")
                patches.append(request);
        }
        return patches;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The fixture's server must be running before the service is used. ReturnActivatesButtons
        // is installed once for the whole run, before any test presses Return on a focused button.
        QVERIFY(m_fixture.start());
        ReturnActivatesButtons::install();
        AppState::Services services;
        services.account = &m_fixture.service();
        m_appState = std::make_unique<AppState>(services);
        m_tracking = std::make_unique<ActivityTrackingCoordinator>();
    }

    void cleanupTestCase()
    {
        // Released at the end of the run, before the fixture whose service AppState was given a
        // pointer to.
        m_tracking.reset();
        m_appState.reset();
    }

    void init()
    {
        // Clearing makes request counts per test. Registering the routes again undoes any reply a
        // previous test set for the same method and route.
        m_backend.clearRequests();
        m_backend.on("GET", u"/users/profile"_s, profile());
        m_backend.on("PATCH", u"/users/profile"_s, Reply::json(200, R"({"success":true})"));
    }

    // Destroying the view closes it and any open panels before the next test builds a new one.
    void cleanup() { m_view.reset(); }

    // Each showing loads the profile; the website is not shown.
    void showingLoadsTheProfile()
    {
        showLoadedScreen();
        QCOMPARE(text(u"bioText"_s), u"Math"_s);
        QCOMPARE(m_view->userSettings().username(), u"ada"_s);
        // The reply carries a website, yet the settings keep it empty.
        QVERIFY(m_view->userSettings().website().isEmpty());
        QCOMPARE(text(u"settingsTitle"_s), u"kestrin settings"_s);
        QCOMPARE(m_view->findChild<QLabel *>(u"settingsTitle"_s)->font().family(), u"DejaVu Serif"_s);
    }

    // A profile that arrives after the user typed keeps what was typed.
    void lateLoadKeepsTypedText()
    {
        Reply late = profile();
        // The 300 ms delay lets the edit and the typing happen before the profile arrives. The bio
        // filling in with Math shows the load has landed, and the name field must still hold what
        // was typed.
        late.delayMs = 300;
        m_backend.on("GET", u"/users/profile"_s, late);
        showScreen();
        click(u"editButton"_s);
        QTest::keyClicks(field(u"nameField"_s), u"Grace"_s);
        QTRY_COMPARE_WITH_TIMEOUT(field(u"bioField"_s)->text(), u"Math"_s, 10'000);
        QCOMPARE(field(u"nameField"_s)->text(), u"Grace"_s);
        QCOMPARE(m_view->userSettings().name(), u"Grace"_s);
    }

    // Done sends the values; an emptied bio is sent empty, an emptied name
    // not at all, and the stored name shows again.
    void doneSendsTheProfile_data()
    {
        // Each row gives the text typed into the name and bio fields, the exact compact body of
        // the single PATCH, and the name shown after leaving edit mode. QJsonObject keeps its keys
        // sorted, so the compacted body lists bio, name and username in that order.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("bio");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shownName");
        QTest::newRow("changed name") << u"Grace"_s << u"Math"_s
                                      << QByteArray(R"({"bio":"Math","name":"Grace","username":"ada"})") << u"Grace"_s;
        QTest::newRow("cleared bio") << u"Ada"_s << QString() << QByteArray(R"({"bio":"","name":"Ada","username":"ada"})")
                                     << u"Ada"_s;
        QTest::newRow("emptied name") << QString() << u"Math"_s << QByteArray(R"({"bio":"Math","username":"ada"})")
                                      << u"Ada"_s;
        // A name of spaces only counts as emptied: no name key is sent, and the shown name falls
        // back to the stored Ada.
        QTest::newRow("blank name") << u"   "_s << u"Math"_s << QByteArray(R"({"bio":"Math","username":"ada"})")
                                    << u"Ada"_s;
    }

    void doneSendsTheProfile()
    {
        QFETCH(QString, name);
        QFETCH(QString, bio);
        QFETCH(QByteArray, body);
        QFETCH(QString, shownName);
        showLoadedScreen();
        click(u"editButton"_s);
        // editButton toggles: the first click enters edit mode and the second is Done, which
        // sends.
        QVERIFY(m_view->isEditing());
        // Each field is cleared with select all and Backspace before typing. A null QString row
        // types nothing, so that field is left empty.
        for (const auto &[fieldName, value] : {std::pair{u"nameField"_s, name}, std::pair{u"bioField"_s, bio}}) {
            field(fieldName)->selectAll();
            QTest::keyClick(field(fieldName), Qt::Key_Backspace);
            QTest::keyClicks(field(fieldName), value);
        }
        // Created just before Done, so only log lines from this save are counted.
        LogCapture log;
        click(u"editButton"_s);
        QVERIFY(!m_view->isEditing());
        QCOMPARE(text(u"nameText"_s), shownName);
        QTRY_COMPARE_WITH_TIMEOUT(profilePatches().size(), 1, 10'000);
        // The body is compacted before comparison, so it must match the row byte for byte, key
        // order included.
        QCOMPARE(QJsonDocument(profilePatches().first().jsonBody()).toJson(QJsonDocument::Compact), body);
        QTRY_COMPARE(log.count(Logger::Level::Info, Logger::Category::UI, u"User details updated successfully"_s), 1);
        QVERIFY(!m_view->findChild<QLabel *>(u"saveErrorLabel"_s)->isVisible());
    }

    // A refused save says so under the header; the values stay.
    void failedDoneShowsTheMessage()
    {
        // Every save on this screen is refused with a 500.
        m_backend.on("PATCH", u"/users/profile"_s, Reply::text(500, "fault"));
        showLoadedScreen();
        click(u"editButton"_s);
        // The loaded bio is Math, so the typed text follows it and gives Math and tea.
        QTest::keyClicks(field(u"bioField"_s), u" and tea"_s);
        click(u"editButton"_s);
        auto *line = m_view->findChild<QLabel *>(u"saveErrorLabel"_s);
        QTRY_VERIFY_WITH_TIMEOUT(line->isVisible(), 10'000);
        QCOMPARE(line->text(), u"Failed to save. Please try again."_s);
        // The failure still leaves edit mode, and the shown bio keeps the typed value rather than
        // returning to the stored one.
        QVERIFY(!m_view->isEditing());
        QCOMPARE(text(u"bioText"_s), u"Math and tea"_s);

        // Editing again clears the line.
        click(u"editButton"_s);
        QVERIFY(!line->isVisible());
    }

    // The picture: fetched over http(s) only; a replaced one again, past any cache.
    void pictureLoadsOverHttpAndAgainWhenReplaced()
    {
        // A real PNG encoded in memory, so the picture view gets bytes it can decode.
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::red);
        QBuffer bytes;
        bytes.open(QIODevice::WriteOnly);
        image.save(&bytes, "PNG");
        Reply png;
        png.body = bytes.data();
        m_backend.on("GET", u"/avatar.png"_s, png);
        m_backend.on("GET", u"/users/profile"_s,
                     profile(u",\"avatar_url\":\"%1/avatar.png\""_s.arg(m_fixture.server().baseUrl())));
        showLoadedScreen();
        ProfilePictureView *picture = m_view->profileSection()->picture();
        QTRY_VERIFY_WITH_TIMEOUT(picture->showsLoadedPicture(), 10'000);
        // The first fetch goes to the plain URL, with no query string.
        QVERIFY(m_backend.requestsTo(u"/avatar.png"_s).first().query.isEmpty());

        // Replacing the avatar with the same URL fetches it again with v=1 appended, so a cached
        // copy of the old picture is not reused. The stored avatarUrl keeps the URL without the
        // query.
        m_view->userSettings().noteAvatarReplaced(m_fixture.server().baseUrl() + u"/avatar.png"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.requestsTo(u"/avatar.png"_s).size(), 2, 10'000);
        QCOMPARE(m_backend.requestsTo(u"/avatar.png"_s).last().query, u"v=1"_s);
        QTRY_VERIFY_WITH_TIMEOUT(picture->showsLoadedPicture(), 10'000);
        QCOMPARE(m_view->userSettings().avatarUrl(), m_fixture.server().baseUrl() + u"/avatar.png"_s);

        // Any other scheme shows the default picture at once, without a fetch.
        m_view->userSettings().setAvatarUrl(u"file:///etc/passwd"_s);
        // A non-http scheme starts no load at all and falls straight back to the default picture.
        QVERIFY(!picture->isLoading());
        QVERIFY(!picture->showsLoadedPicture());
    }

    // The entries open their panels; the backdrop closes them.
    void entriesOpenPanels_data()
    {
        // Each row gives the entry button, the panel it opens, the object name of the content
        // widget, and the largest size the panel may take inside the 900 by 700 view.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<Panel>("panel");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QSize>("largest");
        QTest::newRow("memory") << u"memoryEntry"_s << Panel::memory << u"ManageMemoryView"_s << QSize(600, 500);
        QTest::newRow("preferences") << u"preferencesEntry"_s << Panel::preferences << u"PreferencesView"_s
                                     << QSize(500, 400);
        QTest::newRow("permissions") << u"permissionsEntry"_s << Panel::permissions
                                     << u"activityTrackingSettingsView"_s << QSize(600, 400);
        QTest::newRow("feedback") << u"feedbackEntry"_s << Panel::feedback << u"feedbackCard"_s << QSize(900, 700);
    }

    void entriesOpenPanels()
    {
        QFETCH(QString, entry);
        QFETCH(Panel, panel);
        QFETCH(QString, content);
        QFETCH(QSize, largest);
        showLoadedScreen();
        click(entry);
        QVERIFY(m_view->isPanelShown(panel));
        QWidget *shown = m_view->panelWidget(panel);
        // The content may be the panel widget itself or a widget somewhere under it.
        auto *inner = shown->objectName() == content ? shown : shown->findChild<QWidget *>(content);
        QVERIFY(inner);
        QVERIFY(shown->width() <= largest.width() && shown->height() <= largest.height());
        // A click on the panel stays there; one on the backdrop closes it.
        QTest::mouseClick(inner, Qt::LeftButton, {}, QPoint(inner->width() / 2, 5));
        QVERIFY(m_view->isPanelShown(panel));
        QTest::mouseClick(shown->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!m_view->isPanelShown(panel));
    }

    // In edit mode a click on the picture opens the photo sheet, at its fixed size.
    void pictureOpensThePhotoSheetInEditMode()
    {
        showLoadedScreen();
        ProfilePictureView *picture = m_view->profileSection()->picture();
        // Outside edit mode, a click on the picture opens nothing.
        QTest::mouseClick(picture, Qt::LeftButton);
        QVERIFY(!m_view->isPanelShown(Panel::photoUpload));
        click(u"editButton"_s);
        QTest::mouseClick(picture, Qt::LeftButton);
        QVERIFY(m_view->isPanelShown(Panel::photoUpload));
        // The photo sheet has a fixed size of 520 by 480, whatever the view's size.
        QCOMPARE(m_view->panelWidget(Panel::photoUpload)->size(), QSize(520, 480));
        QVERIFY(m_view->panelWidget(Panel::photoUpload)->findChild<QWidget *>(u"photoUploadView"_s));
        // Its backdrop does not close it; its own Cancel does.
        QTest::mouseClick(m_view->panelWidget(Panel::photoUpload)->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(m_view->isPanelShown(Panel::photoUpload));
        // The click helper searches the whole view; the only panel open is the photo sheet, so its
        // Cancel is the one pressed.
        click(u"cancelButton"_s);
        QVERIFY(!m_view->isPanelShown(Panel::photoUpload));
    }

    // A saved profile and an uploaded picture are the signed-in user's at
    // once, for every screen that shows them.
    void savedValuesReachTheStore()
    {
        // The user id matches the profile's u1 and no bio is set, so after the save both the name
        // and the bio come from the saved values.
        m_appState->setCurrentUser(User::fromJson(QJsonObject{{u"user_id"_s, u"u1"_s}, {u"name"_s, u"Ada"_s}}));
        showLoadedScreen();
        click(u"editButton"_s);
        field(u"nameField"_s)->selectAll();
        QTest::keyClicks(field(u"nameField"_s), u"Grace"_s);
        click(u"editButton"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_appState->currentUser()->name(), std::optional<QString>(u"Grace"_s), 10'000);
        QCOMPARE(m_appState->currentUser()->bio(), std::optional<QString>(u"Math"_s));

        // Compared without waiting: the avatar reaches the store within the call itself.
        m_view->userSettings().noteAvatarReplaced(u"https://cdn.example/new.png"_s);
        QCOMPARE(m_appState->currentUser()->avatarUrl(), std::optional<QString>(u"https://cdn.example/new.png"_s));
        // Cleared so that later tests, which share the AppState, see no signed-in user.
        m_appState->setCurrentUser(std::nullopt);
    }

    // Opened from the keyboard, each panel takes the focus and holds it; Escape
    // closes it and its opener has the focus back.
    void panelsHoldTheKeyboard_data()
    {
        // The key is stored as an int and cast back to Qt::Key when pressed. The picture rows
        // check both Return and Space on the same opener.
        QTest::addColumn<QString>("opener");
        QTest::addColumn<Panel>("panel");
        QTest::addColumn<int>("key");
        QTest::newRow("memory") << u"memoryEntry"_s << Panel::memory << int(Qt::Key_Return);
        QTest::newRow("preferences") << u"preferencesEntry"_s << Panel::preferences << int(Qt::Key_Return);
        QTest::newRow("permissions") << u"permissionsEntry"_s << Panel::permissions << int(Qt::Key_Return);
        QTest::newRow("feedback") << u"feedbackEntry"_s << Panel::feedback << int(Qt::Key_Space);
        QTest::newRow("photo sheet by Return") << u"picture"_s << Panel::photoUpload << int(Qt::Key_Return);
        QTest::newRow("photo sheet by Space") << u"picture"_s << Panel::photoUpload << int(Qt::Key_Space);
    }

    void panelsHoldTheKeyboard()
    {
        QFETCH(QString, opener);
        QFETCH(Panel, panel);
        QFETCH(int, key);
        showLoadedScreen();
        // Making the view the active window lets focusWidget report the focus changes the test
        // checks.
        QApplication::setActiveWindow(m_view.get());
        QWidget *from = focusOpener(opener);
        QCOMPARE(QApplication::focusWidget(), from);
        QTest::keyClick(from, Qt::Key(key));
        QVERIFY(m_view->isPanelShown(panel));
        QVERIFY(focusIsIn(panel));
        // Tab and Shift+Tab go round the panel's controls only.
        for (int step = 0; step < 12; ++step) {
            QTest::keyClick(QApplication::focusWidget(), step < 6 ? Qt::Key_Tab : Qt::Key_Backtab,
                            step < 6 ? Qt::NoModifier : Qt::ShiftModifier);
            QVERIFY2(focusIsIn(panel), qPrintable(QApplication::focusWidget()->objectName()));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!m_view->isPanelShown(panel));
        // Escape must hand the focus back to the exact widget that opened the panel.
        QCOMPARE(QApplication::focusWidget(), from);
    }

    // The button that sends is disabled while its request runs: the focus
    // stays in the panel meanwhile, and goes back to the entry when the
    // panel closes after the success.
    void sendingKeepsTheFocusInThePanel_data()
    {
        // The photo upload route is built from the fixture service's current user id when this
        // data function runs, so that user must exist by then.
        QTest::addColumn<QString>("opener");
        QTest::addColumn<Panel>("panel");
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("route");
        QTest::newRow("feedback") << u"feedbackEntry"_s << Panel::feedback << u"feedbackEditor"_s
                                  << u"feedbackSendButton"_s << QByteArray("POST") << u"/feedback"_s;
        QTest::newRow("preferences") << u"preferencesEntry"_s << Panel::preferences << u"preferencesEditor"_s
                                     << u"preferencesSaveButton"_s << QByteArray("PUT") << u"/users/preferences"_s;
        // No editor: a picture is chosen instead.
        QTest::newRow("photo upload") << u"picture"_s << Panel::photoUpload << QString() << u"uploadButton"_s
                                      << QByteArray("POST")
                                      << u"/storage/v1/object/kestrin/profiles/%1.jpg"_s.arg(
                                             m_fixture.service().currentUser()->id());
    }

    void sendingKeepsTheFocusInThePanel()
    {
        QFETCH(QString, opener);
        QFETCH(Panel, panel);
        QFETCH(QString, editor);
        QFETCH(QString, button);
        QFETCH(QByteArray, method);
        QFETCH(QString, route);
        // Preferences load a theme before their editor is used; the route is registered for every
        // row but only that panel asks for it.
        m_backend.on("GET", u"/users/preferences"_s, Reply::json(200, R"({"success":true,"preferences":{"theme":"dark"}})"));
        Reply slow = Reply::json(200, R"({"success":true})");
        // The 400 ms delay keeps the send button disabled long enough to check the focus and press
        // keys while the request is in flight.
        slow.delayMs = 400;
        m_backend.on(method, route, slow);
        showLoadedScreen();
        QApplication::setActiveWindow(m_view.get());
        QWidget *from = focusOpener(opener);
        QTest::keyClick(from, Qt::Key_Return);
        QVERIFY(m_view->isPanelShown(panel));

        auto *send = m_view->panelWidget(panel)->findChild<QAbstractButton *>(button);
        QVERIFY(send);
        // An empty editor marks the photo row: an image is dropped on the upload view instead of
        // text being typed.
        if (editor.isEmpty()) {
            QImage picture(300, 200, QImage::Format_RGB32);
            picture.fill(Qt::darkMagenta);
            QMimeData dropped;
            dropped.setImageData(picture);
            m_view->panelWidget(panel)->findChild<PhotoUploadView *>()->handleDrop(&dropped);
        } else {
            auto *text = m_view->panelWidget(panel)->findChild<QPlainTextEdit *>(editor);
            // The editor is written only once it is writable and visible, which can follow the
            // panel's own load.
            QTRY_VERIFY_WITH_TIMEOUT(!text->isReadOnly() && text->isVisible(), 10'000);
            text->setPlainText(uR"({"theme":"light"})"_s);
        }
        QTRY_VERIFY_WITH_TIMEOUT(send->isEnabled() && send->isVisible(), 10'000);
        send->setFocus(Qt::TabFocusReason);
        QTest::keyClick(send, Qt::Key_Return);
        // Checked right after Return, well inside the 400 ms the reply takes.
        QVERIFY(!send->isEnabled());
        QVERIFY(focusIsIn(panel));
        // A key meant for the disabled button reaches nothing behind the panel.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(focusIsIn(panel));
        QVERIFY(m_view->isPanelShown(panel));

        // The panel closes by itself once the delayed success arrives.
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->isPanelShown(panel), 15'000);
        const QList<FakeBackend::Request> sent = m_backend.requestsTo(route);
        // Exactly one request with the row's method reached the route, so the Space pressed during
        // sending did not send a second time.
        QCOMPARE(std::count_if(sent.begin(), sent.end(), [&](const auto &request) { return request.method == method; }),
                 1);
        QCOMPARE(QApplication::focusWidget(), from);
    }

    // Escape closes the top panel each time, down to the last.
    void escapeClosesPanelsInOrder()
    {
        showLoadedScreen();
        // All five panels are shown directly through setPanelShown, without their entries.
        for (const Panel panel : {Panel::permissions, Panel::feedback, Panel::preferences, Panel::memory,
                                  Panel::photoUpload})
            m_view->setPanelShown(panel, true);

        // Sends Escape straight to the view and reports whether the view accepted it.
        const auto escape = [this] {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(m_view.get(), &key);
            return key.isAccepted();
        };
        // The closing order is not the reverse of the showing order above, so which panel is on
        // top comes from the view itself, not from the order the panels were shown in.
        for (const Panel panel : {Panel::photoUpload, Panel::feedback, Panel::permissions, Panel::preferences,
                                  Panel::memory}) {
            QVERIFY(m_view->isPanelShown(panel));
            QVERIFY(escape());
            QVERIFY(!m_view->isPanelShown(panel));
        }
        // With no panel left, the view does not accept Escape.
        QVERIFY(!escape());
    }
};

// Supplies main with an application object. The moc include is needed because the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(SettingsViewTests)
#include "SettingsViewTests.moc"
