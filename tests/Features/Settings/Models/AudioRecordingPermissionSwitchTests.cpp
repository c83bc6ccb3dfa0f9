/*
 * Tests the audio-recording permission switch against a fake backend, manual timers and a
 * controlled recorder: a user flip aligns the recorder and writes the consent, while anything else
 * only moves the switch. Each test sets or clears USE_AUDIO_RECORDING_MODULE with a scoped guard
 * before calling makeSwitch. makeSwitch then builds the app state, the activity tracking
 * coordinator and the switch, in that order, and waits for the stored consent to load. init signs
 * in and registers replies for consent off and for a successful permissions write, so a test
 * overrides a reply only where it needs a different answer.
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
#include "Features/Settings/Models/AudioRecordingPermissionSwitch.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Builds the profile reply with allow_audio_recording set to a JSON literal; profileReply(true)
// ends in "allow_audio_recording":true}}, since the raw string leaves the value open and the
// literal and closing braces are appended.
QByteArray profileReply(bool allowAudio)
{
    return R"({"success":true,"profile":{"user_id":"user-1","name":"Ada","username":"ada","allow_audio_recording":)"
           + QByteArray(allowAudio ? "true" : "false") + "}}";
}

} // namespace

// The switch as both settings screens use it: only the user's flip aligns
// the recorder and stores the consent; the store's flag only moves it.
class AudioRecordingPermissionSwitchTests : public QObject
{
    Q_OBJECT

private:
    AccountServiceFixture m_fixture;
    // Refers into the fixture, which is declared above and so constructed first; the reference is
    // valid only while m_fixture lives.
    FakeBackend &m_backend = m_fixture.backend();
    ManualTimers m_timers;
    // Reassigned in init, so starts, stops, recording and startSucceeds begin fresh in every test.
    ControlledRecorder m_recorder;
    MeetingRecorder m_meetings;
    // Held by unique_ptr so each test can build them after its environment is set, and cleanup can
    // drop them in a fixed order.
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<ActivityTrackingCoordinator> m_coordinator;
    std::unique_ptr<AudioRecordingPermissionSwitch> m_switch;

    // Built while the test's USE_AUDIO_RECORDING_MODULE holds: the
    // coordinator reads it when made.
    void makeSwitch()
    {
        // The app state shares the fixture's account service and takes its timers from the manual
        // factory rather than a real clock.
        m_appState = std::make_unique<AppState>(AppState::Services{&m_fixture.service(), {}, m_timers.factory()});
        ActivityTrackingCoordinator::Services services;
        services.continuousRecorder = m_recorder.handle();
        // Routes the coordinator's recording outcome into the app state, which the switch follows
        // and the tests read through isContinuousRecording.
        services.setContinuousRecording = [this](bool recording) { m_appState->setIsContinuousRecording(recording); };
        services.timers = m_timers.factory();
        services.speech.account = &m_fixture.service();
        services.speech.meetingRecorder = &m_meetings;
        // Each recognizer is created with the given parent, so Qt's parent ownership deletes it
        // with that object.
        services.speech.makeRecognizer = [](QObject *parent) { return new ScriptedSpeechRecognizer(parent); };
        m_coordinator = std::make_unique<ActivityTrackingCoordinator>(std::move(services));
        m_switch = std::make_unique<AudioRecordingPermissionSwitch>(
            m_fixture.service(), *m_coordinator, *m_appState, AudioRecordingPermissionSwitch::Place::popup);
        // Waiting until isLoading is false means every test starts from the loaded consent, not
        // from a pending fetch.
        m_switch->loadPermissions();
        QTRY_VERIFY(!m_switch->isLoading());
    }

    // Collects the JSON body of every request to /users/permissions since init cleared the log, in
    // the order sent, so tests can compare exact payloads or counts.
    QList<QJsonObject> permissionWrites() const
    {
        QList<QJsonObject> bodies;
        for (const FakeBackend::Request &request : m_backend.requestsTo(u"/users/permissions"_s))
            bodies.append(request.jsonBody());
        return bodies;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void init()
    {
        m_fixture.server().signIn();
        m_backend.on("GET", u"/users/profile"_s, FakeBackend::Reply::json(200, profileReply(false)));
        m_backend.on("PATCH", u"/users/permissions"_s, FakeBackend::Reply::json(200, R"({"success":true})"));
        m_backend.clearRequests();
        m_recorder = ControlledRecorder();
    }

    void cleanup()
    {
        // Reverse of the construction order in makeSwitch: the switch goes first, then the
        // coordinator, then the app state, since each was built from the ones after it.
        m_switch.reset();
        m_coordinator.reset();
        m_appState.reset();
    }

    void theStoredConsentComesUpWithoutAFlip()
    {
        // Overrides init's consent-off profile, so the switch must come up on from the load alone,
        // with no write and no recorder start.
        m_backend.on("GET", u"/users/profile"_s, FakeBackend::Reply::json(200, profileReply(true)));
        makeSwitch();
        QVERIFY(m_switch->isOn());
        QVERIFY(permissionWrites().isEmpty());
        QCOMPARE(m_recorder.starts, 0);
    }

    // Without the recording module nothing needs to start: the flip stores the consent.
    void aFlipWithoutTheModuleIsStored()
    {
        const ScopedEnv audio("USE_AUDIO_RECORDING_MODULE", QByteArray());
        makeSwitch();
        m_switch->userToggled(true);
        // Checked right after the call, before the event loop runs, so the write is still pending
        // at this point.
        QVERIFY(m_switch->isBusy());
        QTRY_VERIFY(!m_switch->isBusy());

        QVERIFY(m_switch->isOn());
        // Exactly one write, with the single key allow_audio_recording set to true.
        QCOMPARE(permissionWrites(), (QList<QJsonObject>{QJsonObject{{u"allow_audio_recording"_s, true}}}));
        QCOMPARE(m_recorder.starts, 0);
        // The coordinator's outcome: nothing records.
        QVERIFY(!m_appState->isContinuousRecording());
    }

    // Two ways a flip can fail, the recorder refusing to start or the backend answering the write
    // with 500; writes is how many permission writes each row expects.
    void aFailedStepSpringsBack_data()
    {
        QTest::addColumn<bool>("startSucceeds");
        QTest::addColumn<int>("writeStatus");
        QTest::addColumn<int>("writes");

        // The machine is aligned first: when it cannot be, nothing is stored.
        QTest::newRow("recorder cannot start") << false << 200 << 0;
        // A refused write brings the switch back and stops the recorder again.
        QTest::newRow("write refused") << true << 500 << 1;
    }
    void aFailedStepSpringsBack()
    {
        QFETCH(bool, startSucceeds);
        QFETCH(int, writeStatus);
        QFETCH(int, writes);
        const ScopedEnv audio("USE_AUDIO_RECORDING_MODULE", "true");
        // The reply body carries only a detail field; in the first row the write is never reached,
        // so the 200 status there is never used.
        m_backend.on("PATCH", u"/users/permissions"_s, FakeBackend::Reply::json(writeStatus, R"({"detail":"x"})"));
        makeSwitch();
        // Decides how the start that the flip asks for ends.
        m_recorder.startSucceeds = startSucceeds;

        m_switch->userToggled(true);
        QTRY_VERIFY(!m_switch->isBusy());

        QVERIFY(!m_switch->isOn());
        QCOMPARE(permissionWrites().size(), writes);
        // In both rows the recorder was asked to start once, and the recorder and the app state
        // both end off, whichever step failed.
        QCOMPARE(m_recorder.starts, 1);
        QVERIFY(!m_recorder.recording);
        QVERIFY(!m_appState->isContinuousRecording());
    }

    // With the module set, the same flip both starts the recorder and stores the consent, and the
    // app state follows the recorder.
    void aFlipWithTheModuleStartsTheRecorder()
    {
        const ScopedEnv audio("USE_AUDIO_RECORDING_MODULE", "true");
        makeSwitch();
        m_switch->userToggled(true);
        QTRY_VERIFY(!m_switch->isBusy());
        QVERIFY(m_switch->isOn());
        QVERIFY(m_recorder.recording);
        QVERIFY(m_appState->isContinuousRecording());
        QCOMPARE(permissionWrites(), (QList<QJsonObject>{QJsonObject{{u"allow_audio_recording"_s, true}}}));
    }

    // A meeting or the menu bar moved the recorder: the switch shows it and stores nothing.
    void theStoreOnlyMovesIt()
    {
        makeSwitch();
        // Spies on isBusyChanged to show that changes from the store never pass through the busy
        // state a user flip enters.
        QSignalSpy busy(m_switch.get(), &AudioRecordingPermissionSwitch::isBusyChanged);
        m_appState->setIsContinuousRecording(true);
        QVERIFY(m_switch->isOn());
        m_appState->setIsContinuousRecording(false);
        QVERIFY(!m_switch->isOn());
        QVERIFY(permissionWrites().isEmpty());
        // starts plus stops is zero, so the recorder was neither started nor stopped.
        QCOMPARE(m_recorder.starts + m_recorder.stops, 0);
        QCOMPARE(busy.count(), 0);
    }

    // A second flip while the first runs is ignored.
    void aFlipWhileBusyIsIgnored()
    {
        const ScopedEnv audio("USE_AUDIO_RECORDING_MODULE", "true");
        makeSwitch();
        // hold keeps the recorder's start from finishing, so the first flip is still running when
        // the second arrives.
        m_recorder.hold();
        m_switch->userToggled(true);
        m_switch->userToggled(false);
        // The switch shows the first flip's value at once, and the off flip has not changed it.
        QVERIFY(m_switch->isOn());
        m_recorder.release();
        QTRY_VERIFY(!m_switch->isBusy());
        QVERIFY(m_switch->isOn());
        // Only the first flip reached the backend.
        QCOMPARE(permissionWrites().size(), 1);
    }
};

QTEST_MAIN(AudioRecordingPermissionSwitchTests)
#include "AudioRecordingPermissionSwitchTests.moc"
