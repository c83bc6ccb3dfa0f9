#pragma once

#include "FakeBackend.h"
#include "ManualTimers.h"
#include "ScopedEnv.h"
#include "ScriptedAlerts.h"
#include "SettableTokenProvider.h"
#include "WaitForTask.h"

#include "API/Backend/RecordingRoutes.h"
#include "ActivityTracking/Permissions/PermissionCenter.h"
#include "ActivityTracking/Privacy/AppFilteringManager.h"
#include "ActivityTracking/Privacy/DomainFilteringManager.h"
#include "ActivityTracking/ScreenActivity/BrowserWindowAddresses.h"
#include "ActivityTracking/ScreenRecording/ScreenRecorder.h"
#include "Platform/ScreenCapture/WindowCapture.h"
#include "Platform/WindowList/WindowList.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A screen recorder on a capture and window list the test chooses, its
// timers on a test clock, its clock at `startTime` plus that clock, its
// chunks in a folder of the test's own, sending to a fake backend with a
// token the test sets (signed in as "user-a" at first), alerts answered as
// scripted.
// Chunks last 2 s.
class RecorderFixture
{
public:
    static inline const QDateTime startTime = QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC);
    static inline const QString uploadPath = QStringLiteral("/storage/recordings/upload");

    // Empty when it runs; else what is missing.
    QString start(std::shared_ptr<WindowCapture> capture, std::shared_ptr<WindowList> windows)
    {
        if (!m_folder.isValid() || !backend.start())
            return QStringLiteral("no folder or no port");
        m_baseUrl.set("BACKEND_BASE_URL", backend.baseUrl().toUtf8());
        backend.on("POST", uploadPath, FakeBackend::Reply::json(200, "{}"));
        account.token = QStringLiteral("screen-token");
        account.userId = QStringLiteral("user-a");
        m_settings = std::make_unique<QSettings>(m_folder.filePath(QStringLiteral("filters.ini")), QSettings::IniFormat);
        appFilter = std::make_unique<AppFilteringManager>(m_settings.get());
        domainFilter = std::make_unique<DomainFilteringManager>(m_settings.get());
        permissionCenter = std::make_unique<PermissionCenter>(PermissionCenter::Facilities{capture, {}, {}});

        ScreenRecorder::Services services;
        services.windowList = std::move(windows);
        services.capture = std::move(capture);
        services.upload = [this](RecordingUpload upload) {
            if (beforeUpload)
                beforeUpload();
            return RecordingRoutes::uploadRecording(std::move(upload), RecordingRoutes::uploadPolicy().signedIn(&account));
        };
        services.alerts = &alerts;
        services.browserAddresses = [this] { return addressSource ? addressSource() : &browserAddresses; };
        services.permissionCenter = permissionCenter.get();
        services.appFilter = appFilter.get();
        services.domainFilter = domainFilter.get();
        services.timers = timers.factory();
        services.clock = [this] { return startTime.addMSecs(timers.now().count()); };
        services.chunkFolder = chunkFolder();
        services.relaunch = [this] { ++relaunches; };
        services.signedInUserId = [this] { return account.signedInUserId(); };
        QDir().mkpath(services.chunkFolder);
        m_services = services;
        recorder = std::make_unique<ScreenRecorder>(std::move(services));
        return {};
    }

    // A new recorder over the same folder, as after a restart.
    void remake()
    {
        recorder.reset();
        recorder = std::make_unique<ScreenRecorder>(m_services);
    }

    // Where the recorder keeps its chunks; made before it starts.
    QString chunkFolder() const { return m_folder.filePath(QStringLiteral("chunks")); }

    // Moves the clock on by whole seconds, letting each frame be written.
    bool advanceSeconds(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            if (!framesWritten())
                return false;
            timers.advance(std::chrono::seconds(1));
        }
        return framesWritten();
    }

    bool framesWritten()
    {
        return QTest::qWaitFor([this] { return !recorder->isWritingFrame(); }, 30'000);
    }

    // The upload requests the backend got so far.
    QList<FakeBackend::Request> uploads() const
    {
        QList<FakeBackend::Request> found;
        for (const FakeBackend::Request &request : backend.requests()) {
            if (request.path == uploadPath)
                found.append(request);
        }
        return found;
    }

    // Waits for the `count`th upload's end.
    bool waitForUploads(QSignalSpy &ended, int count)
    {
        return QTest::qWaitFor([&] { return ended.size() >= count; }, 30'000);
    }

    QStringList chunkFiles() const
    {
        return QDir(recorder->chunkFolder()).entryList(QDir::Files, QDir::Name);
    }

    FakeBackend backend;
    SettableTokenProvider account;
    ManualTimers timers;
    ScriptedAlerts alerts;
    int relaunches = 0;
    // Runs as each upload is handed to the request core.
    std::function<void()> beforeUpload;
    // What the screen activity tracker read of each browser window.
    BrowserWindowAddresses browserAddresses{[this] { return timers.now(); }};
    // Where the recorder learns them instead, when set (a real tracker's).
    std::function<const BrowserWindowAddresses *()> addressSource;
    std::unique_ptr<AppFilteringManager> appFilter;
    std::unique_ptr<DomainFilteringManager> domainFilter;
    std::unique_ptr<PermissionCenter> permissionCenter;
    std::unique_ptr<ScreenRecorder> recorder;

private:
    QTemporaryDir m_folder;
    ScopedEnv m_chunkDuration{"SCREEN_RECORDING_CHUNK_DURATION", "2"};
    ScopedEnv m_baseUrl;
    std::unique_ptr<QSettings> m_settings;
    ScreenRecorder::Services m_services;
};
