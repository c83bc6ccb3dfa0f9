#include "ActivityTracking/ScreenActivity/ScreenActivityTracker.h"

#include "ActivityTracking/Permissions/PermissionCenter.h"
#include "ActivityTracking/Permissions/PermissionManager.h"
#include "ActivityTracking/Privacy/AppFilteringManager.h"
#include "ActivityTracking/Privacy/DomainFilteringManager.h"
#include "Platform/Accessibility/AccessibilityServiceFactory.h"
#include "Platform/ScreenCapture/WindowCaptureFactory.h"
#include "Platform/TextRecognition/TextRecognizer.h"
#include "Platform/TextRecognition/TextRecognizerFactory.h"
#include "Platform/WindowList/WindowList.h"
#include "Platform/WindowList/WindowListFactory.h"

#include "LogCapture.h"
#include "ManualTimers.h"
#include "ScopedEnv.h"
#include "TestWindowProcess.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using Level = Logger::Level;
using Category = Logger::Category;

// The tracker on the desktop's real window list, accessibility bus, window
// capture and text recognition, in the test's private desktop, following
// test windows as they come to the front.
class ScreenActivityTrackerDesktopTests : public QObject
{
    Q_OBJECT

private:
    const ActivityData *readingTitled(const QString &title) const
    {
        const std::optional<ActivityData> &reading = m_tracker->lastActivity();
        return reading && reading->windowTitle == title ? &*reading : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_settings = std::make_unique<QSettings>(m_folder.filePath(QStringLiteral("filters.ini")), QSettings::IniFormat);
        m_appFilter = std::make_unique<AppFilteringManager>(m_settings.get());
        m_domainFilter = std::make_unique<DomainFilteringManager>(m_settings.get());

        std::shared_ptr<WindowList> windows(WindowListFactory::create(nullptr));
        QVERIFY2(windows->isAvailable(), qPrintable(windows->unavailableReason()));
        const PermissionCenter::Facilities facilities = PermissionCenter::desktopFacilities();
        QVERIFY(facilities.windowCapture->canReadDisplay());
        m_permissionCenter = std::make_unique<PermissionCenter>(facilities);
        m_permissionManager = std::make_unique<PermissionManager>();
        std::shared_ptr<TextRecognizer> recognizer = TextRecognizerFactory::create();
        QVERIFY2(recognizer->isAvailable(), qPrintable(recognizer->unavailableReason()));

        m_tracker = std::make_unique<ScreenActivityTracker>(ScreenActivityTracker::Dependencies{
            windows, facilities.accessibility, facilities.windowCapture, recognizer, m_permissionCenter.get(),
            m_permissionManager.get(), m_appFilter.get(), m_domainFilter.get(), m_timers.factory()});
        m_permissionManager->updatePermissions(true, false);
        QTRY_VERIFY(m_tracker->isTracking());
    }

    void cleanupTestCase()
    {
        m_tracker.reset();
        m_permissionManager.reset();
        m_permissionCenter.reset();
    }

    // An app that comes to the front is read with its desktop entry's name
    // and id, the window manager's title, and its text.
    void aWindowInFrontIsRead()
    {
        TestWindowProcess notes;
        QVERIFY2(notes.start({QStringLiteral("--title"), QStringLiteral("Meeting notes"), QStringLiteral("--wm-class"),
                              QStringLiteral("testnotes,TestNotesWindow"), QStringLiteral("--text-edit"),
                              QStringLiteral("agenda for today")}),
                 qPrintable(notes.error()));
        QTRY_VERIFY_WITH_TIMEOUT(readingTitled(QStringLiteral("Meeting notes")), 15000);
        const ActivityData reading = *readingTitled(QStringLiteral("Meeting notes"));
        QCOMPARE(reading.appName, QStringLiteral("Test Notes"));
        QCOMPARE(reading.bundleId, std::optional<QString>(QStringLiteral("kestrin-test-notes")));
        QVERIFY(reading.isInterestingEvent);
        QVERIFY2(reading.ocrText && reading.ocrText->contains(QStringLiteral("agenda")),
                 qPrintable(reading.ocrText.value_or(QStringLiteral("(none)"))));
    }

    // A window without accessibility gets its text by recognition.
    void aWindowWithoutAccessibilityIsRecognised()
    {
        TestWindowProcess sketch;
        QVERIFY2(sketch.start({QStringLiteral("--title"), QStringLiteral("Quarterly figures"), QStringLiteral("--wm-class"),
                               QStringLiteral("kestrin-test-sketch,Kestrin-test-sketch"), QStringLiteral("--no-accessibility"),
                               QStringLiteral("--painted-line"), QStringLiteral("REVENUE GREW")}),
                 qPrintable(sketch.error()));
        QTRY_VERIFY_WITH_TIMEOUT(readingTitled(QStringLiteral("Quarterly figures")), 20000);
        const ActivityData reading = *readingTitled(QStringLiteral("Quarterly figures"));
        QCOMPARE(reading.appName, QStringLiteral("Test Sketch"));
        QVERIFY2(reading.ocrText && reading.ocrText->contains(QStringLiteral("REVENUE")),
                 qPrintable(reading.ocrText.value_or(QStringLiteral("(none)"))));
    }

    // A password manager in front leaves only the blocked line.
    void aPasswordManagerIsNotRead()
    {
        LogCapture log;
        const std::optional<ActivityData> before = m_tracker->lastActivity();
        TestWindowProcess vault;
        QVERIFY2(vault.start({QStringLiteral("--title"), QStringLiteral("Passwords.kdbx"), QStringLiteral("--wm-class"),
                              QStringLiteral("keepassxc,KeePassXC"), QStringLiteral("--label"), QStringLiteral("secret")}),
                 qPrintable(vault.error()));
        QTRY_VERIFY_WITH_TIMEOUT(log.count(Level::Info, Category::Screenshot,
                                           QStringLiteral("App KeePassXC is blocked for privacy, skipping screenshot"))
                                     >= 1,
                                 15000);
        QTest::qWait(200);
        QVERIFY(!readingTitled(QStringLiteral("Passwords.kdbx")));
        QVERIFY(log.linesContaining(QStringLiteral("secret")).isEmpty());
    }

private:
    QTemporaryDir m_folder;
    const ScopedEnv m_screenSwitch{"USE_SCREEN_CAPTURE_MODULE", "true"};
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<AppFilteringManager> m_appFilter;
    std::unique_ptr<DomainFilteringManager> m_domainFilter;
    std::unique_ptr<PermissionCenter> m_permissionCenter;
    std::unique_ptr<PermissionManager> m_permissionManager;
    ManualTimers m_timers;
    std::unique_ptr<ScreenActivityTracker> m_tracker;
};

QTEST_MAIN(ScreenActivityTrackerDesktopTests)
#include "ScreenActivityTrackerDesktopTests.moc"
