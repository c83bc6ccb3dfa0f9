/*
 * Tests the activity tracking settings view's permission panel against a fake backend whose
 * profile reply is delayed, so the spinner page shows before the switch page replaces it.
 * USE_AUDIO_RECORDING_MODULE is unset once for the whole run, and each test gets a fresh app state
 * and a coordinator with stub recorder callbacks. The tests click the toggle or the done button,
 * find widgets by object name, and read the permissions requests in the backend's log. cleanup
 * drops the view before the coordinator and app state it was built from.
 */
#include "AccountServiceFixture.h"
#include "ScopedEnv.h"

#include "ActivityTracking/ActivityTrackingCoordinator.h"
#include "AppState/AppState.h"
#include "Features/Settings/Models/AudioRecordingPermissionSwitch.h"
#include "Features/Settings/Views/ActivityTrackingSettingsView.h"

#include "UI/DesignSystem/ToggleSwitch.h"
#include <QJsonObject>
#include <QAbstractButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Adds allow_audio_recording with the given raw JSON value only when it is non-empty; "false"
// gives {"user_id":"user-1","allow_audio_recording":false}, while an empty array leaves the key
// out.
QByteArray profileReply(const QByteArray &allowAudio)
{
    QByteArray profile = R"("user_id":"user-1")";
    if (!allowAudio.isEmpty())
        profile += R"(,"allow_audio_recording":)" + allowAudio;
    return R"({"success":true,"profile":{)" + profile + "}}";
}

} // namespace

// The window's permission panel: it shows the stored consent after a
// spinner, and a click on its switch aligns the machine and stores it.
class ActivityTrackingSettingsViewTests : public QObject
{
    Q_OBJECT

private:
    AccountServiceFixture m_fixture;
    // Lives as long as the test object, so the unset made in initTestCase holds for every test.
    ScopedEnv m_env;
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<ActivityTrackingCoordinator> m_coordinator;
    std::unique_ptr<ActivityTrackingSettingsView> m_view;
    // Counts calls of the dismiss callback passed to the view.
    int m_dismissals = 0;

    // Looked up by object name on each call, since the view is rebuilt for every test.
    ToggleSwitch *toggle() const { return m_view->findChild<ToggleSwitch *>(u"audioRecordingSwitch"_s); }
    bool switchShown() const { return m_view->findChild<QWidget *>(u"permissionsSwitchPage"_s)->isVisible(); }
    bool spinnerShown() const { return m_view->findChild<QWidget *>(u"permissionsLoadingPage"_s)->isVisible(); }

    // The 100 ms delay on the profile reply keeps the spinner up long enough to be seen once the
    // window is exposed; after the load only the switch page shows.
    void showPanel(const QByteArray &allowAudio)
    {
        FakeBackend::Reply profile = FakeBackend::Reply::json(200, profileReply(allowAudio));
        profile.delayMs = 100;
        m_fixture.backend().on("GET", u"/users/profile"_s, profile);
        m_view = std::make_unique<ActivityTrackingSettingsView>(*m_coordinator, m_fixture.service(), *m_appState,
                                                                [this] { ++m_dismissals; });
        m_view->resize(600, 400);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QVERIFY(spinnerShown());
        QTRY_VERIFY(switchShown());
        QVERIFY(!spinnerShown());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.start());
        // The recorder's consent is stored, but nothing records.
        m_env.unset("USE_AUDIO_RECORDING_MODULE");
    }

    void init()
    {
        m_fixture.backend().clearRequests();
        m_dismissals = 0;
        m_appState = std::make_unique<AppState>();
        ActivityTrackingCoordinator::Services services;
        // Stub recorder callbacks: one reports false, one completes with true, one completes with
        // nothing.
        services.continuousRecorder = {[] { return false; }, []() -> QCoro::Task<bool> { co_return true; },
                                       []() -> QCoro::Task<> { co_return; }};
        services.setContinuousRecording = [this](bool recording) { m_appState->setIsContinuousRecording(recording); };
        m_coordinator = std::make_unique<ActivityTrackingCoordinator>(std::move(services));
    }

    void cleanup()
    {
        m_view.reset();
        m_coordinator.reset();
        m_appState.reset();
    }

    void loadShowsTheStoredConsent_data()
    {
        // stored is the raw JSON value for allow_audio_recording; an empty array drops the key,
        // which must show as off.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("on");

        QTest::newRow("allowed") << QByteArray("true") << true;
        QTest::newRow("refused") << QByteArray("false") << false;
        QTest::newRow("absent") << QByteArray() << false;
    }

    void loadShowsTheStoredConsent()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, on);

        showPanel(stored);
        QCOMPARE(toggle()->isChecked(), on);
        QVERIFY(toggle()->isEnabled());
        // Loading writes nothing.
        QTest::qWait(50);
        // The 50 ms wait gives any write the load might send time to reach the backend before the
        // log is read.
        QVERIFY(m_fixture.backend().requestsTo(u"/users/permissions"_s).isEmpty());
    }

    void clickStoresTheConsent_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("on");

        QTest::newRow("stored") << 200 << true;
        QTest::newRow("refused: moves back") << 500 << false;
    }

    void clickStoresTheConsent()
    {
        QFETCH(int, status);
        QFETCH(bool, on);

        // The write answers after 100 ms, long enough to see the toggle checked and disabled while
        // it is pending.
        FakeBackend::Reply reply = FakeBackend::Reply::json(status, "{}");
        reply.delayMs = 100;
        m_fixture.backend().on("PATCH", u"/users/permissions"_s, reply);
        showPanel("false");

        QTest::mouseClick(toggle(), Qt::LeftButton);
        // Right after the click the toggle already shows on, and it stays disabled until the write
        // answers.
        QVERIFY(toggle()->isChecked());
        QVERIFY(!toggle()->isEnabled());

        QTRY_VERIFY(toggle()->isEnabled());
        // On 500 the toggle springs back to off; on 200 it stays on.
        QCOMPARE(toggle()->isChecked(), on);
        const auto sent = m_fixture.backend().requestsTo(u"/users/permissions"_s);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("PATCH"));
        // One PATCH whose body holds only allow_audio_recording set to true.
        QCOMPARE(sent.first().jsonBody(), (QJsonObject{{u"allow_audio_recording"_s, true}}));
    }

    void appStateChangeOnlyMovesTheSwitch()
    {
        showPanel("false");
        // The app state flag alone checks the toggle; no write follows.
        m_appState->setIsContinuousRecording(true);
        QVERIFY(toggle()->isChecked());
        QTest::qWait(50);
        QVERIFY(m_fixture.backend().requestsTo(u"/users/permissions"_s).isEmpty());
    }

    void doneDismisses()
    {
        showPanel("true");
        // Pressing done calls the dismiss callback exactly once.
        QTest::mouseClick(m_view->findChild<QAbstractButton *>(u"permissionsDoneButton"_s), Qt::LeftButton);
        QCOMPARE(m_dismissals, 1);
    }
};

QTEST_MAIN(ActivityTrackingSettingsViewTests)
#include "ActivityTrackingSettingsViewTests.moc"
