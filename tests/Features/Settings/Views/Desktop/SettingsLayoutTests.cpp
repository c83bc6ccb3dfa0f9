/*
 * Runs the layout audit over the settings screen, its panels and sheets, and the settings popup,
 * each given the room the app window would leave it. initTestCase signs in once and registers
 * profile, preferences and memories replies whose long texts press on the layout. It also builds
 * one app state and one stub coordinator, which are kept until cleanupTestCase. Each row places a
 * view in a fresh top-level window sized from the screen's available area and drives it to a
 * state: editing, a panel, a dropped picture, a tab, or an edit that brings up the save bar. It
 * then waits for a widget that appears once loading ends and retries the audit until it finds no
 * fault or kSettleMs passes.
 */
#include "AccountServiceFixture.h"
#include "LayoutAudit.h"

#include "ActivityTracking/ActivityTrackingCoordinator.h"
#include "API/Database/SupabaseService.h"
#include "AppState/AppState.h"
#include "Features/Settings/Models/UserSettings.h"
#include "Features/Settings/Views/MemoryRowView.h"
#include "Features/Settings/Views/PhotoUploadView.h"
#include "Features/Settings/Views/SettingsPopupView.h"
#include "Features/Settings/Views/SettingsView.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using Panel = SettingsView::Panel;

namespace {

// Long enough to need more room than a column has at this scale.
constexpr auto kProfile = R"({"success":true,"profile":{"user_id":"user-1","name":"Ada Augusta King-Noel Lovelace",)"
                          R"("username":"ada","bio":"Writes the first programs for engines that do not exist yet, )"
                          R"(and notes on what they could do","website":"https:\/\/ada.example",)"
                          R"("allow_audio_recording":false}})";
// Five memories, one far longer than the rest, so the personalization tab and memory panel must
// handle a long row.
constexpr auto kMemories = R"({"success":true,"memories":[{"memory_id":"m-1","content":"Lives in Porto"},)"
                           R"({"memory_id":"m-2","content":"Walks along the river every morning before work, )"
                           R"(whatever the weather, and takes the long way round on Fridays"},)"
                           R"({"memory_id":"m-3","content":"Prefers tea"},{"memory_id":"m-4","content":"Plays chess"},)"
                           R"({"memory_id":"m-5","content":"Reads before sleeping"}]})";

// The room the program's window leaves each view on this screen: the window
// fills the screen's available area, less its frame and menu bar; the main
// pane is what is left beside the sidebar (240) and the pane's margins, the
// settings popup's layer keeps a 12 px margin around it.
// How long a layout may take to settle after a load or an animation.
constexpr int kSettleMs = 10'000;

// Takes the 240 px sidebar plus 20 px of margins off the width and 60 px off the height; an
// available area of 800 x 460 leaves 540 x 400.
QSize paneRoom(const QSize &available)
{
    return available - QSize(240 + 20, 60);
}
// Takes 12 px from each side (24) off the width, and 40 plus the same 24 off the height; 800 x 460
// leaves 776 x 396.
QSize popupRoom(const QSize &available)
{
    return available - QSize(24, 40 + 24);
}

// Joins the audit's faults one per line for the failure message, or gives "no fault" when the list
// is empty.
QString faultText(const QStringList &faults)
{
    return faults.isEmpty() ? u"no fault"_s : faults.join(u'\n');
}

} // namespace

// The settings screen, its panels and sheets and the settings popup at
// twice the scale on a 1600 x 1000 screen, through the layout audit: every
// label, field and button inside its parent and the screen, no text cut
// without an ellipsis, no field lower than its font.
class SettingsLayoutTests : public QObject
{
    Q_OBJECT

    AccountServiceFixture m_fixture;
    FakeBackend &m_backend = m_fixture.backend();
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<ActivityTrackingCoordinator> m_coordinator;
    // Owns the top-level window; the view under test is reparented into it, so resetting m_window
    // deletes the view too.
    std::unique_ptr<QWidget> m_window;

    // In device-independent pixels, the units the room helpers work in.
    QSize available() const { return QGuiApplication::primaryScreen()->availableGeometry().size(); }

    // A top-level window of `size` holding `view`, shown where the window
    // manager puts it.
    template<typename View>
    View *showIn(const QSize &size, View *view)
    {
        // Replacing m_window deletes any earlier window.
        m_window = std::make_unique<QWidget>();
        m_window->setObjectName(u"room"_s);
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The window takes ownership of view; the returned pointer stays valid only while m_window
        // lives.
        view->setParent(m_window.get());
        layout->addWidget(view);
        m_window->resize(size);
        // Starts at the available area's top-left, so the window begins inside the screen.
        m_window->move(QGuiApplication::primaryScreen()->availableGeometry().topLeft());
        m_window->show();
        // QVERIFY returns from the function it is in; wrapping it in a lambda lets it fail the
        // test while this template still returns a View pointer.
        [&] { QVERIFY(QTest::qWaitForWindowExposed(m_window.get())); }();
        return view;
    }

    void expectNoFaults()
    {
        QStringList faults;
        // faults is assigned inside the condition, so the failure message shows the last audit's
        // list; the macro retries until the list is empty or kSettleMs passes.
        QTRY_VERIFY2_WITH_TIMEOUT((faults = LayoutAudit::faults(m_window.get())).isEmpty(), qPrintable(faultText(faults)),
                                  kSettleMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.start());
        m_fixture.server().signIn();
        m_backend.on("GET", u"/users/profile"_s, FakeBackend::Reply::json(200, kProfile));
        m_backend.on("GET", u"/users/preferences"_s,
                     FakeBackend::Reply::json(200, R"({"success":true,"preferences":{"theme":"dark"}})"));
        m_backend.on("GET", u"/users/memories"_s, FakeBackend::Reply::json(200, kMemories));
        m_appState = std::make_unique<AppState>(AppState::Services{&m_fixture.service(), {}, {}});
        ActivityTrackingCoordinator::Services services;
        // Stub recorder callbacks: one reports false, one completes with true, one completes with
        // nothing.
        services.continuousRecorder = {[] { return false; }, []() -> QCoro::Task<bool> { co_return true; },
                                       []() -> QCoro::Task<> { co_return; }};
        services.setContinuousRecording = [this](bool recording) { m_appState->setIsContinuousRecording(recording); };
        m_coordinator = std::make_unique<ActivityTrackingCoordinator>(std::move(services));
    }

    void cleanup() { m_window.reset(); }

    void cleanupTestCase()
    {
        m_coordinator.reset();
        m_appState.reset();
    }

    // The desktop is the one the layouts are read on.
    void theScreenIsTwiceTheScale()
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        // The geometry is in device-independent pixels: at ratio 2 the 1600 x 1000 screen reads as
        // 800 x 500.
        QCOMPARE(screen->devicePixelRatio(), 2.0);
        QCOMPARE(screen->geometry().size(), QSize(800, 500));
    }

    void settingsScreen_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<int>("panel"); // -1: none
        QTest::addColumn<QString>("ready"); // a widget shown once the panel has loaded

        QTest::newRow("screen") << false << -1 << u"memoryEntry"_s;
        QTest::newRow("profile editing") << true << -1 << u"bioField"_s;
        QTest::newRow("memory panel") << false << int(Panel::memory) << u"memoryRow"_s;
        QTest::newRow("preferences panel") << false << int(Panel::preferences) << u"preferencesEditor"_s;
        QTest::newRow("permissions panel") << false << int(Panel::permissions) << u"audioRecordingSwitch"_s;
        QTest::newRow("feedback sheet") << false << int(Panel::feedback) << u"feedbackEditor"_s;
        QTest::newRow("photo sheet") << true << int(Panel::photoUpload) << u"chooseFromFilesButton"_s;
        // This row differs from the one above only in its ready widget, which is also what makes
        // the test drop a picture on the sheet.
        QTest::newRow("photo sheet with a picture") << true << int(Panel::photoUpload) << u"uploadButton"_s;
    }
    void settingsScreen()
    {
        QFETCH(bool, editing);
        QFETCH(int, panel);
        QFETCH(QString, ready);
        auto *view = showIn(paneRoom(available()), new SettingsView(m_fixture.service(), *m_appState, *m_coordinator));
        // Waits until the profile has reached the user settings before editing or opening a panel.
        QTRY_COMPARE_WITH_TIMEOUT(view->userSettings().username(), u"ada"_s, 10'000);
        if (editing)
            QTest::mouseClick(view->findChild<QPushButton *>(u"editButton"_s), Qt::LeftButton);
        if (panel >= 0) {
            // Turns the row's int back into the Panel value.
            view->setPanelShown(Panel(panel), true);
            QVERIFY(view->isPanelShown(Panel(panel)));
        }
        // Drops a 300 x 200 filled image on the photo sheet through its drop handler, so the sheet
        // shows its picture state before the audit.
        if (ready == "uploadButton"_L1) {
            auto *sheet = view->panelWidget(Panel::photoUpload)->findChild<PhotoUploadView *>();
            QImage picture(300, 200, QImage::Format_RGB32);
            picture.fill(Qt::darkMagenta);
            QMimeData dropped;
            dropped.setImageData(picture);
            sheet->handleDrop(&dropped);
        }
        // The widget is looked up on every retry, so the wait covers both its creation and its
        // becoming visible.
        QTRY_VERIFY_WITH_TIMEOUT(view->findChild<QWidget *>(ready) && view->findChild<QWidget *>(ready)->isVisible(),
                                 10'000);
        expectNoFaults();
    }

    void settingsPopup_data()
    {
        QTest::addColumn<SettingsPopupView::SettingsTab>("tab");
        QTest::addColumn<bool>("edited");
        QTest::newRow("general") << SettingsPopupView::SettingsTab::general << false;
        QTest::newRow("general with the save bar") << SettingsPopupView::SettingsTab::general << true;
        QTest::newRow("personalization") << SettingsPopupView::SettingsTab::personalization << false;
        QTest::newRow("personalization with the save bar") << SettingsPopupView::SettingsTab::personalization << true;
    }
    void settingsPopup()
    {
        QFETCH(SettingsPopupView::SettingsTab, tab);
        QFETCH(bool, edited);
        const QSize room = popupRoom(available());
        // Created without a parent and with an empty dismiss callback; showIn reparents it into
        // the window.
        auto *popup = new SettingsPopupView(m_fixture.service(), *m_appState, *m_coordinator, [] {});
        // As the layer under it does: as large as allowed, within the room.
        QVERIFY2(popup->minimumSizeHint().width() <= room.width() && popup->minimumSizeHint().height() <= room.height(),
                 qPrintable(u"needs %1x%2"_s.arg(popup->minimumSizeHint().width()).arg(popup->minimumSizeHint().height())));
        // Sized to its maximum, cut down to the room, after the check above that its minimum fits.
        showIn(popup->maximumSize().boundedTo(room), popup);
        QTRY_COMPARE_WITH_TIMEOUT(popup->findChild<QLineEdit *>(u"nameField"_s)->text(),
                                  u"Ada Augusta King-Noel Lovelace"_s, 10'000);
        // permissionsLoaded becomes visible once the permissions have loaded.
        QTRY_VERIFY_WITH_TIMEOUT(popup->findChild<QWidget *>(u"permissionsLoaded"_s)->isVisible(), 10'000);
        if (edited) {
            auto *name = popup->findChild<QLineEdit *>(u"nameField"_s);
            name->setFocus();
            // One typed character makes the name edited, which must bring up the save bar.
            QTest::keyClicks(name, u"x"_s);
            QVERIFY(popup->isSaveBarShown());
        }
        popup->selectTab(tab);
        // Personalization waits for at least one memory row before the audit.
        if (tab == SettingsPopupView::SettingsTab::personalization)
            QTRY_VERIFY_WITH_TIMEOUT(!popup->findChildren<MemoryRowView *>().isEmpty(), 10'000);
        expectNoFaults();
    }
};

QTEST_MAIN(SettingsLayoutTests)
#include "SettingsLayoutTests.moc"
