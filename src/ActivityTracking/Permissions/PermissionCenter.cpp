/*
 * Holds one center's published screen, microphone and accessibility statuses and the checks that
 * set them. The screen check reads the display at once. The microphone and accessibility checks
 * are coroutines that await a facility and publish later, so callers that start them without
 * awaiting see the last published status. Each setter emits only on a real change, and a QPointer
 * keeps a center destroyed mid-check from publishing.
 */
#include "ActivityTracking/Permissions/PermissionCenter.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/SharedInstance.h"
#include "Platform/Accessibility/AccessibilityService.h"
#include "Platform/Accessibility/AccessibilityServiceFactory.h"
#include "Platform/Audio/AudioInputProbe.h"
#include "Platform/ScreenCapture/WindowCapture.h"
#include "Platform/ScreenCapture/WindowCaptureFactory.h"

#include <QCoroFuture>
#include <QPointer>
#include <QPromise>
#include <QSettings>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

PermissionCenter::Facilities PermissionCenter::desktopFacilities()
{
    Facilities facilities;
    facilities.windowCapture = WindowCaptureFactory::create();
    // The factory hands back a raw pointer, and the shared_ptr takes ownership of it.
    facilities.accessibility.reset(AccessibilityServiceFactory::create());
    // One round trip to the sound server, off the GUI thread.
    facilities.findAudioInput = []() -> QCoro::Task<bool> {
        // The probe runs on the global thread pool; the coroutine resumes once that future
        // finishes.
        QFuture<bool> probing = QtConcurrent::run([] { return AudioInputProbe::hasInputSource(); });
        co_return co_await probing;
    };
    return facilities;
}

PermissionCenter::PermissionCenter(Facilities facilities, QObject *parent)
    : QObject(parent)
    , m_facilities(std::move(facilities))
{
    // Not the microphone: its check loads the sound server's client, which
    // waits for the recorders to ask, i.e. for the user's audio consent.
    preflightScreen();
    // The screen status is settled when the constructor returns, but the accessibility status may
    // stay notDetermined until its check answers.
    preflightAccessibility();
}

PermissionCenter::~PermissionCenter() = default;

PermissionCenter &PermissionCenter::shared()
{
    // A center the shell registered takes precedence; otherwise one is made on the first such call
    // and never deleted.
    if (PermissionCenter *owned = SharedInstance<PermissionCenter>::owned())
        return *owned;
    static PermissionCenter *const unowned = new PermissionCenter(desktopFacilities());
    return *unowned;
}

void PermissionCenter::refreshAllPreflights()
{
    preflightScreen();
    preflightMicrophone();
    preflightAccessibility();
}

PermissionCenter::Status PermissionCenter::screenCheck() const
{
    if (m_facilities.windowCapture && m_facilities.windowCapture->canReadDisplay())
        return Status::authorized;
    // For example, an unreadable display with the key stored true gives needsRelaunch; with the
    // key absent or false it gives notDetermined.
    return QSettings().value(keyScreenEverRequested, false).toBool() ? Status::needsRelaunch : Status::notDetermined;
}

PermissionCenter::Status PermissionCenter::preflightScreen()
{
    setScreenStatus(screenCheck());
    return m_screenStatus;
}

PermissionCenter::Status PermissionCenter::preflightMicrophone()
{
    // The check's task is not awaited, so this may return the status from before the check
    // answers.
    checkMicrophone({});
    return m_microphoneStatus;
}

PermissionCenter::Status PermissionCenter::preflightAccessibility()
{
    checkAccessibility();
    return m_accessibilityStatus;
}

QCoro::Task<PermissionCenter::Status> PermissionCenter::requestScreenInteractiveIfNeeded()
{
    if (m_facilities.windowCapture && m_facilities.windowCapture->canReadDisplay()) {
        setScreenStatus(Status::authorized);
        co_return Status::authorized;
    }
    // The flag is set only after a miss, so a readable display answers authorized on every call,
    // while a miss is rechecked just once per center.
    if (m_screenInteractivePromptedThisSession)
        co_return m_screenStatus;
    m_screenInteractivePromptedThisSession = true;
    // No desktop here asks the user; a display that has come up meanwhile
    // is all that can change the answer.
    setScreenStatus(screenCheck());
    co_return m_screenStatus;
}

void PermissionCenter::requestMicrophone(std::function<void(Status status)> completion)
{
    checkMicrophone(std::move(completion));
}

QCoro::Task<bool> PermissionCenter::microphoneAllowed()
{
    if (m_microphoneStatus == Status::authorized)
        co_return true;
    // Turns requestMicrophone's callback into an awaitable future. The promise is shared so that
    // the stored completion keeps it alive until it finishes it.
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> answer = promise->future();
    promise->start();
    requestMicrophone([promise](Status status) {
        promise->addResult(status == Status::authorized);
        promise->finish();
    });
    const bool granted = co_await std::move(answer);
    co_return granted;
}

// Each awaited task is made before its await: GCC 12 destroys some
// temporaries of a co_await expression twice.
QCoro::Task<> PermissionCenter::checkMicrophone(std::function<void(Status status)> completion)
{
    // Detects a center destroyed while the input finder was being awaited.
    const QPointer<PermissionCenter> self(this);
    bool found = false;
    if (m_facilities.findAudioInput) {
        try {
            QCoro::Task<bool> finding = m_facilities.findAudioInput();
            found = co_await std::move(finding);
        } catch (const std::exception &error) {
            KLOG_WARNING(Permission, QStringLiteral("Microphone check failed: ") + QString::fromUtf8(error.what()));
        }
    }
    if (!self)
        co_return;
    // A missing finder and a thrown check both leave found false, so both publish restricted,
    // never denied.
    setMicrophoneStatus(found ? Status::authorized : Status::restricted);
    // The completion reads m_microphoneStatus when the queued call runs, so a check that published
    // in between changes what it sees; with this object as context, the call is dropped if the
    // center is gone.
    if (completion) {
        // Always from the event loop, even when the check answered at once.
        QMetaObject::invokeMethod(
            this, [self, completion = std::move(completion)] { completion(self->m_microphoneStatus); },
            Qt::QueuedConnection);
    }
}

QCoro::Task<> PermissionCenter::checkAccessibility()
{
    const QPointer<PermissionCenter> self(this);
    bool trusted = false;
    // The local copy keeps the service alive across the await even if the center is destroyed
    // meanwhile.
    if (const std::shared_ptr<AccessibilityService> accessibility = m_facilities.accessibility) {
        try {
            QCoro::Task<bool> asking = accessibility->isTrusted();
            trusted = co_await std::move(asking);
        } catch (const std::exception &error) {
            KLOG_WARNING(Permission, QStringLiteral("Accessibility check failed: ") + QString::fromUtf8(error.what()));
        }
    }
    // A missing, failing or untrusting service all publish denied.
    if (self)
        setAccessibilityStatus(trusted ? Status::authorized : Status::denied);
}

void PermissionCenter::openSystemSettings(Kind kind)
{
    // Only the log text depends on kind; nothing is opened.
    const char *what = kind == Kind::screenRecording ? "screen recording"
                       : kind == Kind::microphone    ? "the microphone"
                                                     : "accessibility";
    KLOG_INFO(Permission, QStringLiteral("This desktop has no privacy settings pane for %1 to open").arg(QLatin1String(what)));
}

QString PermissionCenter::statusName(Status status)
{
    switch (status) {
    case Status::notDetermined:
        return QStringLiteral("notDetermined");
    case Status::authorized:
        return QStringLiteral("authorized");
    case Status::denied:
        return QStringLiteral("denied");
    case Status::restricted:
        return QStringLiteral("restricted");
    case Status::needsRelaunch:
        return QStringLiteral("needsRelaunch");
    }
    // Reached only for a value outside the enumerators, which is then named restricted.
    return QStringLiteral("restricted");
}

void PermissionCenter::setScreenStatus(Status status)
{
    if (m_screenStatus == status)
        return;
    m_screenStatus = status;
    Q_EMIT screenStatusChanged();
}

void PermissionCenter::setMicrophoneStatus(Status status)
{
    if (m_microphoneStatus == status)
        return;
    m_microphoneStatus = status;
    Q_EMIT microphoneStatusChanged();
}

void PermissionCenter::setAccessibilityStatus(Status status)
{
    if (m_accessibilityStatus == status)
        return;
    m_accessibilityStatus = status;
    Q_EMIT accessibilityStatusChanged();
}
