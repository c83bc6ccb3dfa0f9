#include "ActivityTracking/ScreenActivity/ScreenActivityTracker.h"

#include "ActivityTracking/Permissions/PermissionCenter.h"
#include "ActivityTracking/Permissions/PermissionManager.h"
#include "ActivityTracking/Privacy/AppFilteringManager.h"
#include "ActivityTracking/Privacy/DomainFilteringManager.h"
#include "ActivityTracking/ScreenActivity/BrowserURLExtractor.h"
#include "ActivityTracking/ScreenActivity/WindowTextExtractor.h"
#include "Foundation/Config/Env.h"
#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"
#include "Foundation/System/QtOneShotTimer.h"
#include "Platform/Accessibility/AccessibilityService.h"
#include "Platform/ScreenCapture/WindowCapture.h"
#include "Platform/TextRecognition/TextRecognizer.h"
#include "Platform/WindowList/WindowList.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Every awaited task is made in a statement of its own before the await:
// GCC 12 destroys some temporaries of a co_await expression twice.

// Seconds in their shortest decimal form, always with a fraction ("5.0", "2.5").
QString secondsText(double seconds)
{
    QString text = QString::number(seconds, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString secondsSince(Clock::time_point start)
{
    return secondsText(std::chrono::duration<double>(Clock::now() - start).count());
}

} // namespace

ScreenActivityTracker::ScreenActivityTracker(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_appFilter(m_dependencies.appFilter ? *m_dependencies.appFilter : AppFilteringManager::shared())
    , m_domainFilter(m_dependencies.domainFilter ? *m_dependencies.domainFilter : DomainFilteringManager::shared())
    , m_captureInterval(captureIntervalFrom(Env::get(QStringLiteral("SS_INTERVAL"))))
    , m_browserAddresses(m_dependencies.clock)
{
    Q_ASSERT(m_dependencies.windowList && m_dependencies.permissionCenter && m_dependencies.permissionManager);

    // The current value first, from the event loop, then every change.
    PermissionManager *permissionManager = m_dependencies.permissionManager;
    connect(permissionManager, &PermissionManager::canRecordScreenChanged, this,
            &ScreenActivityTracker::canRecordScreenChanged, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this,
        [this, manager = QPointer<PermissionManager>(permissionManager)] {
            if (manager)
                canRecordScreenChanged(manager->canRecordScreen());
        },
        Qt::QueuedConnection);

    requestAccessibilityPermission();
}

ScreenActivityTracker::~ScreenActivityTracker()
{
    disconnect(m_activationConnection);
    disconnect(m_windowChangeConnection);
}

double ScreenActivityTracker::captureIntervalFrom(const QString &text)
{
    bool isNumber = false;
    const double seconds = text.toDouble(&isNumber);
    if (!isNumber || !std::isfinite(seconds) || seconds <= 0)
        return defaultCaptureInterval;
    // Clamped before it becomes milliseconds: 1e308 would overflow them.
    return std::clamp(seconds, shortestCaptureInterval, longestCaptureInterval);
}

bool ScreenActivityTracker::isTextApp(const WindowInfo &window)
{
    if (BrowserURLExtractor::isBrowserWindow(window))
        return true;
    static const QSet<QString> textApps = {
        QStringLiteral("Safari"), QStringLiteral("Chrome"), QStringLiteral("Firefox"), QStringLiteral("Code"),
        QStringLiteral("Xcode"),  QStringLiteral("Terminal"), QStringLiteral("Notes"), QStringLiteral("TextEdit"),
    };
    return textApps.contains(window.appName);
}

QCoro::Task<> ScreenActivityTracker::requestAccessibilityPermission()
{
    const QPointer<ScreenActivityTracker> self(this);
    const std::shared_ptr<AccessibilityService> accessibility = m_dependencies.accessibility;
    bool trusted = false;
    if (accessibility) {
        try {
            QCoro::Task<bool> asking = accessibility->isTrusted();
            trusted = co_await std::move(asking);
        } catch (const std::exception &) {
            trusted = false;
        }
    }
    if (!self)
        co_return;
    if (trusted)
        KLOG_INFO(Screenshot, QStringLiteral("Accessibility permission granted"));
    else
        KLOG_WARNING(Screenshot, QStringLiteral("Accessibility permission not granted"));
}

void ScreenActivityTracker::canRecordScreenChanged(bool canRecord)
{
    if (canRecord && !m_started) {
        PermissionCenter &center = *m_dependencies.permissionCenter;
        if (center.preflightScreen() == PermissionCenter::Status::notDetermined)
            center.requestScreenInteractiveIfNeeded();
        KLOG_INFO(Screenshot, QStringLiteral("Screen recording permission granted - starting tracking"));
        startTracking();
    } else if (!canRecord && m_started) {
        KLOG_INFO(Screenshot, QStringLiteral("Screen recording permission revoked - stopping tracking"));
        stopTracking();
    }
}

void ScreenActivityTracker::startTracking()
{
    // The published isTracking lags; m_started is what a second start or
    // a stop goes by, so there is never a second timer or registration.
    if (m_started)
        return;
    m_started = true;
    publishTracking(true);
    m_activationConnection = connect(m_dependencies.windowList.get(), &WindowList::appActivated, this,
                                     &ScreenActivityTracker::activeAppChanged);
    m_windowChangeConnection = connect(m_dependencies.windowList.get(), &WindowList::activeWindowChanged, this,
                                       &ScreenActivityTracker::activeWindowChanged);
    if (!m_timer)
        m_timer = m_dependencies.timers ? m_dependencies.timers() : QtOneShotTimer::factory()();
    armTimer();
    // A pass of the last start may still run: this one waits for it.
    if (m_passesRunning > 0)
        m_activationWanted = true;
    else
        captureActivity(true);
    KLOG_INFO(Screenshot, QStringLiteral("Screen activity tracking started with ") + secondsText(m_captureInterval)
                              + QStringLiteral(" second interval"));
}

void ScreenActivityTracker::stopTracking()
{
    if (!m_started)
        return;
    KLOG_INFO(Screenshot, QStringLiteral("Stopping screen activity tracking"));
    m_started = false;
    if (m_timer)
        m_timer->cancel();
    publishTracking(false);
    disconnect(m_activationConnection);
    disconnect(m_windowChangeConnection);
    m_windowChangeWanted = false;
    m_activationWanted = false;
    if (m_confirmationTimer)
        m_confirmationTimer->cancel();
    KLOG_INFO(Screenshot, QStringLiteral("Screen activity tracking stopped"));
}

void ScreenActivityTracker::armTimer()
{
    const auto period = std::chrono::milliseconds(std::llround(m_captureInterval * 1000));
    m_timer->start(period, [this] {
        armTimer();
        captureActivity(false);
    });
}

void ScreenActivityTracker::activeAppChanged()
{
    // Any X client can switch the active window a hundred times a second:
    // switches while a pass runs make one pass after it, which reads
    // whatever is in front then.
    if (m_passesRunning > 0) {
        if (!std::exchange(m_activationWanted, true))
            KLOG_DEBUG(Screenshot, QStringLiteral("Active app changed while a reading runs, reading it after"));
        return;
    }
    KLOG_INFO(Screenshot, QStringLiteral("Active app changed, capturing activity"));
    captureActivity(true);
}

void ScreenActivityTracker::readWantedActivation()
{
    if (!m_started || !m_activationWanted || m_passesRunning > 0)
        return;
    m_activationWanted = false;
    // A browser change wanted meanwhile is read by this pass too.
    m_windowChangeWanted = false;
    activeAppChanged();
}

void ScreenActivityTracker::activeWindowChanged()
{
    // Only a browser's page matters at once: the screen recorder masks it
    // until it is read. Changes while a pass runs make one pass after it.
    if (m_passesRunning > 0) {
        m_windowChangeWanted = true;
        return;
    }
    const std::optional<WindowInfo> front = m_dependencies.windowList->activeWindow();
    if (!front || !BrowserURLExtractor::isBrowserWindow(*front))
        return;
    KLOG_DEBUG(Screenshot, QStringLiteral("Browser window in front changed, capturing activity"));
    captureActivity(false);
}

void ScreenActivityTracker::readWantedWindowChange()
{
    if (!m_started || !m_windowChangeWanted || m_passesRunning > 0)
        return;
    m_windowChangeWanted = false;
    activeWindowChanged();
}

bool ScreenActivityTracker::isAddressSettled(const WindowInfo &window, const std::optional<QString> &address)
{
    const std::optional<BrowserWindowAddresses::Reading> before = m_browserAddresses.reading(window.windowId);
    const std::pair<quint32, QString> reading{window.windowId, window.title};
    if (!before || before->title == window.title || before->address != address || m_addressToConfirm == reading) {
        m_addressToConfirm.reset();
        return true;
    }
    // The window stays unknown, so masked, until the second reading.
    m_addressToConfirm = reading;
    if (!m_confirmationTimer)
        m_confirmationTimer = m_dependencies.timers ? m_dependencies.timers() : QtOneShotTimer::factory()();
    m_confirmationTimer->start(addressConfirmationDelay, [this] {
        if (m_started)
            activeWindowChanged();
    });
    return false;
}

void ScreenActivityTracker::logBlocked(const QString &key, const QString &infoLine, const QString &debugLine)
{
    KLOG_DEBUG(Screenshot, debugLine);
    if (key == m_loggedBlocked)
        return;
    m_loggedBlocked = key;
    KLOG_INFO(Screenshot, infoLine);
}

ScreenActivityTracker::AppInfo ScreenActivityTracker::currentAppInfo() const
{
    AppInfo info;
    info.window = m_dependencies.windowList->activeWindow();
    if (!info.window) {
        info.appName = QStringLiteral("Unknown");
        return info;
    }
    info.appName = info.window->appName.isEmpty() ? QStringLiteral("Unknown") : info.window->appName;
    if (!info.window->bundleId.isEmpty())
        info.bundleId = info.window->bundleId;
    // The window manager knows the title; no accessibility needed for it.
    if (!info.window->title.isEmpty())
        info.windowTitle = info.window->title;
    return info;
}

QCoro::Task<> ScreenActivityTracker::captureActivity(bool isInterestingEvent)
{
    const QPointer<ScreenActivityTracker> self(this);
    // A browser's address is read on every timer pass; where a read takes
    // longer than the period (a busy browser answers slowly), timer passes
    // would queue without end behind it.
    if (!isInterestingEvent && m_passesRunning > 0) {
        KLOG_DEBUG(Screenshot, QStringLiteral("A reading is still under way, skipping this one"));
        co_return;
    }
    ++m_passesRunning;
    const auto passEnded = qScopeGuard([self] {
        if (!self)
            return;
        --self->m_passesRunning;
        if (self->m_passesRunning > 0)
            return;
        if (self->m_activationWanted)
            QMetaObject::invokeMethod(self.data(), &ScreenActivityTracker::readWantedActivation, Qt::QueuedConnection);
        else if (self->m_windowChangeWanted)
            QMetaObject::invokeMethod(self.data(), &ScreenActivityTracker::readWantedWindowChange, Qt::QueuedConnection);
    });
    const quint64 pass = ++m_passesStarted;
    const Clock::time_point start = Clock::now();
    const QDateTime capturedAt = QDateTime::currentDateTimeUtc();

    const AppInfo info = currentAppInfo();
    if (m_appFilter.isAppBlocked(info.appName)) {
        const quint32 windowId = info.window ? info.window->windowId : 0;
        logBlocked(QStringLiteral("app %1 %2").arg(windowId).arg(info.appName),
                   QStringLiteral("App is blocked for privacy, skipping screenshot"),
                   QStringLiteral("App ") + info.appName + QStringLiteral(" is blocked for privacy, skipping screenshot"));
        co_return;
    }

    if (info.window && info.bundleId && BrowserURLExtractor::isBrowser(*info.bundleId)) {
        const WindowInfo window = *info.window;
        QCoro::Task<std::optional<QString>> finding = browserAddress(window);
        const std::optional<QString> address = co_await std::move(finding);
        if (!self)
            co_return;
        const bool blocked = m_domainFilter.isDomainBlocked(address);
        // The reading stands for the title the window had when it began. A
        // title that changed meanwhile may belong to the page just read, so
        // only a blocked address is kept then; the change brings a pass of
        // its own.
        const bool titleHeld = m_dependencies.windowList->windowTitle(window.windowId) == window.title;
        if (blocked || (titleHeld && isAddressSettled(window, address)))
            m_browserAddresses.record(window.windowId, window.title, address);
        if (!address && !std::exchange(m_unreadableAddressLogged, true))
            KLOG_WARNING(Screenshot, QStringLiteral("A browser's address could not be read: its windows stay black in "
                                                    "the screen recording"));
        if (blocked) {
            // Only the host, and that at debug: a path or query may carry a
            // token, and the info log is kept.
            const QString host = DomainFilteringManager::extractDomain(*address);
            logBlocked(QStringLiteral("site %1 %2").arg(window.windowId).arg(host),
                       QStringLiteral("Domain blocked for privacy"),
                       QStringLiteral("Domain blocked for privacy: ") + host);
            co_return;
        }
    }
    m_loggedBlocked.clear();

    const auto isLastWindow = [this, &info] {
        return m_lastActiveApp == info.appName && m_lastWindowTitle == info.windowTitle;
    };
    const bool reread = !isInterestingEvent && isLastWindow() && m_textRereadsLeft > 0;
    if (!isInterestingEvent && isLastWindow() && !reread) {
        KLOG_DEBUG(Screenshot, QStringLiteral("No changes detected, skipping capture"));
        co_return;
    }
    if (reread) {
        --m_textRereadsLeft;
        KLOG_DEBUG(Screenshot, QStringLiteral("The last reading of this window had no text, reading it again"));
    } else {
        m_textRereadsLeft = 0;
    }
    // Before the text is read, so a timer pass meanwhile for the same
    // window counts as unchanged.
    m_lastActiveApp = info.appName;
    m_lastWindowTitle = info.windowTitle;

    std::optional<QString> text;
    if (info.window && (isInterestingEvent || reread || isTextApp(*info.window))) {
        QCoro::Task<std::optional<QString>> reading = performLightweightOCR(*info.window);
        text = co_await std::move(reading);
        if (!self)
            co_return;
        // A window read before it painted or filled in its tree gives no
        // text; the next passes in it read it again.
        if (isLastWindow()) {
            if (text)
                m_textRereadsLeft = 0;
            else if (!reread)
                m_textRereadsLeft = maxTextRereads;
        }
    }

    // A slow reading of a window the user has since left must not replace
    // the reading of where they are now, nor come just before it.
    if (m_activationWanted) {
        KLOG_DEBUG(Screenshot, QStringLiteral("Another app came to the front meanwhile, dropping this reading"));
        co_return;
    }
    if (pass < m_newestPublishedPass) {
        KLOG_DEBUG(Screenshot, QStringLiteral("A later reading is already published, dropping this one"));
        co_return;
    }
    m_newestPublishedPass = pass;
    publishActivity(ActivityData{info.appName, info.windowTitle, info.bundleId, text, isInterestingEvent, capturedAt});
    KLOG_INFO(Screenshot, QStringLiteral("Activity captured in ") + secondsSince(start) + QStringLiteral(" seconds"));
}

QCoro::Task<std::optional<QString>> ScreenActivityTracker::browserAddress(WindowInfo window)
{
    std::optional<QString> address;
    const std::optional<int> budget = BrowserURLExtractor::depthBudget(window.bundleId);
    if (budget && m_dependencies.accessibility) {
        const std::shared_ptr<AccessibilityService> accessibility = m_dependencies.accessibility;
        const int depth = *budget;
        try {
            // A copy of the blocked domains: the reader runs on the accessibility thread.
            const AccessibilityService::WindowReader reader =
                [depth, isBlocked = m_domainFilter.blockedAddressTest()](const AccessibleNode &focused) {
                    return BrowserURLExtractor::extractURL(focused, depth, isBlocked);
                };
            QCoro::Task<AccessibilityReading> reading = accessibility->readFocusedWindow(window.pid, reader);
            address = (co_await std::move(reading)).text;
        } catch (const std::exception &) {
            address.reset();
        }
    }
    if (!address)
        address = BrowserURLExtractor::extractURLFromWindowTitle(
            window.title.isEmpty() ? std::nullopt : std::optional<QString>(window.title));
    co_return address;
}

QCoro::Task<std::optional<QString>> ScreenActivityTracker::performLightweightOCR(WindowInfo window)
{
    const QPointer<ScreenActivityTracker> self(this);
    const Clock::time_point start = Clock::now();

    if (const std::shared_ptr<AccessibilityService> accessibility = m_dependencies.accessibility) {
        AccessibilityReading reading;
        try {
            const WindowTextExtractor::AppFamily family = WindowTextExtractor::familyOf(window);
            const AccessibilityService::WindowReader reader = [family](const AccessibleNode &focused) {
                return WindowTextExtractor::extractText(focused, family);
            };
            QCoro::Task<AccessibilityReading> readingTask = accessibility->readFocusedWindow(window.pid, reader);
            reading = co_await std::move(readingTask);
        } catch (const std::exception &) {
            reading = {};
        }
        if (!self)
            co_return std::nullopt;
        if (reading.text) {
            KLOG_INFO(Screenshot, QStringLiteral("Extracted text via Accessibility API in ") + secondsSince(start)
                                      + QStringLiteral(" seconds"));
            co_return reading.text;
        }
        if (!reading.foundWindow)
            KLOG_DEBUG(Screenshot, QStringLiteral("Could not get focused window via Accessibility API"));
    }

    KLOG_DEBUG(Screenshot, QStringLiteral("Accessibility API text extraction failed, falling back to OCR"));
    QCoro::Task<QImage> capturing = captureFrontmostWindow(window.windowId);
    const QImage image = co_await std::move(capturing);
    if (!self)
        co_return std::nullopt;
    if (image.isNull()) {
        KLOG_DEBUG(Screenshot, QStringLiteral("Failed to capture screen for OCR"));
        co_return std::nullopt;
    }
    KLOG_DEBUG(Screenshot, QStringLiteral("Screen capture took ") + secondsSince(start) + QStringLiteral(" seconds"));

    const std::shared_ptr<TextRecognizer> recognizer = m_dependencies.textRecognizer;
    if (!recognizer)
        co_return std::nullopt;
    const Clock::time_point recognitionStart = Clock::now();
    QStringList lines;
    try {
        QCoro::Task<QStringList> recognizing = recognizer->recognizeLines(image, maxRecognizedLines);
        lines = co_await std::move(recognizing);
    } catch (const KestrinError &error) {
        KLOG_ERROR(Screenshot, QStringLiteral("Failed to perform OCR: ") + error.description());
        co_return std::nullopt;
    } catch (const std::exception &error) {
        KLOG_ERROR(Screenshot, QStringLiteral("Failed to perform OCR: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
    KLOG_DEBUG(Screenshot, QStringLiteral("OCR processing took ") + secondsSince(recognitionStart)
                               + QStringLiteral(" seconds"));
    co_return WindowTextExtractor::joinRecognizedLines(lines);
}

QCoro::Task<QImage> ScreenActivityTracker::captureFrontmostWindow(quint32 windowId)
{
    const QPointer<ScreenActivityTracker> self(this);
    PermissionCenter *center = m_dependencies.permissionCenter;
    if (center->preflightScreen() != PermissionCenter::Status::authorized) {
        QCoro::Task<PermissionCenter::Status> requesting = center->requestScreenInteractiveIfNeeded();
        co_await std::move(requesting);
        if (!self)
            co_return QImage();
        if (center->preflightScreen() != PermissionCenter::Status::authorized) {
            KLOG_WARNING(Screenshot, QStringLiteral("Skipping captureFullScreen: screen permission not authorized"));
            co_return QImage();
        }
    }
    const std::shared_ptr<WindowCapture> capture = m_dependencies.windowCapture;
    if (!capture)
        co_return QImage();
    // The frontmost window's own frame: another window, on this screen or
    // another, never enters the picture. Reading it is a blocking round trip
    // to the display server with the whole picture in it: off the GUI thread.
    QFuture<QImage> capturing = QtConcurrent::run([capture, windowId] { return capture->captureWindow(windowId); });
    QImage image = co_await capturing;
    if (!self)
        co_return QImage();
    if (image.isNull())
        KLOG_WARNING(Screenshot, QStringLiteral("No frame captured for window"));
    else
        KLOG_DEBUG(Screenshot, QStringLiteral("Captured frontmost window"));
    co_return image;
}

void ScreenActivityTracker::publishTracking(bool tracking)
{
    QMetaObject::invokeMethod(
        this,
        [this, tracking] {
            if (m_isTracking == tracking)
                return;
            m_isTracking = tracking;
            Q_EMIT isTrackingChanged(tracking);
        },
        Qt::QueuedConnection);
}

void ScreenActivityTracker::publishActivity(ActivityData activity)
{
    QMetaObject::invokeMethod(
        this,
        [this, activity = std::move(activity)] {
            m_lastActivity = activity;
            Q_EMIT lastActivityChanged();
        },
        Qt::QueuedConnection);
}
