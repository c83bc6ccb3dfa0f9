#include "ActivityTracking/ActivityTrackingCoordinator.h"

#include "ActivityTracking/Permissions/PermissionCenter.h"
#include "ActivityTracking/ScreenActivity/ScreenActivityTracker.h"
#include "KestrinShared/Models/User.h"

#include "Fakes/FakeAccessibilityService.h"
#include "Fakes/FakeTextRecognizer.h"
#include "Fakes/FakeWindowCapture.h"
#include "Fakes/FakeWindowList.h"
#include "LogCapture.h"
#include "ManualTimers.h"
#include "ScopedEnv.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using Level = Logger::Level;
using Category = Logger::Category;

namespace {

User userAllowing(bool screen, bool audio)
{
    return User(std::nullopt, QStringLiteral("user-1"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, screen, audio);
}

} // namespace

// The coordinator makes the screen tracker only when the switch says so,
// and mirrors it.
class ActivityTrackingCoordinatorTests : public QObject
{
    Q_OBJECT

private:
    ActivityTrackingCoordinator::Services services(bool withWindowList = true)
    {
        ActivityTrackingCoordinator::Services services;
        services.syncUserFlags = [this](bool screen, bool audio) { m_synced.append({screen, audio}); };
        services.screenFacilities = [this, withWindowList] {
            ++m_facilitiesAsked;
            ActivityTrackingCoordinator::ScreenFacilities facilities;
            if (withWindowList)
                facilities.windowList = m_windows;
            facilities.accessibility = m_accessibility;
            facilities.windowCapture = m_capture;
            facilities.textRecognizer = std::make_shared<FakeTextRecognizer>();
            return facilities;
        };
        services.permissionCenter = m_permissionCenter.get();
        services.timers = m_timers.factory();
        return services;
    }

private Q_SLOTS:
    // The shared privacy filters read settings of the test's own.
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_folder.path());
        QCoreApplication::setOrganizationName(QStringLiteral("KestrinTests"));
        QCoreApplication::setApplicationName(QStringLiteral("ActivityTrackingCoordinatorTests"));
    }

    void init()
    {
        m_windows = std::make_shared<FakeWindowList>();
        m_accessibility = std::make_shared<FakeAccessibilityService>();
        m_capture = std::make_shared<FakeWindowCapture>();
        m_permissionCenter = std::make_unique<PermissionCenter>(PermissionCenter::Facilities{m_capture, m_accessibility, {}});
        m_facilitiesAsked = 0;
        m_synced.clear();
    }
    void cleanup() { m_permissionCenter.reset(); }

    void theTrackerFollowsTheSwitch_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("made");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("TRUE") << QByteArray("TRUE") << false;
        QTest::newRow("1") << QByteArray("1") << false;
        QTest::newRow("empty") << QByteArray("") << false;
    }
    void theTrackerFollowsTheSwitch()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, made);
        const ScopedEnv env("USE_SCREEN_CAPTURE_MODULE", value);
        ActivityTrackingCoordinator coordinator(services());
        QCOMPARE(coordinator.screenActivityTracker() != nullptr, made);
        QCOMPARE(m_facilitiesAsked, made ? 1 : 0);
    }

    // The user's consent starts the tracker and its withdrawal stops it;
    // the coordinator mirrors it, and the shell hears of the user's flags.
    void consentDrivesTheTracker()
    {
        const ScopedEnv env("USE_SCREEN_CAPTURE_MODULE", "true");
        m_windows->active = WindowInfo{1, QStringLiteral("~"), 10, {}, {}, {}, QStringLiteral("terminal"),
                                       QStringLiteral("Terminal"), {}, true};
        ActivityTrackingCoordinator coordinator(services());
        QSignalSpy mirrored(&coordinator, &ActivityTrackingCoordinator::isScreenTrackingActiveChanged);

        coordinator.updateUserPermissions(userAllowing(true, false));
        QTRY_VERIFY(coordinator.isScreenTrackingActive());
        QTRY_VERIFY(coordinator.screenActivityTracker()->lastActivity());
        QTRY_COMPARE(m_synced, (QList<QPair<bool, bool>>{{true, false}}));

        coordinator.stopAllTracking();
        QTRY_VERIFY(!coordinator.isScreenTrackingActive());
        QCOMPARE(mirrored.count(), 2);
        QCOMPARE(m_timers.activeCount(), 0);
    }

    void withoutAWindowListNoTrackerIsMade()
    {
        const ScopedEnv env("USE_SCREEN_CAPTURE_MODULE", "true");
        LogCapture log;
        ActivityTrackingCoordinator coordinator(services(false));
        QVERIFY(!coordinator.screenActivityTracker());
        QCOMPARE(log.messages(Level::Warning, Category::Activity).size(), 1);
        coordinator.updateUserPermissions(userAllowing(true, true));
        QVERIFY(coordinator.permissionManager().canRecordScreen());
        QVERIFY(!coordinator.isScreenTrackingActive());
    }

private:
    QTemporaryDir m_folder;
    std::shared_ptr<FakeWindowList> m_windows;
    std::shared_ptr<FakeAccessibilityService> m_accessibility;
    std::shared_ptr<FakeWindowCapture> m_capture;
    std::unique_ptr<PermissionCenter> m_permissionCenter;
    ManualTimers m_timers;
    int m_facilitiesAsked = 0;
    QList<QPair<bool, bool>> m_synced;
};

QTEST_GUILESS_MAIN(ActivityTrackingCoordinatorTests)
#include "ActivityTrackingCoordinatorTests.moc"
