#include "ActivityTracking/Permissions/PermissionManager.h"
#include "ActivityTracking/SpeechActivity/AudioActivityTracker.h"
#include "Recording/MeetingRecorder.h"
#include "Foundation/Logging/Logger.h"

#include "BenchCpuShare.h"
#include "BenchSoundServer.h"
#include "PrivatePulseServer.h"
#include "ScopedEnv.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>

// The speech tracker listening to silence with the real recognizer
// (PocketSphinx, general English model) on a sound server of the bench's
// own, whose default input is the monitor of an output that plays nothing,
// paced by that output's clock. Budget: 2% of one core and 120 MB resident
// above the idle process; the model is loaded only while the tracker runs.
// The run lasts KESTRIN_BENCH_SPEECH_SECONDS (default 10 s, 60 s for the
// full measure).
namespace {

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Whether PocketSphinx is mapped into the process.
bool speechLibraryMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libpocketsphinx");
}

void BM_SpeechTrackerSilence(benchmark::State &state)
{
    PrivatePulseServer server;
    if (!startBenchSoundServer(state, server))
        return;
    if (!server.addOutput()
        || !server.pactl({QStringLiteral("set-default-source"), QStringLiteral("kestrin_test_output.monitor")})) {
        state.SkipWithError(qPrintable(server.error()));
        return;
    }
    const ScopedEnv audioSwitch("USE_AUDIO_RECORDING_MODULE", "true");

    for (auto _ : state) {
        PermissionManager permissions;
        MeetingRecorder meeting;
        AudioActivityTracker::Dependencies dependencies;
        dependencies.permissionManager = &permissions;
        dependencies.meetingRecorder = &meeting;
        AudioActivityTracker tracker(std::move(dependencies));
        BenchCpuShare::waitMs(200);
        malloc_trim(0);
        const double idle = residentMegabytes();
        const bool mappedBeforeStart = speechLibraryMapped();

        permissions.updatePermissions(false, true);
        for (int i = 0; i < 3000 && !tracker.isRecording(); ++i)
            BenchCpuShare::waitMs(10);
        if (!tracker.isRecording()) {
            state.SkipWithError("the speech tracker did not start");
            return;
        }
        const double cpuBefore = BenchCpuShare::processCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        BenchCpuShare::waitMs(BenchCpuShare::runSeconds("KESTRIN_BENCH_SPEECH_SECONDS") * 1000);
        const double cpuSeconds = BenchCpuShare::processCpuSeconds() - cpuBefore;
        const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        const double running = residentMegabytes();

        permissions.updatePermissions(false, false);
        // The decoder's thread frees the model once it has finished.
        BenchCpuShare::waitMs(1000);
        malloc_trim(0);
        const double stopped = residentMegabytes();

        state.SetIterationTime(wallSeconds);
        state.counters["cpu_share_percent"] = 100.0 * cpuSeconds / wallSeconds;
        state.counters["cpu_ms"] = cpuSeconds * 1000.0;
        state.counters["wall_s"] = wallSeconds;
        state.counters["mapped_before_start"] = mappedBeforeStart ? 1 : 0;
        state.counters["idle_mb"] = idle;
        state.counters["running_above_idle_mb"] = running - idle;
        state.counters["stopped_above_idle_mb"] = stopped - idle;
    }
}
BENCHMARK(BM_SpeechTrackerSilence)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
