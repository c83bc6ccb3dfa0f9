/*
 * Tests SettingsPopupView against a fake backend and controllable timers, recorder and speech
 * recognizer. Covered are the save bar following each field's difference from the stored value,
 * Save and Cancel, partly refused saves, late or failed loads, memory edits and deletions with
 * their refetch, long memory lists built while scrolling, the audio recording switch, dismissal,
 * Tab in multi-line fields, and the save bar's layout. Each test builds a fresh AppState,
 * coordinator and popup through makePopup; makeLoadedPopup also waits for all four loads. init
 * registers a success reply on every route, and a test replaces one before makePopup to change
 * what the popup meets. cleanup destroys the popup before the coordinator and state it was given.
 */
#include "AccountServiceFixture.h"
#include "ControlledRecorder.h"
#include "ManualTimers.h"
#include "ScopedEnv.h"
#include "ScriptedSpeechRecognizer.h"

#include "ActivityTracking/ActivityTrackingCoordinator.h"
#include "API/Database/SupabaseService.h"
#include "AppState/AppState.h"
#include "Recording/MeetingRecorder.h"
#include "Features/Settings/Views/SettingsPopupDraft.h"
#include "Features/Settings/Views/MemoryRowView.h"
#include "Features/Settings/Views/SettingsPopupPersonalizationTab.h"
#include "Features/Settings/Views/SettingsPopupView.h"
#include "UI/DesignSystem/ToggleSwitch.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using Field = UserSettings::Field;

namespace {

constexpr auto kProfile = R"({"success":true,"profile":{"user_id":"user-1","name":"Ada","username":"ada",)"
                          R"("bio":"Maths","website":"https:\/\/ada.example","allow_audio_recording":false}})";
// m-1 ("Likes tea") is the first row; its PATCH and DELETE routes are registered in init.
constexpr auto kMemories = R"({"success":true,"memories":[{"memory_id":"m-1","content":"Likes tea"},)"
                           R"({"memory_id":"m-2","content":"Lives in Leeds"}]})";

// Request bodies are compared as JSON objects, so key order and spacing in the sent text do not
// matter.
QJsonObject json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// The fields passed here are either a QLineEdit or a QPlainTextEdit; the cast to QPlainTextEdit
// covers the second.
QString textOf(QWidget *field)
{
    if (auto *line = qobject_cast<QLineEdit *>(field))
        return line->text();
    return qobject_cast<QPlainTextEdit *>(field)->toPlainText();
}

// As the keyboard does it: everything selected, then the new text (or a
// Backspace for none).
void typeInto(QWidget *field, const QString &text)
{
    field->setFocus();
    // Ctrl+A selects everything, so the typed text replaces the whole field; for empty text,
    // Backspace then deletes the selection and leaves the field empty.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
}

} // namespace

// The settings popup over a fake backend: what its Save sends and when a
// value counts as saved, the memories of its second tab, and its switch.
class SettingsPopupViewTests : public QObject
{
    Q_OBJECT

private:
    AccountServiceFixture m_fixture;
    FakeBackend &m_backend = m_fixture.backend();
    // Handed to AppState and to the coordinator as their timer factory.
    ManualTimers m_timers;
    // Reset in init, so a hold from one test cannot carry into the next.
    ControlledRecorder m_recorder;
    MeetingRecorder m_meetings;
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<ActivityTrackingCoordinator> m_coordinator;
    std::unique_ptr<SettingsPopupView> m_popup;
    // Counts calls of the popup's dismiss callback, reset to zero in init.
    int m_dismissals = 0;

    void makePopup()
    {
        // A fresh AppState per popup, so recording state and timers from one test never reach
        // another.
        m_appState = std::make_unique<AppState>(AppState::Services{&m_fixture.service(), {}, m_timers.factory()});
        ActivityTrackingCoordinator::Services services;
        // Through this handle, the test can hold the recorder and later release it, which is how
        // the switch's in-between state is observed.
        services.continuousRecorder = m_recorder.handle();
        services.setContinuousRecording = [this](bool recording) { m_appState->setIsContinuousRecording(recording); };
        services.timers = m_timers.factory();
        services.speech.account = &m_fixture.service();
        services.speech.meetingRecorder = &m_meetings;
        services.speech.makeRecognizer = [](QObject *parent) { return new ScriptedSpeechRecognizer(parent); };
        m_coordinator = std::make_unique<ActivityTrackingCoordinator>(std::move(services));
        // The popup is a top-level widget, shown at once; its loads start without waiting for a
        // test to act.
        m_popup = std::make_unique<SettingsPopupView>(m_fixture.service(), *m_appState, *m_coordinator,
                                                      [this] { ++m_dismissals; });
        m_popup->show();
    }

    // Waits for the four loads of a popup whose routes all answer.
    void makeLoadedPopup()
    {
        makePopup();
        // Waits for each of the four loads: profile, preferences, memories and permissions.
        QTRY_COMPARE(field(u"nameField"_s)->text(), u"Ada"_s);
        QTRY_COMPARE(m_popup->draft().preferencesState(), SettingsPopupDraft::PreferencesState::loaded);
        QTRY_COMPARE(rows().size(), 2);
        QTRY_VERIFY(child<QWidget>(u"permissionsLoaded"_s)->isVisible());
    }

    template<typename T>
    T *child(const QString &name) const
    {
        T *found = m_popup->findChild<T *>(name);
        // qFatal ends the whole run rather than failing one check, since every caller would
        // otherwise dereference a null pointer.
        if (!found)
            qFatal("no %s in the popup", qPrintable(name));
        return found;
    }
    QLineEdit *field(const QString &name) const { return child<QLineEdit>(name); }

    // A row still in the tree but hidden, as right after a delete click, is left out.
    QList<MemoryRowView *> rows() const
    {
        QList<MemoryRowView *> shown;
        for (MemoryRowView *row : m_popup->findChildren<MemoryRowView *>()) {
            if (!row->isHidden())
                shown.append(row);
        }
        return shown;
    }

    // The backend's log is grouped by path, so the method is filtered here: sent("PUT",
    // "/users/preferences") returns only the PUTs.
    QList<FakeBackend::Request> sent(const QByteArray &method, const QString &path) const
    {
        QList<FakeBackend::Request> matching;
        for (const FakeBackend::Request &request : m_backend.requestsTo(path)) {
            if (request.method == method)
                matching.append(request);
        }
        return matching;
    }

    void click(const QString &name) { QTest::mouseClick(child<QAbstractButton>(name), Qt::LeftButton); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void init()
    {
        // Signs in on the fake server before every test, ahead of any popup creation.
        m_fixture.server().signIn();
        m_backend.on("GET", u"/users/profile"_s, FakeBackend::Reply::json(200, kProfile));
        m_backend.on("GET", u"/users/preferences"_s,
                     FakeBackend::Reply::json(200, R"({"success":true,"preferences":{"theme":"dark"}})"));
        m_backend.on("GET", u"/users/memories"_s, FakeBackend::Reply::json(200, kMemories));
        for (const QString &path : {u"/users/profile"_s, u"/users/permissions"_s, u"/users/memories/m-1"_s})
            m_backend.on("PATCH", path, FakeBackend::Reply::json(200, R"({"success":true})"));
        m_backend.on("PUT", u"/users/preferences"_s, FakeBackend::Reply::json(200, R"({"success":true})"));
        m_backend.on("DELETE", u"/users/memories/m-1"_s, FakeBackend::Reply::json(200, R"({"success":true})"));
        m_backend.clearRequests();
        m_recorder = ControlledRecorder();
        m_dismissals = 0;
    }

    void cleanup()
    {
        m_popup.reset();
        m_coordinator.reset();
        m_appState.reset();
    }

    // Each of the five buffers: the save bar follows the difference from
    // what is stored; Save sends only what changed, Cancel puts it back.
    void saveAndCancel_data()
    {
        // An empty path means no save request may be sent; shownAfter is the field's text once the
        // bar has gone.
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shownAfter");

        const QString profile = u"/users/profile"_s;
        QTest::newRow("name") << u"nameField"_s << u"Grace"_s << u"save"_s << profile
                              << QByteArray(R"({"name":"Grace"})") << u"Grace"_s;
        QTest::newRow("username") << u"usernameField"_s << u"grace"_s << u"save"_s << profile
                                  << QByteArray(R"({"username":"grace"})") << u"grace"_s;
        // An empty typed value goes through typeInto as Backspace, leaving the field empty, and
        // bio and website may be saved that way.
        QTest::newRow("bio cleared") << u"bioField"_s << QString() << u"save"_s << profile
                                     << QByteArray(R"({"bio":""})") << QString();
        QTest::newRow("website cleared") << u"websiteField"_s << QString() << u"save"_s << profile
                                         << QByteArray(R"({"website":""})") << QString();
        QTest::newRow("preferences") << u"preferenceField"_s << u"{\"language\":\"en\"}"_s << u"save"_s
                                     << u"/users/preferences"_s << QByteArray(R"({"language":"en"})")
                                     << u"{\"language\":\"en\"}"_s;
        // A name and a username cannot be blank: the stored one shows again.
        QTest::newRow("name blanked") << u"nameField"_s << QString() << u"save"_s << QString() << QByteArray()
                                      << u"Ada"_s;
        // A username of only spaces counts as blank, so the stored "ada" comes back and nothing is
        // sent.
        QTest::newRow("username blanks") << u"usernameField"_s << u"   "_s << u"save"_s << QString() << QByteArray()
                                         << u"ada"_s;
        QTest::newRow("name cancelled") << u"nameField"_s << u"Grace"_s << u"cancel"_s << QString() << QByteArray()
                                        << u"Ada"_s;
        QTest::newRow("bio cancelled") << u"bioField"_s << u"Poet"_s << u"cancel"_s << QString() << QByteArray()
                                       << u"Maths"_s;
        QTest::newRow("preferences cancelled") << u"preferenceField"_s << u"x"_s << u"cancel"_s << QString()
                                               << QByteArray() << u"{\"theme\":\"dark\"}"_s;
        // Typing the stored text again hides the bar without a button.
        QTest::newRow("name typed back") << u"nameField"_s << u"Grace"_s << u"retype"_s << QString() << QByteArray()
                                         << u"Ada"_s;
    }
    void saveAndCancel()
    {
        QFETCH(QString, fieldName);
        QFETCH(QString, typed);
        QFETCH(QString, action);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, shownAfter);
        makeLoadedPopup();
        QVERIFY(!m_popup->isSaveBarShown());
        // The preference field lives on the personalization tab, which has to be open before the
        // field can be typed into.
        if (fieldName == "preferenceField"_L1)
            click(u"personalizationTabButton"_s);
        auto *field = child<QWidget>(fieldName);

        typeInto(field, typed);
        // Any typed difference from the stored value shows the bar before anything is pressed.
        QVERIFY(m_popup->isSaveBarShown());
        if (action == "save"_L1)
            click(u"saveButton"_s);
        else if (action == "cancel"_L1)
            click(u"cancelButton"_s);
        else
            typeInto(field, shownAfter);

        // For example, "bio cleared" ends with exactly one profile PATCH whose body is {"bio":""}
        // and no preferences PUT, while the cancel and retype rows send none at all.
        QTRY_VERIFY(!m_popup->isSaveBarShown());
        QVERIFY(!m_popup->draft().isSaving());
        QCOMPARE(textOf(field), shownAfter);
        const QList<FakeBackend::Request> profileSaves = sent("PATCH", u"/users/profile"_s);
        const QList<FakeBackend::Request> preferenceSaves = sent("PUT", u"/users/preferences"_s);
        QCOMPARE(profileSaves.size(), path == u"/users/profile"_s ? 1 : 0);
        QCOMPARE(preferenceSaves.size(), path == u"/users/preferences"_s ? 1 : 0);
        if (!path.isEmpty())
            QCOMPARE((profileSaves + preferenceSaves).first().jsonBody(), json(body));
    }

    // Save waits for its answers; a refused one keeps its value unsaved and
    // says so, while the other counts as saved.
    void aRefusedSaveKeepsTheBar()
    {
        // The profile reply succeeds after 300 ms while preferences fail with 500, so the disabled
        // buttons can be seen before anything has answered.
        FakeBackend::Reply slow = FakeBackend::Reply::json(200, R"({"success":true})");
        slow.delayMs = 300;
        m_backend.on("PATCH", u"/users/profile"_s, slow);
        m_backend.on("PUT", u"/users/preferences"_s, FakeBackend::Reply::json(500, R"({"detail":"down"})"));
        makeLoadedPopup();
        typeInto(field(u"nameField"_s), u"Grace"_s);
        // The bar belongs to the whole popup, not to a tab.
        click(u"personalizationTabButton"_s);
        QVERIFY(m_popup->isSaveBarShown());
        typeInto(child<QWidget>(u"preferenceField"_s), u"{\"theme\":\"light\"}"_s);

        click(u"saveButton"_s);
        QVERIFY(!child<QPushButton>(u"saveButton"_s)->isEnabled());
        // Cancel would put back originals that the running save is replacing.
        QVERIFY(!child<QPushButton>(u"cancelButton"_s)->isEnabled());
        // Waits until both answers are in; only then are the buttons enabled again.
        QTRY_VERIFY(!m_popup->draft().isSaving());

        QVERIFY(child<QPushButton>(u"saveButton"_s)->isEnabled());
        QVERIFY(child<QPushButton>(u"cancelButton"_s)->isEnabled());
        QVERIFY(m_popup->isSaveBarShown());
        auto *message = child<QLabel>(u"saveFailedMessage"_s);
        QVERIFY(message->isVisible());
        QCOMPARE(message->text(), u"Failed to save. Please try again."_s);
        // The profile answer succeeded, so "Grace" is now the stored name, while the refused
        // preferences keep their old stored value.
        QCOMPARE(m_popup->draft().original(Field::name), u"Grace"_s);
        QCOMPARE(m_popup->draft().originalPreferences(), u"{\"theme\":\"dark\"}"_s);

        // Cancel restores only what is still unsaved: the name stays "Grace", and the preferences
        // go back to the stored theme.
        click(u"cancelButton"_s);
        QTRY_VERIFY(!m_popup->isSaveBarShown());
        QVERIFY(!message->isVisible());
        QCOMPARE(field(u"nameField"_s)->text(), u"Grace"_s);
        QCOMPARE(child<QPlainTextEdit>(u"preferenceField"_s)->toPlainText(), u"{\"theme\":\"dark\"}"_s);
    }

    // The load fills the fields one by one: the save bar never flashes up meanwhile.
    void loadingShowsNoSaveBar()
    {
        makePopup();
        int flips = 0;
        // The counter is connected before any load arrives, so a single emission during the load
        // would make flips nonzero.
        connect(&m_popup->draft(), &SettingsPopupDraft::hasUnsavedChangesChanged, this, [&flips] { ++flips; });
        QTRY_COMPARE(field(u"nameField"_s)->text(), u"Ada"_s);
        QTRY_COMPARE(m_popup->draft().preferencesState(), SettingsPopupDraft::PreferencesState::loaded);
        QCOMPARE(flips, 0);
        QVERIFY(!child<QWidget>(u"saveBar"_s)->isVisible());
    }

    // A profile that arrives after the user typed keeps the typing, which then shows as a change.
    void aLateLoadKeepsTypedText()
    {
        // A 400 ms delay lets the typing happen before the profile arrives.
        FakeBackend::Reply late = FakeBackend::Reply::json(200, kProfile);
        late.delayMs = 400;
        m_backend.on("GET", u"/users/profile"_s, late);
        makePopup();
        typeInto(field(u"nameField"_s), u"Typed"_s);

        // The load updates the stored name and fills the untouched username, but leaves the typed
        // name; "Typed" differs from "Ada", so the bar shows.
        QTRY_COMPARE(m_popup->draft().original(Field::name), u"Ada"_s);
        QCOMPARE(field(u"nameField"_s)->text(), u"Typed"_s);
        QCOMPARE(field(u"usernameField"_s)->text(), u"ada"_s);
        QVERIFY(m_popup->isSaveBarShown());
    }

    // Preferences that could not be read are never written: a save would replace them with nothing.
    void preferencesAfterTheirLoad_data()
    {
        QTest::addColumn<FakeBackend::Reply>("reply");
        QTest::addColumn<bool>("failed");
        // An empty preferences object is a successful load, while a 500 reply is a failed one.
        QTest::newRow("none stored") << FakeBackend::Reply::json(200, R"({"success":true,"preferences":{}})") << false;
        QTest::newRow("load failed") << FakeBackend::Reply::json(500, R"({"detail":"down"})") << true;
    }
    void preferencesAfterTheirLoad()
    {
        QFETCH(FakeBackend::Reply, reply);
        QFETCH(bool, failed);
        m_backend.on("GET", u"/users/preferences"_s, reply);
        makePopup();
        // Waits until the preferences load has ended either way, then for the profile load.
        QTRY_VERIFY(m_popup->draft().preferencesState() != SettingsPopupDraft::PreferencesState::loading);
        QTRY_COMPARE(field(u"nameField"_s)->text(), u"Ada"_s);
        click(u"personalizationTabButton"_s);

        auto *preferences = child<QPlainTextEdit>(u"preferenceField"_s);
        // Both cases leave the field empty behind its placeholder; only the failure shows its
        // message and makes the field read-only.
        QCOMPARE(preferences->toPlainText(), QString());
        QVERIFY(child<QLabel>(u"preferencePlaceholder"_s)->isVisible());
        QCOMPARE(child<QLabel>(u"preferencesLoadFailed"_s)->isVisible(), failed);
        QCOMPARE(preferences->isReadOnly(), failed);

        // A profile change is saved in both cases, and no preferences PUT goes out alongside it.
        click(u"generalTabButton"_s);
        typeInto(field(u"nameField"_s), u"Grace"_s);
        click(u"saveButton"_s);
        QTRY_VERIFY(!m_popup->isSaveBarShown());
        QCOMPARE(sent("PATCH", u"/users/profile"_s).size(), 1);
        QVERIFY(sent("PUT", u"/users/preferences"_s).isEmpty());
    }

    // Memory edits go out at once, trimmed; they never touch the save bar.
    void editingAMemory_data()
    {
        // An empty sentContent means no PATCH may be sent; shownAfter is the row's label once the
        // edit ends.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byReturn");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("sentContent");
        QTest::addColumn<QString>("shownAfter");

        QTest::newRow("trimmed") << u"  Walks the dog "_s << false << 200 << u"Walks the dog"_s << u"Walks the dog"_s;
        QTest::newRow("Return saves") << u"Walks the dog"_s << true << 200 << u"Walks the dog"_s
                                      << u"Walks the dog"_s;
        // Only spaces count as blank: the edit ends, nothing is sent, and the label keeps "Likes
        // tea".
        QTest::newRow("blank sends nothing") << u"   "_s << false << 200 << QString() << u"Likes tea"_s;
        // A 500 reply to the PATCH brings the label back to "Likes tea", although the trimmed text
        // was sent.
        QTest::newRow("refused puts it back") << u"Walks the dog"_s << false << 500 << u"Walks the dog"_s
                                              << u"Likes tea"_s;
    }
    void editingAMemory()
    {
        QFETCH(QString, typed);
        QFETCH(bool, byReturn);
        QFETCH(int, status);
        QFETCH(QString, sentContent);
        QFETCH(QString, shownAfter);
        // Each data row sets its own status for the memory update.
        m_backend.on("PATCH", u"/users/memories/m-1"_s, FakeBackend::Reply::json(status, R"({"success":true})"));
        makeLoadedPopup();
        click(u"personalizationTabButton"_s);
        MemoryRowView *row = rows().first();
        // The same button starts the edit and, clicked again, commits it.
        QTest::mouseClick(row->findChild<QToolButton *>(u"editMemoryButton"_s), Qt::LeftButton);
        QVERIFY(row->isEditing());
        auto *editField = row->findChild<QPlainTextEdit *>(u"memoryField"_s);
        QCOMPARE(editField->toPlainText(), u"Likes tea"_s);

        typeInto(editField, typed);
        if (byReturn) {
            QTest::keyClick(editField, Qt::Key_Return);
        } else {
            // A new line inside the field, then the check mark.
            QTest::keyClick(editField, Qt::Key_Return, Qt::ShiftModifier);
            QTest::mouseClick(row->findChild<QToolButton *>(u"editMemoryButton"_s), Qt::LeftButton);
        }
        // Editing ends at once on commit, without waiting for the reply.
        QVERIFY(!row->isEditing());

        const QList<FakeBackend::Request> updates = sent("PATCH", u"/users/memories/m-1"_s);
        if (sentContent.isEmpty()) {
            QCOMPARE(row->findChild<QLabel *>(u"memoryText"_s)->text(), shownAfter);
            QVERIFY(updates.isEmpty());
        } else {
            QTRY_COMPARE(sent("PATCH", u"/users/memories/m-1"_s).size(), 1);
            QCOMPARE(sent("PATCH", u"/users/memories/m-1"_s).first().jsonBody(),
                     QJsonObject({{u"content"_s, sentContent}}));
            QTRY_COMPARE(row->findChild<QLabel *>(u"memoryText"_s)->text(), shownAfter);
        }
        // Memory edits never count as unsaved changes, and the row count stays at two whatever the
        // outcome.
        QVERIFY(!m_popup->isSaveBarShown());
        QCOMPARE(rows().size(), 2);
    }

    // A refused deletion fetches the list again; when that fetch fails too,
    // the list stays as it is and says so.
    void aRefusedDeletion_data()
    {
        QTest::addColumn<bool>("refetchFails");
        QTest::newRow("refetched") << false;
        QTest::newRow("refetch fails") << true;
    }
    void aRefusedDeletion()
    {
        QFETCH(bool, refetchFails);
        m_backend.on("DELETE", u"/users/memories/m-1"_s, FakeBackend::Reply::json(500, R"({"detail":"down"})"));
        makeLoadedPopup();
        // Replaced after the first load, so only the refetch that follows the refused deletion
        // fails.
        if (refetchFails)
            m_backend.on("GET", u"/users/memories"_s, FakeBackend::Reply::json(500, R"({"detail":"down"})"));
        click(u"personalizationTabButton"_s);

        QTest::mouseClick(rows().first()->findChild<QToolButton *>(u"deleteMemoryButton"_s), Qt::LeftButton);
        // The row disappears at once, before the refused reply arrives.
        QCOMPARE(rows().size(), 1);
        // Two GETs: the first load and the refetch triggered by the refused DELETE.
        QTRY_COMPARE(sent("GET", u"/users/memories"_s).size(), 2);
        QTRY_COMPARE(child<QLabel>(u"memoriesLoadFailed"_s)->isVisible(), refetchFails);

        // A successful refetch brings m-1 back in first place; a failed one leaves m-2 alone.
        QTRY_COMPARE(rows().size(), refetchFails ? 1 : 2);
        QCOMPARE(rows().first()->memory().id(), refetchFails ? u"m-2"_s : u"m-1"_s);
        // The list is not empty in either case, so the empty-list text stays hidden.
        QVERIFY(!child<QLabel>(u"memoriesEmptyText"_s)->isVisible());
    }

    // "No memories" shows only when the backend said so.
    void anEmptyListOrAFailedFetch_data()
    {
        QTest::addColumn<FakeBackend::Reply>("reply");
        QTest::addColumn<bool>("empty");
        QTest::newRow("none stored") << FakeBackend::Reply::json(200, R"({"success":true,"memories":[]})") << true;
        QTest::newRow("fetch failed") << FakeBackend::Reply::json(500, R"({"detail":"down"})") << false;
    }
    void anEmptyListOrAFailedFetch()
    {
        QFETCH(FakeBackend::Reply, reply);
        QFETCH(bool, empty);
        m_backend.on("GET", u"/users/memories"_s, reply);
        makePopup();
        click(u"personalizationTabButton"_s);
        // Waits for whichever label the fetch ends with, then checks that exactly one of the two
        // shows.
        QTRY_VERIFY(child<QLabel>(u"memoriesEmptyText"_s)->isVisible() || child<QLabel>(u"memoriesLoadFailed"_s)->isVisible());
        QCOMPARE(child<QLabel>(u"memoriesEmptyText"_s)->isVisible(), empty);
        QCOMPARE(child<QLabel>(u"memoriesLoadFailed"_s)->isVisible(), !empty);
        QVERIFY(rows().isEmpty());
    }

    // The user's click runs the switch's steps; meanwhile it cannot be flipped again.
    void theSwitchIsDisabledWhileItsStepsRun()
    {
        // The environment variable is set for this test only and is restored when audio goes out
        // of scope.
        const ScopedEnv audio("USE_AUDIO_RECORDING_MODULE", "true");
        makeLoadedPopup();
        auto *toggle = child<ToggleSwitch>(u"audioRecordingSwitch"_s);
        QVERIFY(!toggle->isChecked());
        // Holding the recorder keeps the switch's steps from finishing, so its in-between state
        // can be checked.
        m_recorder.hold();

        QTest::mouseClick(toggle, Qt::LeftButton);
        // The switch shows the new position at once but stays disabled until the steps finish.
        QVERIFY(toggle->isChecked());
        QVERIFY(!toggle->isEnabled());
        m_recorder.release();
        QTRY_VERIFY(toggle->isEnabled());

        QVERIFY(toggle->isChecked());
        QVERIFY(m_appState->isContinuousRecording());
        // One permissions PATCH carrying allow_audio_recording set to true.
        QCOMPARE(sent("PATCH", u"/users/permissions"_s).size(), 1);
        QCOMPARE(sent("PATCH", u"/users/permissions"_s).first().jsonBody(),
                 QJsonObject({{u"allow_audio_recording"_s, true}}));

        // Stopped elsewhere: the switch follows and stores nothing.
        m_appState->setIsContinuousRecording(false);
        QVERIFY(!toggle->isChecked());
        QVERIFY(toggle->isEnabled());
        QCOMPARE(sent("PATCH", u"/users/permissions"_s).size(), 1);
    }

    void closeButtonAndEscapeDismiss_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close button") << u"close"_s;
        QTest::newRow("Escape in a field") << u"escape"_s;
    }
    void closeButtonAndEscapeDismiss()
    {
        QFETCH(QString, how);
        makeLoadedPopup();
        // Typing leaves an unsaved name, so the test shows that dismissal still sends nothing.
        typeInto(field(u"nameField"_s), u"Grace"_s);
        if (how == "close"_L1)
            click(u"closeSettingsButton"_s);
        else
            QTest::keyClick(field(u"nameField"_s), Qt::Key_Escape);
        // The close button and Escape in a field both call the dismiss callback exactly once.
        QCOMPARE(m_dismissals, 1);
        // Closing never saves.
        QVERIFY(sent("PATCH", u"/users/profile"_s).isEmpty());
    }
    // Tab and Shift+Tab leave a multi-line field instead of typing a tab
    // into it, so nothing unsaved appears and the next control is reached.
    void tabLeavesMultiLineFields_data()
    {
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QString>("tab");
        // The bio is on the general tab, which shows first, so no tab button is clicked for it.
        QTest::newRow("bio") << u"bioField"_s << QString();
        QTest::newRow("preferences") << u"preferenceField"_s << u"personalizationTabButton"_s;
    }

    void tabLeavesMultiLineFields()
    {
        QFETCH(QString, fieldName);
        QFETCH(QString, tab);
        makeLoadedPopup();
        if (!tab.isEmpty())
            click(tab);
        // Focus moves by Tab only in the active window, hence activating it and waiting.
        m_popup->activateWindow();
        QTRY_VERIFY(m_popup->isActiveWindow());
        auto *multiLine = child<QPlainTextEdit>(fieldName);
        QTRY_VERIFY(multiLine->isVisible());
        multiLine->setFocus();
        QTRY_VERIFY(multiLine->hasFocus());
        const QString before = multiLine->toPlainText();
        // Tab moves the focus out and leaves the text as it was.
        QTest::keyClick(multiLine, Qt::Key_Tab);
        QVERIFY(!multiLine->hasFocus());
        QCOMPARE(multiLine->toPlainText(), before);
        // Backtab from whatever now holds the focus comes back into the field.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(multiLine->hasFocus());
        QTest::keyClick(multiLine, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(!multiLine->hasFocus());
        QCOMPARE(multiLine->toPlainText(), before);
        // A tab character typed into the field would have counted as an unsaved change.
        QVERIFY(!m_popup->draft().hasUnsavedChanges());
    }

    // A long list is built as it scrolls into view; a change touches only its row.
    void longListsAreBuiltAsTheyShow()
    {
        // Builds 300 entries, with a comma before each after the first: m-0 "Memory 0" through
        // m-299 "Memory 299", closed by "]}" below.
        QByteArray memories = R"({"success":true,"memories":[)";
        for (int i = 0; i < 300; ++i)
            memories += (i ? "," : "") + u"{\"memory_id\":\"m-%1\",\"content\":\"Memory %1\"}"_s.arg(i).toUtf8();
        m_backend.on("GET", u"/users/memories"_s, FakeBackend::Reply::json(200, memories + "]}"));
        // init registers DELETE only for m-1, so the first row here, m-0, needs its own route.
        m_backend.on("DELETE", u"/users/memories/m-0"_s, FakeBackend::Reply::json(200, R"({"success":true})"));
        makePopup();
        click(u"personalizationTabButton"_s);
        auto *tab = child<SettingsPopupPersonalizationTab>(u"personalizationTab"_s);
        QTRY_VERIFY(tab->builtRowCount() > 0);
        const int firstBuilt = tab->builtRowCount();
        // The first batch stays under 100 of the 300 rows.
        QVERIFY2(firstBuilt < 100, qPrintable(QString::number(firstBuilt)));

        QScrollBar *scroll = child<QScrollArea>(u"settingsScroll"_s)->verticalScrollBar();
        QTRY_VERIFY(scroll->maximum() > 0);
        // Scrolling to the bottom builds more rows, but still fewer than all 300.
        scroll->setValue(scroll->maximum());
        QVERIFY(tab->builtRowCount() > firstBuilt);
        QVERIFY(tab->builtRowCount() < 300);

        // The rows after it stay as they were built.
        MemoryRowView *second = rows().at(1);
        QTest::mouseClick(rows().first()->findChild<QToolButton *>(u"deleteMemoryButton"_s), Qt::LeftButton);
        QCOMPARE(rows().first(), second);
        QCOMPARE(second->memory().id(), u"m-1"_s);
    }

    // A tab change cross-fades: the outgoing tab lies over the new one and
    // fades away within 0.2 s, while the new one is already in place.
    // In a short popup (a small screen at twice the scale) the save bar lies
    // over the bottom of the content: each field Tab reaches shows above it.
    void tabbedFieldsShowAboveTheSaveBar()
    {
        makeLoadedPopup();
        // 300 px of height makes the save bar lie over the lower part of the content.
        m_popup->resize(900, 300);
        QApplication::setActiveWindow(m_popup.get());
        typeInto(field(u"nameField"_s), u"Grace"_s);
        auto *bar = child<QWidget>(u"saveBar"_s);
        QTRY_VERIFY(bar->isVisible());
        // QRect's bottom() is inclusive, so a bar pinned to the bottom of a parent h pixels tall
        // has bottom() equal to h - 1.
        QTRY_COMPARE(bar->geometry().bottom(), bar->parentWidget()->height() - 1);
        for (const QString &name : {u"usernameField"_s, u"bioField"_s, u"websiteField"_s}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_COMPARE(QApplication::focusWidget()->objectName(), name);
            QWidget *focused = QApplication::focusWidget();
            // Maps the focused field's bottom-left corner into the bar's parent; its y must not
            // pass below the bar's top.
            QTRY_VERIFY2(focused->mapTo(bar->parentWidget(), QPoint(0, focused->height())).y() <= bar->geometry().top(),
                         qPrintable(name));
        }
    }

    void tabChangeCrossFades()
    {
        makeLoadedPopup();
        // Switching to personalization leaves a QLabel named tabCrossFade that carries an opacity
        // effect, while the new tab's preference field is already visible.
        m_popup->selectTab(SettingsPopupView::SettingsTab::personalization);
        auto *outgoing = m_popup->findChild<QLabel *>(u"tabCrossFade"_s);
        QVERIFY(outgoing);
        QVERIFY(outgoing->isVisible());
        QVERIFY(child<QWidget>(u"preferenceField"_s)->isVisible());
        QVERIFY(qobject_cast<QGraphicsOpacityEffect *>(outgoing->graphicsEffect()));
        // The QPointer turns null once the fading label is deleted, which QTRY_VERIFY waits for
        // within its default timeout.
        const QPointer<QLabel> fading(outgoing);
        QTRY_VERIFY(!fading);
    }
};

QTEST_MAIN(SettingsPopupViewTests)
#include "SettingsPopupViewTests.moc"
