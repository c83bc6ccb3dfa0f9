#include "ActivityTracking/ScreenRecording/ScreenRecorder.h"

#include "API/Backend/RecordingRoutes.h"
#include "API/Backend/RecordingUploadOutcome.h"
#include "ActivityTracking/Permissions/PermissionCenter.h"
#include "ActivityTracking/Privacy/AppFilteringManager.h"
#include "ActivityTracking/Privacy/DomainFilteringManager.h"
#include "ActivityTracking/ScreenActivity/BrowserWindowAddresses.h"
#include "ActivityTracking/ScreenRecording/ScreenChunkEncoder.h"
#include "ActivityTracking/ScreenRecording/ScreenChunkFolder.h"
#include "ActivityTracking/ScreenRecording/ScreenFrameMask.h"
#include "Foundation/Config/Env.h"
#include "Foundation/Logging/Logger.h"
#include "Foundation/System/QtOneShotTimer.h"
#include "Foundation/System/RelaunchRequest.h"
#include "Foundation/System/SharedInstance.h"
#include "KestrinShared/API/AccessTokenProvider.h"
#include "Platform/ScreenCapture/WindowCapture.h"
#include "Platform/ScreenCapture/WindowCaptureFactory.h"
#include "Platform/WindowList/WindowList.h"
#include "Platform/WindowList/WindowListFactory.h"
#include "Utilities/Alerts/AlertPresenter.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr auto kChunkContentType = "video/mp4"_L1;

// The primary screen in display pixels; empty (the whole screen) where Qt
// does not draw on the X display the capture reads.
QRect primaryScreenArea()
{
    if (QGuiApplication::platformName() != "xcb"_L1)
        return {};
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect logical = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    return QRect(QPoint(qRound(logical.x() * ratio), qRound(logical.y() * ratio)),
                 QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
}

QString secondsText(double seconds)
{
    return seconds == std::floor(seconds) ? QString::number(qint64(seconds)) + u".0"_s : QString::number(seconds);
}

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

ScreenRecorder::Services withDefaults(ScreenRecorder::Services services)
{
    if (!services.capture)
        services.capture = std::shared_ptr<WindowCapture>(WindowCaptureFactory::create());
    if (!services.writers)
        services.writers = [] { return VideoChunkWriterFactory::create(); };
    if (!services.mainDisplayArea)
        services.mainDisplayArea = primaryScreenArea;
    if (!services.upload)
        services.upload = [](RecordingUpload upload) { return RecordingRoutes::uploadRecording(std::move(upload)); };
    if (!services.timers)
        services.timers = QtOneShotTimer::factory();
    if (!services.clock)
        services.clock = [] { return QDateTime::currentDateTimeUtc(); };
    if (!services.signedInUserId)
        services.signedInUserId = &AccessTokenProvider::sharedSignedInUserId;
    if (!services.relaunch) {
        services.relaunch = [] {
            RelaunchRequest::request();
            QCoreApplication::quit();
        };
    }
    return services;
}

} // namespace

namespace {

// Made from the GUI thread only, like everything of the recorder's.
ScreenRecorder *unownedRecorder = nullptr;

} // namespace

ScreenRecorder &ScreenRecorder::shared()
{
    if (ScreenRecorder *owned = SharedInstance<ScreenRecorder>::owned())
        return *owned;
    if (!unownedRecorder) {
        Services services;
        services.windowList.reset(WindowListFactory::create(nullptr));
        unownedRecorder = new ScreenRecorder(std::move(services), qApp);
    }
    return *unownedRecorder;
}

ScreenRecorder *ScreenRecorder::sharedIfMade()
{
    if (ScreenRecorder *owned = SharedInstance<ScreenRecorder>::ownedIfMade())
        return owned;
    return unownedRecorder;
}

double ScreenRecorder::chunkDurationFrom(const QString &text)
{
    bool isNumber = false;
    const double seconds = text.trimmed().toDouble(&isNumber);
    if (!isNumber || !std::isfinite(seconds) || seconds <= 0)
        return defaultChunkDuration;
    return std::clamp(seconds, 1.0, longestChunkDuration);
}

ScreenRecorder::ScreenRecorder(Services services, QObject *parent)
    : QObject(parent)
    , m_services(withDefaults(std::move(services)))
    , m_appFilter(m_services.appFilter ? *m_services.appFilter : AppFilteringManager::shared())
    , m_domainFilter(m_services.domainFilter ? *m_services.domainFilter : DomainFilteringManager::shared())
    , m_permissionCenter(m_services.permissionCenter ? *m_services.permissionCenter : PermissionCenter::shared())
    , m_chunkDuration(chunkDurationFrom(Env::get(u"SCREEN_RECORDING_CHUNK_DURATION"_s)))
    , m_encoder(std::make_shared<ScreenChunkEncoder>(m_services.capture, m_services.writers))
    , m_frameTimer(m_services.timers())
    , m_chunkTimer(m_services.timers())
{
    // One thread, kept: the capture's connection and the writer are used
    // from it alone, and every step waits for the one before.
    m_encodingThread.setMaxThreadCount(1);
    m_encodingThread.setExpiryTimeout(-1);

    m_folder = m_services.chunkFolder.isEmpty() ? ScreenChunkFolder::prepare()
                                                : std::optional<QString>(m_services.chunkFolder);
    if (!m_folder) {
        KLOG_ERROR(System, u"Failed to create the screen recording folder"_s);
    } else {
        const QString folder = *m_folder;
        const QDateTime now = this->now();
        // Leftovers of an earlier run: what a crash cut short, and what
        // waited too long or takes too much room. Counts only: names say nothing.
        (void)QtConcurrent::run(&m_encodingThread, [folder, now] {
            const ScreenChunkFolder::Pruned pruned = ScreenChunkFolder::prune(folder, now, true);
            if (pruned.unfinished + pruned.expired + pruned.overSize > 0)
                KLOG_INFO(System, u"Removed old screen chunks: %1 unfinished, %2 older than 24 h, %3 over 1 GiB"_s
                                      .arg(pruned.unfinished)
                                      .arg(pruned.expired)
                                      .arg(pruned.overSize));
        });
    }
    KLOG_INFO(System, u"ScreenRecorder initialized with chunk duration: "_s + secondsText(m_chunkDuration) + u"s"_s);
}

ScreenRecorder::~ScreenRecorder()
{
    m_frameTimer->cancel();
    m_chunkTimer->cancel();
    // A chunk being written stays unfinished; the next run removes it.
    m_encodingThread.waitForDone();
}

QDateTime ScreenRecorder::now() const
{
    return m_services.clock().toUTC();
}

void ScreenRecorder::setRecording(bool recording)
{
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    Q_EMIT isRecordingChanged();
}

QCoro::Task<bool> ScreenRecorder::startRecording()
{
    if (m_isRecording || m_isStopping) {
        KLOG_WARNING(System, u"Screen recording already active or stopping"_s);
        co_return false;
    }
    const QPointer<ScreenRecorder> self(this);
    PermissionCenter::Status status = m_permissionCenter.preflightScreen();
    if (status != PermissionCenter::Status::authorized) {
        KLOG_INFO(System, u"Requesting screen recording permission..."_s);
        QCoro::Task<PermissionCenter::Status> asking = m_permissionCenter.requestScreenInteractiveIfNeeded();
        status = co_await std::move(asking);
        if (!self)
            co_return false;
        if (status == PermissionCenter::Status::authorized) {
            KLOG_INFO(System, u"Screen recording permission granted!"_s);
        } else if (status == PermissionCenter::Status::needsRelaunch) {
            KLOG_WARNING(System, u"Screen recording permission granted but requires app relaunch"_s);
            showPermissionRelaunchAlert();
            co_return false;
        } else {
            KLOG_ERROR(System, u"Screen recording permission denied by user"_s);
            showPermissionDeniedAlert();
            co_return false;
        }
        // Another start may have won while the permission was asked.
        if (m_isRecording || m_isStopping) {
            KLOG_WARNING(System, u"Screen recording already active or stopping"_s);
            co_return false;
        }
    }

    setRecording(true);
    // The first chunk counts as a rotation, so a stop meanwhile waits for it.
    m_isRotating = true;
    QCoro::Task<bool> starting = startNewChunk();
    const bool started = co_await std::move(starting);
    if (!self)
        co_return false;
    m_isRotating = false;
    Q_EMIT rotationEnded();
    if (!started) {
        setRecording(false);
        releaseBuffers();
        co_return false;
    }
    if (!m_isRecording || m_isStopping)
        co_return false;
    armChunkTimer();
    KLOG_INFO(System, u"Screen recording started (1 FPS, %1s chunks)"_s.arg(qint64(m_chunkDuration)));
    uploadWaitingChunks();
    co_return true;
}

QCoro::Task<bool> ScreenRecorder::startNewChunk()
{
    if (m_chunkOpen) {
        QCoro::Task<> finishing = finalizeCurrentChunk();
        co_await std::move(finishing);
    }
    if (!m_folder) {
        KLOG_ERROR(System, u"Failed to create chunk URL"_s);
        co_return false;
    }
    // The chunk belongs to whoever is signed in as it begins.
    const QString path = ScreenChunkFolder::newChunkPath(
        *m_folder, ScreenChunkFolder::ownerKey(m_services.signedInUserId().value_or(QString())));
    const QRect area = m_services.mainDisplayArea();
    const QPointer<ScreenRecorder> self(this);
    QFuture<QString> opening = QtConcurrent::run(&m_encodingThread, [encoder = m_encoder, path, area] {
        return encoder->open(path, area) ? QString() : encoder->error();
    });
    const QString error = co_await std::move(opening);
    if (!self)
        co_return false;
    if (!error.isEmpty()) {
        KLOG_ERROR(System, error);
        co_return false;
    }
    m_chunkOpen = true;
    m_chunkStartTime = now();
    KLOG_INFO(System, u"Started new screen chunk: "_s + fileNameOf(ScreenChunkFolder::finishedPath(path)));
    // A frame at once, then one a second: a chunk of n seconds holds n frames.
    captureFrame();
    armFrameTimer();
    co_return true;
}

void ScreenRecorder::armFrameTimer()
{
    m_frameTimer->start(captureInterval, [this] {
        armFrameTimer();
        captureFrame();
    });
}

void ScreenRecorder::armChunkTimer()
{
    const auto interval = std::chrono::milliseconds(qint64(m_chunkDuration * 1000));
    m_chunkTimer->start(interval, [this] {
        armChunkTimer();
        rotateChunk();
    });
}

QCoro::Task<> ScreenRecorder::captureFrame()
{
    // Never a queue of frames: a frame still being encoded skips this one.
    if (!m_chunkOpen || m_frameInFlight)
        co_return;
    m_frameInFlight = true;
    const QPointer<ScreenRecorder> self(this);
    const std::shared_ptr<ScreenChunkEncoder> encoder = m_encoder;
    const ScreenFrameMask before = currentMask();
    QFuture<void> grabbing = QtConcurrent::run(&m_encodingThread, [encoder] { encoder->grabFrame(); });
    co_await std::move(grabbing);
    if (!self)
        co_return;
    // A window that changed while the frame was grabbed (a tab switch to a
    // blocked page) is masked too: the mask is judged on both sides of the
    // grab.
    const ScreenFrameMask mask = before.unitedWith(currentMask());
    QFuture<bool> appending =
        QtConcurrent::run(&m_encodingThread, [encoder, mask] { return encoder->appendGrabbedFrame(mask); });
    co_await std::move(appending);
    if (self)
        m_frameInFlight = false;
}

void ScreenRecorder::releaseBuffers()
{
    // After whatever is still under way on the recorder's thread.
    (void)QtConcurrent::run(&m_encodingThread, [encoder = m_encoder] { encoder->release(); });
}

ScreenFrameMask ScreenRecorder::currentMask() const
{
    ScreenFrameMask mask;
    if (!m_services.windowList)
        return mask;
    const QRect area = m_services.mainDisplayArea();
    const QPoint origin = area.isEmpty() ? QPoint() : area.topLeft();
    // Nothing read yet: every browser window counts as unknown, and is masked.
    const BrowserWindowAddresses nothingRead;
    const BrowserWindowAddresses *read = m_services.browserAddresses ? m_services.browserAddresses() : nullptr;
    const BrowserWindowAddresses &addresses = read ? *read : nothingRead;

    // The browser in front on a blocked page, or one not read since its
    // page changed, hides the whole screen.
    if (const std::optional<WindowInfo> active = m_services.windowList->activeWindow();
        active && addresses.mustMask(*active, m_domainFilter)) {
        mask.wholeFrame = true;
        return mask;
    }
    // Behind it, every window on screen that belongs to a blocked app
    // (its own menus, pop-ups and tooltips too, which no window manager
    // lists), and browser windows that showed a blocked page when last read
    // in front or changed since: the parts of them that show, so a window
    // above one stays in the picture.
    const QList<ScreenWindow> windows = m_services.windowList->screenWindows();
    QRegion above;
    for (auto window = windows.crbegin(); window != windows.crend(); ++window) {
        if (window->frame.isEmpty())
            continue;
        // A window mapped a moment ago, whose owner is not read yet, may be a
        // blocked app's: while any app is blocked it is masked until known.
        const bool blocked = (!window->ownerKnown && !m_appFilter.blockedApps().isEmpty())
            || std::any_of(window->owners.cbegin(), window->owners.cend(), [&](const WindowInfo &owner) {
                   return m_appFilter.isAppBlocked(owner.appName) || addresses.mustMask(owner, m_domainFilter);
               });
        if (blocked) {
            for (const QRect &shown : QRegion(window->frame).subtracted(above))
                mask.areas.append(shown.translated(-origin));
        }
        above += window->frame;
    }
    return mask;
}

QCoro::Task<> ScreenRecorder::rotateChunk()
{
    // Without a chunk open too: the last chunk start failed (no display for
    // a moment, a full disk), and this rotation tries again.
    if (!m_isRecording || m_isStopping || m_isRotating)
        co_return;
    m_isRotating = true;
    const QPointer<ScreenRecorder> self(this);
    KLOG_INFO(System, u"Rotating to new screen chunk"_s);
    QCoro::Task<> finishing = finalizeCurrentChunk();
    co_await std::move(finishing);
    if (!self)
        co_return;
    // A stop begun meanwhile owns what follows.
    if (!m_isStopping && m_isRecording) {
        QCoro::Task<bool> starting = startNewChunk();
        co_await std::move(starting);
        if (!self)
            co_return;
    }
    m_isRotating = false;
    Q_EMIT rotationEnded();
}

QCoro::Task<> ScreenRecorder::finalizeCurrentChunk()
{
    m_frameTimer->cancel();
    if (!m_chunkOpen)
        co_return;
    m_chunkOpen = false;
    const QDateTime startTime = m_chunkStartTime.value_or(now());
    m_chunkStartTime.reset();
    const QPointer<ScreenRecorder> self(this);
    struct Finished
    {
        QString path;
        QString error;
    };
    // The last frame is written with what the desktop shows now as well.
    QFuture<Finished> finishing = QtConcurrent::run(&m_encodingThread, [encoder = m_encoder, mask = currentMask()] {
        const QString path = encoder->finish(mask);
        return Finished{path, encoder->error()};
    });
    const Finished finished = co_await std::move(finishing);
    if (!self)
        co_return;
    if (!finished.error.isEmpty())
        KLOG_ERROR(System, finished.error);
    else
        KLOG_INFO(System, u"Screen chunk finalized: "_s + (finished.path.isEmpty() ? u"unknown"_s : fileNameOf(finished.path)));
    if (finished.path.isEmpty())
        co_return;
    const QDateTime endTime = now();
    m_chunkTimes.insert(finished.path, {startTime, endTime});
    uploadChunk(finished.path, startTime, endTime);
}

QCoro::Task<> ScreenRecorder::stopRecording()
{
    if (!m_isRecording)
        co_return;
    if (m_isStopping) {
        KLOG_WARNING(System, u"Already stopping screen recording"_s);
        co_return;
    }
    m_isStopping = true;
    KLOG_INFO(System, u"Stopping screen recording"_s);
    setRecording(false);
    m_frameTimer->cancel();
    m_chunkTimer->cancel();
    const QPointer<ScreenRecorder> self(this);
    while (m_isRotating) {
        auto waiting = qCoro(this, &ScreenRecorder::rotationEnded);
        co_await std::move(waiting);
        if (!self)
            co_return;
    }
    QCoro::Task<> finishing = finalizeCurrentChunk();
    co_await std::move(finishing);
    if (!self)
        co_return;
    releaseBuffers();
    m_isStopping = false;
    KLOG_INFO(System, u"Screen recording stopped"_s);
}

void ScreenRecorder::uploadWaitingChunks()
{
    if (!m_folder)
        return;
    const QString folder = *m_folder;
    QStringList keep(m_uploading.cbegin(), m_uploading.cend());
    const QDateTime now = this->now();
    // Only the signed-in account's chunks go; another's wait for its own
    // sign-in, or for the age and size caps.
    const QString owner = ScreenChunkFolder::ownerKey(m_services.signedInUserId().value_or(QString()));
    const QPointer<ScreenRecorder> self(this);
    QFuture<QList<ScreenChunkFolder::Chunk>> listing = QtConcurrent::run([folder, now, keep, owner] {
        ScreenChunkFolder::prune(folder, now, false, keep);
        // Left by an earlier version, or recorded while nobody was signed
        // in: whose they are nobody knows, so they go to no one.
        if (const int unowned = ScreenChunkFolder::removeUnowned(folder))
            KLOG_WARNING(System, u"Deleted %1 screen chunks recorded for no account"_s.arg(unowned));
        QList<ScreenChunkFolder::Chunk> chunks = ScreenChunkFolder::finishedChunks(folder);
        chunks.removeIf(
            [&owner](const ScreenChunkFolder::Chunk &chunk) { return owner.isEmpty() || chunk.owner != owner; });
        return chunks;
    });
    listing.then(this, [self](const QList<ScreenChunkFolder::Chunk> &chunks) {
        if (!self)
            return;
        for (const ScreenChunkFolder::Chunk &chunk : chunks) {
            if (self->m_uploading.contains(chunk.path) || self->m_refused.contains(chunk.path))
                continue;
            const auto times = self->m_chunkTimes.value(
                chunk.path, {chunk.modified.addSecs(-qint64(self->m_chunkDuration)), chunk.modified});
            self->uploadChunk(chunk.path, times.first, times.second);
        }
    });
}

QCoro::Task<> ScreenRecorder::uploadChunk(QString path, QDateTime startTime, QDateTime endTime)
{
    if (m_uploading.contains(path))
        co_return;
    const QString owner = ScreenChunkFolder::ownerOf(path);
    if (owner.isEmpty()) {
        // Recorded while nobody was signed in: it is nobody's to send.
        KLOG_WARNING(System, u"Deleted a screen chunk recorded for no account"_s);
        deleteLocalChunk(path);
        Q_EMIT chunkUploadEnded(path, 0);
        co_return;
    }
    const std::optional<QString> userId = m_services.signedInUserId();
    if (!userId || ScreenChunkFolder::ownerKey(*userId) != owner) {
        KLOG_INFO(System, u"Screen chunk kept until its account signs in"_s);
        Q_EMIT chunkUploadEnded(path, 0);
        co_return;
    }
    m_uploading.insert(path);
    const QPointer<ScreenRecorder> self(this);
    RecordingUpload upload;
    upload.filePath = path;
    upload.contentType = kChunkContentType;
    upload.startTime = startTime;
    upload.endTime = endTime;
    upload.recordingType = u"screen"_s;
    upload.recordingMode = u"continuous"_s;
    // Checked again where the token is taken: a sign-in meanwhile stops it.
    upload.userId = *userId;
    KLOG_INFO(System, u"Uploading screen chunk: %1 bytes"_s.arg(QFileInfo(path).size()));

    QCoro::Task<RecordingStoreReply<RecordingUploadResponse>> sending = m_services.upload(std::move(upload));
    const RecordingStoreReply<RecordingUploadResponse> reply = co_await std::move(sending);
    if (!self)
        co_return;
    const int status = reply.status;
    const RecordingUploadOutcome &outcome = reply.outcome;
    if (reply.notSent != RecordingStoreReply<RecordingUploadResponse>::NotSent::no) {
        KLOG_ERROR(System, u"Failed to upload screen chunk: "_s + reply.failure);
    } else if (outcome.kind() == RecordingUploadOutcome::Kind::waitsForSignIn) {
        KLOG_INFO(System, u"Screen chunk kept until sign-in"_s);
    } else if (!reply.failure.isEmpty()) {
        KLOG_ERROR(System, u"Failed to upload screen chunk: "_s + reply.failure);
    } else {
        if (reply.notHttp) {
            KLOG_ERROR(System, u"Invalid response for screen chunk upload"_s);
        } else if (outcome.kind() == RecordingUploadOutcome::Kind::uploaded) {
            KLOG_INFO(System, u"✅ Screen chunk uploaded successfully"_s);
        } else if (outcome.kind() == RecordingUploadOutcome::Kind::alreadyStored) {
            KLOG_INFO(System, u"Screen chunk already stored"_s);
        } else {
            KLOG_ERROR(System, u"Screen chunk upload failed (%1): "_s.arg(status)
                                   + reply.replyText.value_or(u"unknown error"_s));
        }
        if (outcome.isStored())
            deleteLocalChunk(path);
        else if (outcome.kind() == RecordingUploadOutcome::Kind::final)
            m_refused.insert(path);
        // Anything else waits for the next round: a sign-in or a start.
    }
    m_uploading.remove(path);
    Q_EMIT chunkUploadEnded(path, status);
}

QCoro::Task<> ScreenRecorder::deleteChunksOf(QString userId)
{
    const QString owner = ScreenChunkFolder::ownerKey(userId);
    if (!m_folder || owner.isEmpty())
        co_return;
    for (auto it = m_chunkTimes.begin(); it != m_chunkTimes.end();)
        it = ScreenChunkFolder::ownerOf(it.key()) == owner ? m_chunkTimes.erase(it) : std::next(it);
    // On the recorder's thread, after whatever finishing is still under way there.
    QFuture<int> removing = QtConcurrent::run(&m_encodingThread, [folder = *m_folder, owner] {
        return ScreenChunkFolder::removeChunksOf(folder, owner);
    });
    const int removed = co_await std::move(removing);
    KLOG_INFO(System, u"Deleted %1 screen chunks of the account signing out"_s.arg(removed));
}

QCoro::Task<> ScreenRecorder::deleteSharedChunksOf(QString userId)
{
    if (ScreenRecorder *recorder = sharedIfMade()) {
        QCoro::Task<> deleting = recorder->deleteChunksOf(std::move(userId));
        co_await std::move(deleting);
        co_return;
    }
    const QString owner = ScreenChunkFolder::ownerKey(userId);
    if (owner.isEmpty())
        co_return;
    QFuture<int> removing = QtConcurrent::run([owner] {
        int removed = 0;
        for (const QString &folder : ScreenChunkFolder::existing())
            removed += ScreenChunkFolder::removeChunksOf(folder, owner);
        return removed;
    });
    const int removed = co_await std::move(removing);
    KLOG_INFO(System, u"Deleted %1 screen chunks of the account signing out"_s.arg(removed));
}

void ScreenRecorder::deleteLocalChunk(const QString &path)
{
    m_chunkTimes.remove(path);
    QFile file(path);
    if (!file.remove())
        KLOG_WARNING(System, u"Failed to delete screen chunk "_s + fileNameOf(path) + u": "_s + file.errorString());
}

void ScreenRecorder::showPermissionRelaunchAlert()
{
    AlertRequest request;
    request.style = AlertRequest::Style::Informational;
    request.title = u"Relaunch Required"_s;
    request.message = u"Screen recording permission has been granted, but Kestrin needs to be relaunched for it to take effect."_s;
    request.buttons = {u"Relaunch Now"_s, u"Later"_s};
    if (!m_services.alerts)
        return;
    const QPointer<ScreenRecorder> self(this);
    m_services.alerts->present(request, [self](int button) {
        if (self && button == 0)
            self->m_services.relaunch();
    });
}

void ScreenRecorder::showPermissionDeniedAlert()
{
    AlertRequest request;
    request.style = AlertRequest::Style::Warning;
    request.title = u"Screen Recording Permission Required"_s;
    request.message = u"Kestrin needs permission to record your screen. Please enable it in System Settings > "
                      u"Privacy & Security > Screen Recording."_s;
    request.buttons = {u"Open System Settings"_s, u"Cancel"_s};
    if (!m_services.alerts)
        return;
    const QPointer<ScreenRecorder> self(this);
    m_services.alerts->present(request, [self](int button) {
        if (self && button == 0)
            self->m_permissionCenter.openSystemSettings(PermissionCenter::Kind::screenRecording);
    });
}
