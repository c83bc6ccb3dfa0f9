#include "ActivityTracking/Permissions/PermissionCenter.h"

#include "../Fakes/FakeAccessibilityService.h"
#include "../Fakes/FakeWindowCapture.h"
#include "WaitForTask.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using Status = PermissionCenter::Status;

namespace {

bool mapped(const QByteArray &library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

// What the desktop lets the program do, asked of fakes of the display, the
// accessibility bus and the sound server.
class PermissionCenterTests : public QObject
{
    Q_OBJECT

private:
    PermissionCenter::Facilities facilities(bool hasMicrophone = true)
    {
        return {m_capture, m_accessibility, [this, hasMicrophone]() -> QCoro::Task<bool> {
                    ++m_microphoneChecks;
                    co_return hasMicrophone;
                }};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_settingsFolder.isValid());
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsFolder.path());
        QCoreApplication::setOrganizationName(QStringLiteral("KestrinTests"));
        QCoreApplication::setApplicationName(QStringLiteral("PermissionCenterTests"));
    }

    void init()
    {
        QSettings().clear();
        m_capture = std::make_shared<FakeWindowCapture>();
        m_accessibility = std::make_shared<FakeAccessibilityService>();
        m_microphoneChecks = 0;
    }

    // A readable display is allowed; otherwise a stored earlier request
    // means only a relaunch helps, and without one nothing was decided.
    void screenStatusFollowsTheDisplay_data()
    {
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QVariant>("everRequested");
        QTest::addColumn<Status>("expected");
        QTest::newRow("readable") << true << QVariant(true) << Status::authorized;
        QTest::newRow("unreadable, never requested") << false << QVariant() << Status::notDetermined;
        QTest::newRow("unreadable, stored false") << false << QVariant(false) << Status::notDetermined;
        QTest::newRow("unreadable, requested before") << false << QVariant(true) << Status::needsRelaunch;
    }
    void screenStatusFollowsTheDisplay()
    {
        QFETCH(bool, readable);
        QFETCH(QVariant, everRequested);
        QFETCH(Status, expected);
        if (everRequested.isValid())
            QSettings().setValue(PermissionCenter::keyScreenEverRequested, everRequested);
        m_capture->readable = readable;
        PermissionCenter center(facilities());
        QCOMPARE(center.screenStatus(), expected);
        QCOMPARE(center.preflightScreen(), expected);
        // Only read, never written.
        QCOMPARE(QSettings().value(PermissionCenter::keyScreenEverRequested), everRequested);
    }

    // The interactive request re-checks once per process after a miss;
    // a display readable later counts at any time.
    void theInteractiveRequestOnlyRechecks()
    {
        m_capture->readable = false;
        PermissionCenter center(facilities());
        QCOMPARE(waitForTask(center.requestScreenInteractiveIfNeeded()), Status::notDetermined);
        QSettings().setValue(PermissionCenter::keyScreenEverRequested, true);
        QCOMPARE(waitForTask(center.requestScreenInteractiveIfNeeded()), Status::notDetermined);
        m_capture->readable = true;
        QSignalSpy changed(&center, &PermissionCenter::screenStatusChanged);
        QCOMPARE(waitForTask(center.requestScreenInteractiveIfNeeded()), Status::authorized);
        QCOMPARE(center.screenStatus(), Status::authorized);
        QCOMPARE(changed.count(), 1);
    }

    void microphoneIsAnInputSource_data()
    {
        QTest::addColumn<bool>("hasInput");
        QTest::addColumn<Status>("expected");
        QTest::newRow("an input") << true << Status::authorized;
        QTest::newRow("no input") << false << Status::restricted;
    }
    void microphoneIsAnInputSource()
    {
        QFETCH(bool, hasInput);
        QFETCH(Status, expected);
        PermissionCenter center(facilities(hasInput));
        // Nothing asks the sound server before the microphone is asked about.
        QCOMPARE(m_microphoneChecks, 0);
        QCOMPARE(center.microphoneStatus(), Status::notDetermined);
        center.preflightMicrophone();
        QTRY_COMPARE(center.microphoneStatus(), expected);

        // The completion runs once, from the event loop, with the status published.
        QList<Status> answers;
        center.requestMicrophone([&answers](Status status) { answers.append(status); });
        QVERIFY(answers.isEmpty());
        QTRY_COMPARE(answers, QList<Status>{expected});
        QCoreApplication::processEvents();
        QCOMPARE(answers.size(), 1);
        QCOMPARE(m_microphoneChecks, 2);
    }

    // The desktop's own microphone check loads the sound server's client:
    // made with the center, that would map libpulse for a user who never
    // allowed audio. Whatever the center started is waited for first.
    void theSoundServerClientWaitsForTheMicrophoneCheck()
    {
        PermissionCenter center(PermissionCenter::desktopFacilities());
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(!mapped("/kestrin-audio-pulse.so"));
        center.preflightMicrophone();
        QTRY_VERIFY_WITH_TIMEOUT(center.microphoneStatus() != Status::notDetermined, 10000);
        QVERIFY(mapped("/kestrin-audio-pulse.so"));
    }

    // A microphone plugged in after a check that found none may be used:
    // only `authorized` is taken without asking the sound server again.
    void aMissingMicrophoneIsLookedForAgain()
    {
        bool hasInput = false;
        PermissionCenter center({m_capture, m_accessibility, [&]() -> QCoro::Task<bool> {
                                     ++m_microphoneChecks;
                                     co_return hasInput;
                                 }});
        QCOMPARE(waitForTask(center.microphoneAllowed()), false);
        QCOMPARE(center.microphoneStatus(), Status::restricted);
        hasInput = true;
        QCOMPARE(waitForTask(center.microphoneAllowed()), true);
        QCOMPARE(center.microphoneStatus(), Status::authorized);
        const int checks = m_microphoneChecks;
        QCOMPARE(waitForTask(center.microphoneAllowed()), true);
        QCOMPARE(m_microphoneChecks, checks);
    }

    void accessibilityIsTheBusAnswer_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<Status>("expected");
        QTest::newRow("trusted") << true << Status::authorized;
        QTest::newRow("not trusted") << false << Status::denied;
    }
    void accessibilityIsTheBusAnswer()
    {
        QFETCH(bool, trusted);
        QFETCH(Status, expected);
        m_accessibility->trusted = trusted;
        PermissionCenter center(facilities());
        QTRY_COMPARE(center.accessibilityStatus(), expected);
        // A later check publishes the new answer.
        m_accessibility->trusted = !trusted;
        center.preflightAccessibility();
        QTRY_VERIFY(center.accessibilityStatus() != expected);
    }

    // Without facilities nothing is allowed, and nothing crashes.
    void withoutFacilitiesNothingIsAllowed()
    {
        PermissionCenter center(PermissionCenter::Facilities{});
        QCOMPARE(center.screenStatus(), Status::notDetermined);
        center.preflightMicrophone();
        QTRY_COMPARE(center.microphoneStatus(), Status::restricted);
        QTRY_COMPARE(center.accessibilityStatus(), Status::denied);
        center.openSystemSettings(PermissionCenter::Kind::screenRecording);
    }

private:
    QTemporaryDir m_settingsFolder;
    std::shared_ptr<FakeWindowCapture> m_capture;
    std::shared_ptr<FakeAccessibilityService> m_accessibility;
    int m_microphoneChecks = 0;
};

QTEST_GUILESS_MAIN(PermissionCenterTests)
#include "PermissionCenterTests.moc"
