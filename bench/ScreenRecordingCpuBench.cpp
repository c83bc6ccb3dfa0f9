/*
 * Measures the screen recorder's own cost inside the bench process. It starts a clock that changes
 * every second and a fake backend, then wires a ScreenRecorder to the real capture, the window
 * list, the filters, and an upload through RecordingRoutes. Once recording has started, it samples
 * process CPU time and resident memory once a second over the configured run. Resident memory is
 * read before the recorder is built, so the memory counters show growth above that idle point.
 */
#include "ActivityTracking/Permissions/PermissionCenter.h"
#include "ActivityTracking/Privacy/AppFilteringManager.h"
#include "ActivityTracking/Privacy/DomainFilteringManager.h"
#include "ActivityTracking/ScreenRecording/ScreenRecorder.h"
#include "API/Backend/RecordingRoutes.h"
#include "Platform/ScreenCapture/WindowCapture.h"
#include "Platform/ScreenCapture/WindowCaptureFactory.h"
#include "Platform/WindowList/WindowList.h"
#include "Platform/WindowList/WindowListFactory.h"

#include "BenchCpuShare.h"
#include "FakeBackend.h"
#include "ScopedEnv.h"
#include "SettableTokenProvider.h"
#include "WidgetBenchApplication.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>

using namespace Qt::StringLiterals;

// The screen recorder over a 1920×1080 screen whose clock changes every
// second (xclock), with the real capture, window list, encoder module and
// upload to a fake backend, on the program's own timers. Budget: 3 % of one
// core (cpu_share_percent: process CPU time over the wall time) and 100 MB
// resident above the idle process of the same run (rss_above_idle_mib, at
// the end and at the highest). Run it in the private desktop:
//   tests/support/desktop/run-in-desktop.sh ./bin/kestrin_bench --benchmark_filter=BM_ScreenRecording
// It lasts KESTRIN_BENCH_SCREEN_RECORDING_SECONDS (default 10 s, 60 s for the full measure).
namespace {

// Gets the resident size in KiB from the second field of /proc/self/statm, which counts pages.
// With 4096-byte pages, 2500 pages give 2500 × 4096 / 1024 = 10000 KiB. It returns 0 when the file
// can't be opened or has fewer than two fields.
qint64 residentKib()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * ::sysconf(_SC_PAGESIZE) / 1024 : 0;
}

void BM_ScreenRecordingCpuShare(benchmark::State &state)
{
    // Each missing precondition skips the run with its own message instead of failing it: no
    // widget application, no X display, no xclock, or no free port.
    if (!ensureWidgetApplication(state))
        return;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no X display: run it in tests/support/desktop/run-in-desktop.sh");
        return;
    }
    QProcess clock;
    // The clock keeps part of the captured screen changing, so the capture has new content each
    // second. It runs until it is killed after the loop.
    clock.start(u"xclock"_s, {u"-digital"_s, u"-update"_s, u"1"_s, u"-geometry"_s, u"400x60+700+500"_s});
    if (!clock.waitForStarted()) {
        state.SkipWithError("xclock (x11-apps) is not installed");
        return;
    }
    FakeBackend backend;
    if (!backend.start()) {
        state.SkipWithError("no port for the fake backend");
        return;
    }
    // Every chunk upload is answered 200, so uploads succeed.
    backend.on("POST", u"/storage/recordings/upload"_s, FakeBackend::Reply::json(200, "{}"));
    // These variables are set before the recorder below is built.
    ScopedEnv baseUrl("BACKEND_BASE_URL", backend.baseUrl().toUtf8());
    ScopedEnv chunkDuration("SCREEN_RECORDING_CHUNK_DURATION", "30");
    QTemporaryDir folder;
    // The filter settings live in a temporary ini file, and the same temporary folder holds the
    // chunks.
    QSettings settings(folder.filePath(u"filters.ini"_s), QSettings::IniFormat);
    AppFilteringManager appFilter(&settings);
    DomainFilteringManager domainFilter(&settings);
    SettableTokenProvider account;
    account.token = u"bench-token"_s;

    for (auto _ : state) {
        // The two-second wait comes before the idle resident size is taken.
        BenchCpuShare::waitMs(2000);
        const qint64 idleKib = residentKib();

        // One capture object is shared by the permission center and the recorder.
        auto capture = std::shared_ptr<WindowCapture>(WindowCaptureFactory::create());
        PermissionCenter permissions(PermissionCenter::Facilities{capture, {}, {}});
        ScreenRecorder::Services services;
        services.windowList.reset(WindowListFactory::create(nullptr));
        services.capture = capture;
        services.upload = [&account](RecordingUpload upload) {
            return RecordingRoutes::uploadRecording(std::move(upload), RecordingRoutes::uploadPolicy().signedIn(&account));
        };
        services.permissionCenter = &permissions;
        services.appFilter = &appFilter;
        services.domainFilter = &domainFilter;
        services.chunkFolder = folder.path();
        ScreenRecorder recorder(services);

        bool started = false;
        bool ended = false;
        // The coroutine is started and not awaited. `started` takes startRecording's result and
        // `ended` marks completion, which the loop below polls for up to 500 × 10 ms = 5 s. If it
        // times out, `started` stays false and the run is skipped.
        [](ScreenRecorder &r, bool &s, bool &e) -> QCoro::Task<> {
            s = co_await r.startRecording();
            e = true;
        }(recorder, started, ended);
        for (int i = 0; i < 500 && !ended; ++i)
            BenchCpuShare::waitMs(10);
        if (!started) {
            state.SkipWithError("the recorder did not start");
            return;
        }

        // CPU and wall clocks start only after recording has begun, so the recorder's start is not
        // counted.
        const double cpuBefore = BenchCpuShare::processCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        const int seconds = BenchCpuShare::runSeconds("KESTRIN_BENCH_SCREEN_RECORDING_SECONDS");
        qint64 highestKib = 0;
        for (int i = 0; i < seconds; ++i) {
            BenchCpuShare::waitMs(1000);
            // The highest resident size is sampled once per second.
            highestKib = std::max(highestKib, residentKib());
        }
        const double cpuSeconds = BenchCpuShare::processCpuSeconds() - cpuBefore;
        const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        const qint64 endKib = residentKib();

        // With UseManualTime the reported time is this wall span. For example, 0.45 s of CPU over
        // 15 s of wall time gives a cpu_share_percent of 3.
        state.SetIterationTime(wallSeconds);
        state.counters["cpu_share_percent"] = 100.0 * cpuSeconds / wallSeconds;
        state.counters["wall_s"] = wallSeconds;
        state.counters["rss_idle_mib"] = double(idleKib) / 1024.0;
        state.counters["rss_above_idle_mib"] = double(endKib - idleKib) / 1024.0;
        state.counters["rss_above_idle_highest_mib"] = double(highestKib - idleKib) / 1024.0;
        // Counts every request the fake backend recorded during the run.
        state.counters["uploads"] = double(backend.requests().size());
    }
    clock.kill();
    clock.waitForFinished();
}
// Runs a single manually timed iteration, reported in seconds.
BENCHMARK(BM_ScreenRecordingCpuShare)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
