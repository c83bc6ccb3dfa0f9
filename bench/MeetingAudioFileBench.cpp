#include "Features/Meetings/Recording/MeetingAudioFileRecorder.h"
#include "Foundation/Logging/Logger.h"

#include "BenchCpuShare.h"
#include "PrivatePulseServer.h"
#include "WaitForTask.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include <unistd.h>

// The meeting's audio file: the real recorder on the default input of a
// private sound server whose microphone hears a tone, against the bare AAC
// writer fed the same length of tone from memory in the same blocks. The
// budget: recording costs at most 1.5 times the bare encoder's CPU, and the
// resident memory grows by less than 2 MB after the first 20 s. The run
// lasts KESTRIN_BENCH_MEETING_AUDIO_SECONDS (default 10 s; 60 s for the
// full measure).
namespace {

constexpr int rate = AudioFileWriter::sampleRate;
// The recorder's block.
constexpr int block = 8192;

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// CPU seconds the bare writer takes for `seconds` of tone, made before the
// clock starts; the finish left out.
double bareEncoderCpuSeconds(const QString &path, int seconds)
{
    const qint64 frames = qint64(seconds) * rate;
    std::vector<float> samples(size_t(frames) * 2);
    for (qint64 i = 0; i < frames; ++i) {
        const float value = 0.5f * float(std::sin(2 * std::numbers::pi * 440.0 * double(i) / rate));
        samples[size_t(2 * i)] = value;
        samples[size_t(2 * i + 1)] = value;
    }
    const auto writer = AudioFileWriterFactory::create();
    if (!writer->open(path))
        return -1;
    const double before = BenchCpuShare::processCpuSeconds();
    for (qint64 at = 0; at < frames; at += block)
        writer->write(samples.data() + 2 * at, std::min<qint64>(block, frames - at));
    const double spent = BenchCpuShare::processCpuSeconds() - before;
    writer->finish();
    return spent;
}

void BM_MeetingAudioFileCpuAndMemory(benchmark::State &state)
{
    static int argc = 1;
    static char name[] = "kestrin_bench";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    Logger::shared().setMinLogLevel(Logger::Level::Critical);
    if (!PrivatePulseServer::isInstalled()) {
        state.SkipWithError("pulseaudio and pactl are not installed");
        return;
    }
    PrivatePulseServer server;
    if (!server.start() || !server.addMeetingDevices() || !server.playToneIntoMicrophone()) {
        state.SkipWithError(qPrintable(server.error()));
        return;
    }
    const int seconds = BenchCpuShare::runSeconds("KESTRIN_BENCH_MEETING_AUDIO_SECONDS");

    for (auto _ : state) {
        QTemporaryDir folder;
        // The module loaded and warm before either is measured.
        bareEncoderCpuSeconds(folder.filePath(QStringLiteral("warm.m4a")), 1);
        const double encoderCpu = bareEncoderCpuSeconds(folder.filePath(QStringLiteral("bare.m4a")), seconds);

        MeetingAudioFileRecorder recorder;
        if (!recorder.start(folder.filePath(QStringLiteral("chunk_0.m4a")))) {
            state.SkipWithError("the recorder did not start");
            return;
        }
        for (int i = 0; i < 1000 && recorder.recordedFrames() == 0; ++i)
            BenchCpuShare::waitMs(10);
        const double cpuBefore = BenchCpuShare::processCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        // Until `seconds` of audio are in, measuring the memory at 20 s.
        double residentAt20 = 0;
        while (recorder.recordedFrames() < qint64(seconds) * rate) {
            BenchCpuShare::waitMs(100);
            if (residentAt20 == 0 && recorder.recordedFrames() >= 20LL * rate)
                residentAt20 = residentMegabytes();
        }
        const double recordingCpu = BenchCpuShare::processCpuSeconds() - cpuBefore;
        const double residentAtEnd = residentMegabytes();
        const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        const auto finishBefore = std::chrono::steady_clock::now();
        const bool finished = waitForTask(recorder.stop(), 60'000);
        const double finishSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - finishBefore).count();

        state.SetIterationTime(wallSeconds);
        state.counters["recording_cpu_ms"] = recordingCpu * 1000.0;
        state.counters["encoder_cpu_ms"] = encoderCpu * 1000.0;
        state.counters["cpu_ratio"] = encoderCpu > 0 ? recordingCpu / encoderCpu : 0;
        state.counters["rss_growth_after_20s_mb"] = residentAt20 > 0 ? residentAtEnd - residentAt20 : 0;
        state.counters["finish_ms"] = finishSeconds * 1000.0;
        state.counters["finished"] = finished ? 1 : 0;
    }
}
BENCHMARK(BM_MeetingAudioFileCpuAndMemory)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
