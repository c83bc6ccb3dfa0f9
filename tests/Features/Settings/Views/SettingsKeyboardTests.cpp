/*
 * Drives the settings screen and the settings popup with key events alone, against a fake backend
 * that answers every profile, preference, memory, permission and feedback route. Each data row
 * gives a view, a script of space-separated steps and an expectation. keysReach opens the view
 * through openScreen or openPopup and plays each step on whatever widget holds the focus. After
 * every step it checks through focusIsWhereTheUserIs that the focus is visible and inside the top
 * OverlayFocusScope's overlay, or inside the view's window when no scope exists. At the end it
 * checks either the focused control's object name or that a request with the given method and path
 * was recorded.
 */
#include "AccountServiceFixture.h"

#include "ActivityTracking/ActivityTrackingCoordinator.h"
#include "API/Database/SupabaseService.h"
#include "AppState/AppState.h"
#include "Features/Settings/Models/UserSettings.h"
#include "Features/Settings/Views/MemoryRowView.h"
#include "Features/Settings/Views/SettingsPopupDraft.h"
#include "Features/Settings/Views/SettingsPopupView.h"
#include "Features/Settings/Views/SettingsView.h"
#include "UI/DesignSystem/OverlayFocusScope.h"
#include "UI/DesignSystem/ReturnActivatesButtons.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The profile reply: openScreen waits for its username "ada" and openPopup for its name "Ada".
constexpr auto kProfile = R"({"success":true,"profile":{"user_id":"user-1","name":"Ada","username":"ada",)"
                          R"("bio":"Maths","website":"https:\/\/ada.example","allow_audio_recording":false}})";
// Two memories, so openPopup waits until exactly two MemoryRowView children exist.
constexpr auto kMemories = R"({"success":true,"memories":[{"memory_id":"m-1","content":"Lives in Porto"},)"
                           R"({"memory_id":"m-2","content":"Prefers tea"}]})";
// Body of every write route's reply; the rows only check that the request was sent.
const QByteArray kAnswered = R"({"success":true})";

// A row's expectation: the focused control's object name, or a request
// ("METHOD /path") that reaches the backend.
bool isRequest(const QString &expected)
{
    // Object names hold no spaces, while requests are written "METHOD /path", so one space
    // decides: "PATCH /users/profile" gives true and "editButton" gives false.
    return expected.contains(u' ');
}

} // namespace

// The settings screen and the settings popup with the keyboard alone: from
// the view's first focus, each row's keys reach a control or make a request,
// and at each step the focused control is shown and inside the overlay on top.
class SettingsKeyboardTests : public QObject
{
    Q_OBJECT

    AccountServiceFixture m_fixture;
    // Bound after m_fixture because it is declared after it, so the fixture exists when backend()
    // is called.
    FakeBackend &m_backend = m_fixture.backend();
    // Built once in initTestCase and shared by every row, together with m_coordinator; views only
    // hold references to them.
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<ActivityTrackingCoordinator> m_coordinator;
    // Owns the current row's top-level widget; replacing or resetting it deletes the previous view
    // and everything parented to it.
    std::unique_ptr<QWidget> m_window;

    // The settings screen, loaded, its own focus first.
    QWidget *openScreen()
    {
        // The view is itself the top-level window, so assigning it to m_window deletes the window
        // of the previous row.
        auto *view = new SettingsView(m_fixture.service(), *m_appState, *m_coordinator);
        m_window.reset(view);
        view->resize(900, 700);
        view->show();
        // Without an active window, key clicks would not move the focus, and
        // QApplication::focusWidget() could stay null.
        QApplication::setActiveWindow(view);
        // Waits up to 10 s for the profile load; on timeout the nullptr makes keysReach's QVERIFY
        // fail the row.
        if (!QTest::qWaitFor([view] { return view->userSettings().username() == "ada"_L1; }, 10'000))
            return nullptr;
        // The focus is set only after the load, so the first Tab starts from the view itself and
        // not from a control the load put in place.
        view->setFocus();
        return view;
    }

    // The popup on a layer over a window, as the shell lays it: the layer
    // holds the keyboard, the window's "Settings" button opened it.
    QWidget *openPopup()
    {
        // A plain host window whose opener button holds the focus before the layer exists, so the
        // Escape row can check that the focus comes back to it.
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 700);
        auto *opener = new QPushButton(u"Settings"_s, m_window.get());
        opener->setObjectName(u"opener"_s);
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        opener->setFocus();
        // The popup and the focus scope are both children of the layer, so deleting the layer,
        // either from the dismiss callback or from Escape, removes all of them.
        auto *layer = new QWidget(m_window.get());
        layer->setObjectName(u"layer"_s);
        auto *popup = new SettingsPopupView(m_fixture.service(), *m_appState, *m_coordinator,
                                            [layer] { layer->deleteLater(); }, layer);
        // focusIsWhereTheUserIs compares the focus with OverlayFocusScope::top()->overlay(), so
        // this scope is what confines the check to the layer.
        auto *scope = new OverlayFocusScope(layer);
        scope->setEscapeAction([layer] { layer->deleteLater(); });
        layer->setGeometry(m_window->rect());
        popup->setGeometry(50, 50, 900, 600);
        layer->show();
        // Raising the layer stacks it above the opener button, which was created first.
        layer->raise();
        popup->setFocus();
        // Loaded means all three loads have arrived: the name field filled, the permissions panel
        // shown, and both memory rows built.
        const bool loaded = QTest::qWaitFor(
            [popup] {
                return popup->findChild<QLineEdit *>(u"nameField"_s)->text() == "Ada"_L1
                    && popup->findChild<QWidget *>(u"permissionsLoaded"_s)->isVisible()
                    && popup->findChildren<MemoryRowView *>().size() == 2;
            },
            10'000);
        return loaded ? popup : nullptr;
    }

    // Where the keyboard may be: inside the overlay on top, or in the view
    // while none shows.
    static bool focusIsWhereTheUserIs(QWidget *root)
    {
        // A null or hidden focus widget fails the check, because a user could not see where their
        // keys go.
        QWidget *focused = QApplication::focusWidget();
        if (!focused || !focused->isVisible())
            return false;
        const OverlayFocusScope *top = OverlayFocusScope::top();
        // With no scope open, root's window is the holder; for the popup, the layer's scope is on
        // top, so the host window's opener does not count until Escape deletes the layer.
        const QWidget *holder = top ? top->overlay() : root->window();
        return focused == holder || holder->isAncestorOf(focused);
    }

    // Splits "METHOD /path", looks up every recorded request to that path, and matches the method:
    // "DELETE /users/memories/m-1" needs a DELETE among the requests to /users/memories/m-1.
    bool requested(const QString &expected) const
    {
        const QStringList parts = expected.split(u' ');
        const QList<FakeBackend::Request> sent = m_backend.requestsTo(parts.at(1));
        return std::any_of(sent.begin(), sent.end(),
                           [&](const FakeBackend::Request &request) { return request.method == parts.at(0).toLatin1(); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.start());
        // The scripts press buttons with Return, so this is installed once, before any view
        // exists.
        ReturnActivatesButtons::install();
        m_appState = std::make_unique<AppState>(AppState::Services{&m_fixture.service(), {}, {}});
        ActivityTrackingCoordinator::Services services;
        // Three callables for the continuous recorder: one that reports false, one whose task
        // yields true, and one whose task does nothing.
        services.continuousRecorder = {[] { return false; }, []() -> QCoro::Task<bool> { co_return true; },
                                       []() -> QCoro::Task<> { co_return; }};
        // Recording changes reported by the coordinator land in the shared AppState.
        services.setContinuousRecording = [this](bool recording) { m_appState->setIsContinuousRecording(recording); };
        m_coordinator = std::make_unique<ActivityTrackingCoordinator>(std::move(services));
    }

    void init()
    {
        // Runs before every data row, so every route answers with success again even after an
        // earlier test changed it.
        m_backend.on("GET", u"/users/profile"_s, FakeBackend::Reply::json(200, kProfile));
        m_backend.on("GET", u"/users/preferences"_s,
                     FakeBackend::Reply::json(200, R"({"success":true,"preferences":{"theme":"dark"}})"));
        m_backend.on("GET", u"/users/memories"_s, FakeBackend::Reply::json(200, kMemories));
        for (const QString &path : {u"/users/profile"_s, u"/users/permissions"_s, u"/users/memories/m-1"_s})
            m_backend.on("PATCH", path, FakeBackend::Reply::json(200, kAnswered));
        m_backend.on("PUT", u"/users/preferences"_s, FakeBackend::Reply::json(200, kAnswered));
        m_backend.on("DELETE", u"/users/memories/m-1"_s, FakeBackend::Reply::json(200, kAnswered));
        m_backend.on("POST", u"/feedback"_s, FakeBackend::Reply::json(200, kAnswered));
        // Clearing the log makes requested() see only the requests of the current row.
        m_backend.clearRequests();
    }

    void cleanup() { m_window.reset(); }

    // The coordinator goes first, because its setContinuousRecording callback reaches m_appState.
    void cleanupTestCase()
    {
        m_coordinator.reset();
        m_appState.reset();
    }

    // Keys: Tab, Backtab, Return, Space, Escape, All (Ctrl+A), or "'text'"
    // typed into the focused control; Wait:<name> waits for a control a load
    // shows, Focus:<name> for the control a sheet focuses once it is in.
    void keysReach_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("expected");

        const QString screen = u"screen"_s;
        // Read together, the rows show the ring: one Tab reaches editButton, six reach
        // signOutEntry, and eight reach editButton again, so the cycle has seven stops.
        QTest::newRow("screen: the list in order, Sign Out last")
            << screen << u"Tab Tab Tab Tab Tab Tab"_s << u"signOutEntry"_s;
        QTest::newRow("screen: Tab goes round") << screen << u"Tab Tab Tab Tab Tab Tab Tab Tab"_s << u"editButton"_s;
        QTest::newRow("screen: Edit opens the picture to the keyboard")
            << screen << u"Tab Return Tab"_s << u"profilePicture"_s;
        QTest::newRow("screen: then the bio") << screen << u"Tab Return Tab Tab Tab"_s << u"bioField"_s;
        // Two Backtabs from the field holding 'Grace' reach the control whose Return sends the
        // profile PATCH.
        QTest::newRow("screen: Done saves the profile")
            << screen << u"Tab Return Tab Tab 'Grace' Backtab Backtab Return"_s << u"PATCH /users/profile"_s;
        QTest::newRow("screen: the photo sheet from the picture")
            << screen << u"Tab Return Tab Return Tab"_s << u"cancelButton"_s;
        QTest::newRow("screen: Escape gives the picture back")
            << screen << u"Tab Return Tab Return Tab Escape"_s << u"profilePicture"_s;
        QTest::newRow("screen: Escape gives the entry back") << screen << u"Tab Tab Return Tab Escape"_s
                                                             << u"memoryEntry"_s;
        // Wait: holds the script until the loaded panel's control is visible and enabled; without
        // it, the Tabs would run over a panel that is still loading.
        QTest::newRow("memory: the first row's trash")
            << screen << u"Tab Tab Return Wait:memoryDeleteButton Tab Tab Tab Return"_s << u"DELETE /users/memories/m-1"_s;
        QTest::newRow("memory: the pencil opens the row's field")
            << screen << u"Tab Tab Return Wait:memoryDeleteButton Tab Tab Return"_s << u"memoryEditField"_s;
        QTest::newRow("memory: Return saves the row")
            << screen << u"Tab Tab Return Wait:memoryDeleteButton Tab Tab Return All 'Walks' Return"_s << u"PATCH /users/memories/m-1"_s;
        QTest::newRow("preferences: saved by keys")
            << screen << u"Tab Tab Tab Return Wait:preferencesEditor Tab Tab All '{\"a\":1}' Backtab Return"_s << u"PUT /users/preferences"_s;
        QTest::newRow("permissions: the switch by Space")
            << screen << u"Tab Tab Tab Tab Return Wait:audioRecordingSwitch Tab Tab Space"_s << u"PATCH /users/permissions"_s;
        QTest::newRow("feedback: the text first") << screen << u"Tab Tab Tab Tab Tab Return"_s << u"feedbackEditor"_s;
        // Focus: holds the script until the sheet has focused its editor, so 'Lovely' is typed
        // into the editor and not into the entry that opened it.
        QTest::newRow("feedback: sent by keys")
            << screen << u"Tab Tab Tab Tab Tab Return Focus:feedbackEditor 'Lovely' Tab Tab Return"_s << u"POST /feedback"_s;
        QTest::newRow("feedback: Escape closes it")
            << screen << u"Tab Tab Tab Tab Tab Return Escape"_s << u"feedbackEntry"_s;

        const QString popup = u"popup"_s;
        QTest::newRow("popup: the fields after the tabs") << popup << u"Tab Tab Tab Tab"_s << u"nameField"_s;
        QTest::newRow("popup: Tab leaves the bio") << popup << u"Tab Tab Tab Tab Tab Tab Tab"_s << u"websiteField"_s;
        // Four Backtabs from the popup's own focus wrap round to usernameField and never reach the
        // opener outside the layer.
        QTest::newRow("popup: Shift+Tab stays in the popup")
            << popup << u"Backtab Backtab Backtab Backtab"_s << u"usernameField"_s;
        QTest::newRow("popup: saved by keys")
            << popup << u"Tab Tab Tab Tab 'x' Tab Tab Tab Tab Tab Tab Return"_s << u"PATCH /users/profile"_s;
        QTest::newRow("popup: the audio switch by Space")
            << popup << u"Tab Tab Tab Tab Tab Tab Tab Tab Space"_s << u"PATCH /users/permissions"_s;
        QTest::newRow("popup: personalization by keys") << popup << u"Tab Tab Tab Return Tab"_s
                                                         << u"preferenceField"_s;
        QTest::newRow("popup: a memory deleted by keys")
            << popup << u"Tab Tab Tab Return Wait:deleteMemoryButton Tab Tab Tab Return"_s << u"DELETE /users/memories/m-1"_s;
        // Escape runs the scope's escape action, which deletes the layer; the focus must then
        // return to the opener.
        QTest::newRow("popup: Escape gives the opener back") << popup << u"Tab Tab Tab Tab Escape"_s << u"opener"_s;
    }

    // Arriving by Ctrl+, from another screen: the keyboard comes along, and
    // Tab goes on into the settings, not into the sidebar.
    void arrivingTakesTheKeyboard()
    {
        // The settings view starts hidden beside a sidebar button that holds the focus, like
        // another screen being shown.
        m_window = std::make_unique<QWidget>();
        auto *row = new QHBoxLayout(m_window.get());
        auto *sidebar = new QPushButton(u"Store"_s, m_window.get());
        auto *view = new SettingsView(m_fixture.service(), *m_appState, *m_coordinator, m_window.get());
        row->addWidget(sidebar);
        row->addWidget(view);
        view->hide();
        m_window->resize(1100, 700);
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        sidebar->setFocus();
        QTRY_VERIFY(sidebar->hasFocus());

        // Showing the view has to take the focus from the sidebar; QTRY allows for focus changes
        // that arrive through the event loop.
        view->show();
        QTRY_VERIFY(view->hasFocus());
        // One Tab reaches editButton, the same first stop the screen rows count from.
        QTest::keyClick(view, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), u"editButton"_s);
    }

    void keysReach()
    {
        QFETCH(QString, view);
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        QWidget *root = view == "popup"_L1 ? openPopup() : openScreen();
        QVERIFY(root);
        const QPointer<QWidget> window = root->window();

        // Steps are split on single spaces, so quoted text must hold no space: 'Grace' and
        // '{"a":1}' qualify.
        const QStringList steps = keys.split(u' ');
        for (int i = 0; i < steps.size(); ++i) {
            const QString &step = steps.at(i);
            QWidget *focused = QApplication::focusWidget();
            QVERIFY2(focused, qPrintable(u"nothing has the focus before step %1"_s.arg(i)));
            if (step.startsWith("Wait:"_L1)) {
                // As a user waits for a panel's load: until the control shows, enabled.
                const QString name = step.mid(5);
                QTRY_VERIFY2_WITH_TIMEOUT(std::ranges::any_of(window->findChildren<QWidget *>(name),
                                                              [](QWidget *w) { return w->isVisible() && w->isEnabled(); }),
                                          qPrintable(name), 10'000);
                continue;
            }
            if (step.startsWith("Focus:"_L1)) {
                // mid(6) drops "Focus:"; this step sends no key and waits until the named control
                // holds the focus.
                QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget()->objectName(), step.mid(6), 10'000);
                continue;
            }
            // mid(1, size - 2) drops the quotes: "'Grace'" has 7 characters and yields the 5 of
            // "Grace".
            if (step.startsWith(u'\''))
                QTest::keyClicks(focused, step.mid(1, step.size() - 2));
            else if (step == "All"_L1)
                QTest::keyClick(focused, Qt::Key_A, Qt::ControlModifier);
            else if (step == "Backtab"_L1)
                QTest::keyClick(focused, Qt::Key_Backtab, Qt::ShiftModifier);
            else
                QTest::keyClick(focused, step == "Tab"_L1      ? Qt::Key_Tab
                                         : step == "Return"_L1 ? Qt::Key_Return
                                         : step == "Space"_L1  ? Qt::Key_Space
                                                               : Qt::Key_Escape);
            // A panel's or a row's field takes the focus once it is in place.
            QTRY_VERIFY2_WITH_TIMEOUT(focusIsWhereTheUserIs(window), qPrintable(u"after step %1 (%2): %3"_s.arg(i).arg(step).arg(
                                          QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : u"none"_s)),
                                      5'000);
        }
        // Only after the whole script: either the request is waited for, up to 10 s, or the
        // focused control's name is compared, with an empty name when nothing has the focus.
        if (isRequest(expected)) {
            QTRY_VERIFY2_WITH_TIMEOUT(requested(expected), qPrintable(expected), 10'000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(),
                                      expected, 5'000);
        }
    }
};

// QTEST_MAIN creates the QApplication the widgets need and runs each private slot, with init and
// cleanup around every test function and data row.
QTEST_MAIN(SettingsKeyboardTests)
#include "SettingsKeyboardTests.moc"
