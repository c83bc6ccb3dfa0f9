#include "Recording/MeetingAudioFileRecorder.h"
#include "Foundation/Logging/Logger.h"
#include "Platform/Audio/AudioCapture.h"

#include "BenchCpuShare.h"
#include "BenchSoundServer.h"
#include "PrivatePulseServer.h"
#include "WaitForTask.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <unistd.h>

// The meeting's audio file: the real recorder on the default input of a
// private sound server whose microphone hears a tone, against the bare AAC
// writer fed the same audio, captured beforehand, from memory in the same
// blocks. The
// budget: recording costs at most 1.5 times the bare encoder's CPU, and the
// resident memory grows by less than 2 MB after the first 20 s. The run
// lasts KESTRIN_BENCH_MEETING_AUDIO_SECONDS (default 10 s; 60 s for the
// full measure).
namespace {

constexpr int rate = AudioFileWriter::sampleRate;
// The recorder's block.
const int block = MeetingAudioFileRecorder::captureSettings(AudioCaptureSettings::defaultInput).framesPerBlock;

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// `seconds` of what the recorder would record, kept in memory.
std::vector<float> capturedAudio(int seconds)
{
    const qint64 wanted = qint64(seconds) * rate * 2;
    std::vector<float> samples;
    samples.reserve(size_t(wanted + 2 * block));
    QMutex guard;
    AudioCapture capture(MeetingAudioFileRecorder::captureSettings(AudioCaptureSettings::defaultInput));
    capture.start([&](const AudioBlock &captured) {
        const QMutexLocker lock(&guard);
        const float *data = captured.constData();
        samples.insert(samples.end(), data, data + captured.frameCount() * 2);
    });
    auto have = [&] {
        const QMutexLocker lock(&guard);
        return qint64(samples.size());
    };
    for (int i = 0; i < (seconds + 30) * 10 && have() < wanted; ++i)
        BenchCpuShare::waitMs(100);
    capture.stop();
    samples.resize(size_t(std::min<qint64>(wanted, qint64(samples.size()))));
    return samples;
}

// CPU seconds the bare writer takes for `samples`, in the recorder's
// blocks; the finish left out.
double bareEncoderCpuSeconds(const QString &path, const std::vector<float> &samples)
{
    const auto frames = qint64(samples.size() / 2);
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
    PrivatePulseServer server;
    if (!startBenchSoundServer(state, server))
        return;
    if (!server.addMeetingDevices() || !server.playToneIntoMicrophone()) {
        state.SkipWithError(qPrintable(server.error()));
        return;
    }
    const int seconds = BenchCpuShare::runSeconds("KESTRIN_BENCH_MEETING_AUDIO_SECONDS");

    for (auto _ : state) {
        QTemporaryDir folder;
        // The same audio the recorder is about to get, encoded alone.
        const std::vector<float> audio = capturedAudio(seconds);
        if (audio.size() < size_t(seconds) * rate * 2) {
            state.SkipWithError("the sound server delivered too little");
            return;
        }
        const double encoderCpu = bareEncoderCpuSeconds(folder.filePath(QStringLiteral("bare.m4a")), audio);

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
