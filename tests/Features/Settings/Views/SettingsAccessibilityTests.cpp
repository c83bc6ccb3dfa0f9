/*
 * Opens each part of the settings area (the main screen, its panels and sheets, and the popup)
 * with profile, preferences and memories served by the fake backend, then checks the names Qt's
 * accessibility layer gives its controls. open turns a row's view string into a shown widget:
 * strings that start with "popup" build a SettingsPopupView, others build a SettingsView. Words in
 * the string (save bar, personalization, editing, with a picture) trigger the extra steps that
 * reveal the controls under test, and open returns null when a wait times out. m_shown owns the
 * opened view until cleanup, while the AppState and coordinator are built once in initTestCase and
 * outlive every view. One test checks that every visible tab-focusable widget has a non-generic
 * name; the other checks exact names for chosen controls.
 */
#include "AccountServiceFixture.h"

#include "ActivityTracking/ActivityTrackingCoordinator.h"
#include "API/Database/SupabaseService.h"
#include "AppState/AppState.h"
#include "Features/Settings/Models/UserSettings.h"
#include "Features/Settings/Views/MemoryRowView.h"
#include "Features/Settings/Views/PhotoUploadView.h"
#include "Features/Settings/Views/SettingsPopupView.h"
#include "Features/Settings/Views/SettingsView.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using Panel = SettingsView::Panel;

namespace {

// The popup waits for this profile's name in nameField, and the screen waits for its username, to
// know loading has finished.
constexpr auto kProfile = R"({"success":true,"profile":{"user_id":"user-1","name":"Ada","username":"ada",)"
                          R"("bio":"Maths","website":"https:\/\/ada.example","allow_audio_recording":false}})";
// Two memories, so memory views wait for exactly two rows, and the first entry's content appears
// in the expected button names.
constexpr auto kMemories = R"({"success":true,"memories":[{"memory_id":"m-1","content":"Lives in Porto"},)"
                           R"({"memory_id":"m-2","content":"Prefers tea"}]})";

// Names that say what a control does but not what it acts on.
const QStringList kGenericNames = {u"get"_s,    u"remove"_s, u"edit"_s,   u"delete"_s, u"done"_s,
                                   u"save"_s,   u"cancel"_s, u"close"_s,  u"send"_s,   u"ok"_s,
                                   u"upload"_s, u"button"_s, u"switch"_s, u"field"_s};

QString accessibleName(QWidget *widget)
{
    // No accessible interface gives an empty name, which the focus test reports as unnamed.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

QString describe(QWidget *widget)
{
    // Joins the class name and object name with '#', for example "QToolButton#memoryEditButton",
    // for failure messages.
    return QString::fromLatin1(widget->metaObject()->className()) + u'#' + widget->objectName();
}

} // namespace

// What a screen reader hears in the settings area, read in-process through
// Qt's accessibility interfaces: every control the keyboard reaches has a
// name, and the name says what the control acts on.
class SettingsAccessibilityTests : public QObject
{
    Q_OBJECT

    AccountServiceFixture m_fixture;
    FakeBackend &m_backend = m_fixture.backend();
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<ActivityTrackingCoordinator> m_coordinator;
    // Owns the view the current row opened; resetting it destroys the previous one.
    std::unique_ptr<QWidget> m_shown;

    // Opens the view a row names, loaded, and gives its top widget.
    QWidget *open(const QString &view)
    {
        if (view.startsWith("popup"_L1)) {
            // The popup's dismiss callback does nothing here.
            auto *popup = new SettingsPopupView(m_fixture.service(), *m_appState, *m_coordinator, [] {});
            m_shown.reset(popup);
            popup->resize(900, 600);
            popup->show();
            // Loading is complete only when both the profile name and the permissions section have
            // arrived.
            const bool loaded = QTest::qWaitFor(
                [popup] {
                    return popup->findChild<QLineEdit *>(u"nameField"_s)->text() == "Ada"_L1
                        && popup->findChild<QWidget *>(u"permissionsLoaded"_s)->isVisible();
                },
                10'000);
            // A timeout returns null, which the calling test turns into a failed QVERIFY.
            if (!loaded)
                return nullptr;
            if (view.contains("save bar"_L1)) {
                auto *name = popup->findChild<QLineEdit *>(u"nameField"_s);
                name->setFocus();
                // Typing one character makes the profile differ from the stored one, which the
                // "with the save bar" row needs so the save button shows.
                QTest::keyClicks(name, u"x"_s);
            }
            if (view.contains("personalization"_L1)) {
                popup->selectTab(SettingsPopupView::SettingsTab::personalization);
                // The personalization tab loads memories separately, so it waits until both rows
                // exist.
                if (!QTest::qWaitFor([popup] { return popup->findChildren<MemoryRowView *>().size() == 2; }, 10'000))
                    return nullptr;
            }
            if (view.contains("editing a memory"_L1))
                QTest::mouseClick(popup->findChild<QToolButton *>(u"editMemoryButton"_s), Qt::LeftButton);
            return popup;
        }
        // Every view string that does not start with "popup" opens the full settings screen.
        auto *screen = new SettingsView(m_fixture.service(), *m_appState, *m_coordinator);
        m_shown.reset(screen);
        screen->resize(900, 700);
        screen->show();
        // The username from the profile reply marks the screen as loaded.
        if (!QTest::qWaitFor([screen] { return screen->userSettings().username() == "ada"_L1; }, 10'000))
            return nullptr;
        // The editing row and every photo row put the screen into edit mode first.
        if (view.contains("editing"_L1) || view.startsWith("photo"_L1))
            QTest::mouseClick(screen->findChild<QPushButton *>(u"editButton"_s), Qt::LeftButton);
        // A view string shows the panel whose name it starts with: "photo sheet with a picture"
        // starts with "photo" and shows Panel::photoUpload, while "screen" matches no entry and
        // shows none.
        const std::pair<const char *, Panel> panels[] = {{"memory", Panel::memory},
                                                         {"preferences", Panel::preferences},
                                                         {"permissions", Panel::permissions},
                                                         {"feedback", Panel::feedback},
                                                         {"photo", Panel::photoUpload}};
        for (const auto &[name, panel] : panels) {
            if (!view.startsWith(QLatin1StringView(name)))
                continue;
            screen->setPanelShown(panel, true);
            QWidget *shown = screen->panelWidget(panel);
            // The memory panel fetches its list, so it is ready only when both rows exist.
            if (panel == Panel::memory
                && !QTest::qWaitFor([shown] { return shown->findChildren<MemoryRowView *>().size() == 2; }, 10'000))
                return nullptr;
            if (panel == Panel::preferences || panel == Panel::permissions) {
                // Each of these panels has its own widget that becomes visible once loaded.
                const char *ready = panel == Panel::preferences ? "preferencesEditor" : "audioRecordingSwitch";
                if (!QTest::qWaitFor([shown, ready] { return shown->findChild<QWidget *>(QLatin1StringView(ready))->isVisible(); },
                                     10'000))
                    return nullptr;
            }
            // Only the photo row "with a picture" gets here; the drop is handed straight to
            // handleDrop instead of simulated as a drag.
            if (view.contains("with a picture"_L1)) {
                QImage picture(300, 200, QImage::Format_RGB32);
                picture.fill(Qt::darkMagenta);
                QMimeData dropped;
                dropped.setImageData(picture);
                shown->findChild<PhotoUploadView *>()->handleDrop(&dropped);
                // The Upload button appears only after the picture is accepted, which also reveals
                // the Remove button checked later.
                if (!QTest::qWaitFor([shown] { return shown->findChild<QWidget *>(u"uploadButton"_s)->isVisible(); },
                                     10'000))
                    return nullptr;
            }
        }
        return screen;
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
        // The AppState gets only the account service; its other two members are left empty.
        m_appState = std::make_unique<AppState>(AppState::Services{&m_fixture.service(), {}, {}});
        ActivityTrackingCoordinator::Services services;
        // The three stubs answer false, complete with true, and complete with nothing, so no real
        // recorder is used.
        services.continuousRecorder = {[] { return false; }, []() -> QCoro::Task<bool> { co_return true; },
                                       []() -> QCoro::Task<> { co_return; }};
        // Recording changes reported by the coordinator are stored in the AppState.
        services.setContinuousRecording = [this](bool recording) { m_appState->setIsContinuousRecording(recording); };
        m_coordinator = std::make_unique<ActivityTrackingCoordinator>(std::move(services));
    }

    // Each row's view is destroyed before the next row opens its own.
    void cleanup() { m_shown.reset(); }

    void cleanupTestCase()
    {
        // The coordinator goes first because its callback calls into m_appState.
        m_coordinator.reset();
        m_appState.reset();
    }

    void views_data()
    {
        QTest::addColumn<QString>("view");
        // Each string is both the row tag and the value passed to open.
        for (const char *view : {"screen", "screen editing", "memory panel", "preferences panel", "permissions panel",
                                 "feedback sheet", "photo sheet", "photo sheet with a picture", "popup general",
                                 "popup general with the save bar", "popup personalization",
                                 "popup personalization editing a memory"})
            QTest::newRow(view) << QString::fromLatin1(view);
    }

    // Every control the keyboard reaches has a name of its own.
    void everyFocusableControlIsNamed_data() { views_data(); }
    void everyFocusableControlIsNamed()
    {
        QFETCH(QString, view);
        QWidget *root = open(view);
        QVERIFY(root);
        QStringList unnamed;
        QList<QWidget *> widgets = root->findChildren<QWidget *>();
        // The top widget is added too, because findChildren returns only descendants.
        widgets.prepend(root);
        int focusable = 0;
        for (QWidget *widget : std::as_const(widgets)) {
            // Only visible widgets that Tab can reach count; a widget with click focus alone is
            // skipped.
            if (!widget->isVisible() || !(widget->focusPolicy() & Qt::TabFocus))
                continue;
            ++focusable;
            const QString name = accessibleName(widget).trimmed();
            // A name counts as missing when it is empty after trimming, or when it lowercases to a
            // generic word, as "Save" does to "save".
            if (name.isEmpty() || kGenericNames.contains(name.toLower()))
                unnamed << describe(widget) + u": \""_s + name + u'"';
        }
        // Needing more than one focusable widget stops a view that built no controls from passing
        // with nothing checked.
        QVERIFY(focusable > 1);
        // On failure every offending widget is listed with the name it had.
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));
    }

    // Names that say what the control acts on.
    void namesSayWhatTheyActOn_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::newRow("memory entry") << u"screen"_s << u"memoryEntry"_s << u"Memory"_s;
        QTest::newRow("sign out") << u"screen"_s << u"signOutEntry"_s << u"Sign Out"_s;
        QTest::newRow("edit profile") << u"screen"_s << u"editButton"_s << u"Edit profile"_s;
        QTest::newRow("save profile") << u"screen editing"_s << u"editButton"_s << u"Save profile"_s;
        QTest::newRow("profile name") << u"screen editing"_s << u"nameField"_s << u"Name"_s;
        QTest::newRow("profile bio") << u"screen editing"_s << u"bioField"_s << u"Bio"_s;
        QTest::newRow("picture") << u"screen editing"_s << u"profilePicture"_s << u"Change picture"_s;
        // Row buttons carry the memory's content, and the first visible row's buttons are the ones
        // checked.
        QTest::newRow("memory pencil") << u"memory panel"_s << u"memoryEditButton"_s << u"Edit memory: Lives in Porto"_s;
        QTest::newRow("memory trash") << u"memory panel"_s << u"memoryDeleteButton"_s
                                      << u"Delete memory: Lives in Porto"_s;
        QTest::newRow("preferences text") << u"preferences panel"_s << u"preferencesEditor"_s << u"Preferences"_s;
        QTest::newRow("permissions switch") << u"permissions panel"_s << u"audioRecordingSwitch"_s
                                            << u"Allow audio recording"_s;
        QTest::newRow("feedback text") << u"feedback sheet"_s << u"feedbackEditor"_s << u"Feedback"_s;
        QTest::newRow("feedback send") << u"feedback sheet"_s << u"feedbackSendButton"_s << u"Send feedback"_s;
        QTest::newRow("feedback close") << u"feedback sheet"_s << u"feedbackCloseButton"_s << u"Close feedback"_s;
        QTest::newRow("photo remove") << u"photo sheet with a picture"_s << u"removeButton"_s
                                      << u"Remove picture"_s;
        QTest::newRow("popup username") << u"popup general"_s << u"usernameField"_s << u"Username"_s;
        QTest::newRow("popup bio") << u"popup general"_s << u"bioField"_s << u"Bio"_s;
        QTest::newRow("popup website") << u"popup general"_s << u"websiteField"_s << u"Website"_s;
        QTest::newRow("popup switch") << u"popup general"_s << u"audioRecordingSwitch"_s << u"Audio Recording"_s;
        QTest::newRow("popup save") << u"popup general with the save bar"_s << u"saveButton"_s
                                    << u"Save settings"_s;
        QTest::newRow("popup preferences") << u"popup personalization"_s << u"preferenceField"_s
                                           << u"Preferences"_s;
        QTest::newRow("popup memory pencil") << u"popup personalization"_s << u"editMemoryButton"_s
                                             << u"Edit memory: Lives in Porto"_s;
        QTest::newRow("popup memory check") << u"popup personalization editing a memory"_s << u"editMemoryButton"_s
                                            << u"Save memory: Lives in Porto"_s;
        QTest::newRow("popup memory text") << u"popup personalization editing a memory"_s << u"memoryField"_s
                                           << u"Memory"_s;
    }
    void namesSayWhatTheyActOn()
    {
        QFETCH(QString, view);
        QFETCH(QString, control);
        QFETCH(QString, name);
        QWidget *root = open(view);
        QVERIFY(root);
        QWidget *widget = nullptr;
        // The first shown one: a row's buttons stand for the rest.
        for (QWidget *each : root->findChildren<QWidget *>(control)) {
            if (each->isVisible()) {
                widget = each;
                break;
            }
        }
        // Fails with the control's object name when no visible instance exists.
        QVERIFY2(widget, qPrintable(control));
        // The name must match exactly; unlike the focus test, no trimming or case folding is
        // applied.
        QCOMPARE(accessibleName(widget), name);
    }
};

QTEST_MAIN(SettingsAccessibilityTests)
#include "SettingsAccessibilityTests.moc"
