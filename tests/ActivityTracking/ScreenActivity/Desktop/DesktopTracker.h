#pragma once

#include "ActivityTracking/Permissions/PermissionCenter.h"
#include "ActivityTracking/Permissions/PermissionManager.h"
#include "ActivityTracking/Privacy/AppFilteringManager.h"
#include "ActivityTracking/Privacy/DomainFilteringManager.h"
#include "ActivityTracking/ScreenActivity/ScreenActivityTracker.h"
#include "Platform/ScreenCapture/WindowCapture.h"
#include "Platform/TextRecognition/TextRecognizer.h"
#include "Platform/TextRecognition/TextRecognizerFactory.h"
#include "Platform/WindowList/WindowList.h"
#include "Platform/WindowList/WindowListFactory.h"

#include "ManualTimers.h"
#include "ScopedEnv.h"

#include <QDeadlineTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>

// The screen activity tracker on the private desktop's real window list,
// accessibility bus, window capture and text recognition, with filters kept
// in settings of its own and its timer on a test clock. Screen recording is
// switched on and allowed.
class DesktopTracker
{
public:
    // Empty when the tracker runs; else what is missing. Without
    // `recognise`, text comes from accessibility alone.
    QString start(bool recognise = true)
    {
        if (!m_folder.isValid())
            return QStringLiteral("no temporary folder");
        m_settings = std::make_unique<QSettings>(m_folder.filePath(QStringLiteral("filters.ini")), QSettings::IniFormat);
        m_appFilter = std::make_unique<AppFilteringManager>(m_settings.get());
        m_domainFilter = std::make_unique<DomainFilteringManager>(m_settings.get());

        std::shared_ptr<WindowList> windows(WindowListFactory::create(nullptr));
        if (!windows->isAvailable())
            return windows->unavailableReason();
        const PermissionCenter::Facilities facilities = PermissionCenter::desktopFacilities();
        if (!facilities.windowCapture->canReadDisplay())
            return QStringLiteral("the display cannot be read");
        std::shared_ptr<TextRecognizer> recognizer;
        if (recognise) {
            recognizer = TextRecognizerFactory::create();
            if (!recognizer->isAvailable())
                return recognizer->unavailableReason();
        }
        m_recognizer = recognizer;
        m_permissionCenter = std::make_unique<PermissionCenter>(facilities);
        m_permissionManager = std::make_unique<PermissionManager>();
        m_tracker = std::make_unique<ScreenActivityTracker>(ScreenActivityTracker::Dependencies{
            windows, facilities.accessibility, facilities.windowCapture, recognizer, m_permissionCenter.get(),
            m_permissionManager.get(), m_appFilter.get(), m_domainFilter.get(), m_timers.factory(),
            // A real browser draws in real time: its pages settle on the steady clock.
            {}});
        m_permissionManager->updatePermissions(true, false);
        return {};
    }

    // As start(), with `domains` (comma-separated) blocked as the user would.
    QString startBlocking(const QString &domains, bool recognise = true)
    {
        const QString missing = start(recognise);
        if (missing.isEmpty()) {
            m_domainFilter->setCustomBlockedDomainsText(domains);
            m_domainFilter->updateBlockedDomainsFromText();
        }
        return missing;
    }

    // Timer readings, one a period on the test clock, until the last
    // reading is `wanted`; false when none was within `timeoutMs`.
    bool readUntil(const std::function<bool(const ActivityData &)> &wanted, int timeoutMs)
    {
        using namespace std::chrono_literals;
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const std::optional<ActivityData> &reading = m_tracker->lastActivity();
            if (reading && wanted(*reading))
                return true;
            m_timers.advance(5s);
            QTest::qWait(250);
        }
        return false;
    }

    ScreenActivityTracker &tracker() { return *m_tracker; }
    const ScreenActivityTracker &tracker() const { return *m_tracker; }
    DomainFilteringManager &domainFilter() { return *m_domainFilter; }
    // Null when started without recognition.
    TextRecognizer *recognizer() const { return m_recognizer.get(); }
    ManualTimers &timers() { return m_timers; }

private:
    QTemporaryDir m_folder;
    const ScopedEnv m_screenSwitch{"USE_SCREEN_CAPTURE_MODULE", "true"};
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<AppFilteringManager> m_appFilter;
    std::unique_ptr<DomainFilteringManager> m_domainFilter;
    std::unique_ptr<PermissionCenter> m_permissionCenter;
    std::unique_ptr<PermissionManager> m_permissionManager;
    ManualTimers m_timers;
    std::shared_ptr<TextRecognizer> m_recognizer;
    std::unique_ptr<ScreenActivityTracker> m_tracker;
};
