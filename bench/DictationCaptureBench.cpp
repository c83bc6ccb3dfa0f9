#include "Dictation/ChatAudioRecorder.h"
#include "Foundation/Logging/Logger.h"

#include "BenchCpuShare.h"
#include "BenchSoundServer.h"
#include "PrivatePulseServer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>

// Dictation's capture path: the sound server's record stream into the
// transcriber's buffers, through the real recorder. The transcriber here
// does what the real one does with the audio before the network (16-bit
// conversion into a growing buffer) and sends nothing. The budget is 1% of
// one core; the run lasts KESTRIN_BENCH_DICTATION_SECONDS (default 10 s,
// 60 s for the full measure).
namespace {

class BufferingTranscriber final : public Transcriber
{
public:
    void startStreaming(TextAction, TextAction, bool, bool) override {}
    void sendAudioBuffer(const AudioBlock &buffer) override
    {
        const float *samples = buffer.constData();
        const qsizetype count = buffer.frameCount();
        const qsizetype start = m_pcm.size();
        m_pcm.resize(start + count * 2);
        auto *out = reinterpret_cast<qint16 *>(m_pcm.data() + start);
        for (qsizetype i = 0; i < count; ++i)
            out[i] = qint16(std::clamp(samples[i] * 32767.0f, -32768.0f, 32767.0f));
        // What the socket would take away.
        if (m_pcm.size() >= 8000) {
            m_framesSent += m_pcm.size() / 2;
            m_pcm.clear();
        }
    }
    void stopStreaming() override {}

private:
    QByteArray m_pcm;
    qint64 m_framesSent = 0;
};

// Argument 0: the sine source (audio in lumps of about 2 s); 1: a sine
// paced by an output's clock, delivered as a microphone delivers.
void BM_DictationCaptureCpuShare(benchmark::State &state)
{
    PrivatePulseServer server;
    if (!startBenchSoundServer(state, server))
        return;
    if (state.range(0) == 1 && !server.usePacedSineInput()) {
        state.SkipWithError(qPrintable(server.error()));
        return;
    }

    for (auto _ : state) {
        ChatAudioRecorder recorder({[] { return std::make_unique<BufferingTranscriber>(); }, {}});
        recorder.startRecording();
        for (int i = 0; i < 500 && !recorder.isRecording(); ++i)
            BenchCpuShare::waitMs(10);
        if (!recorder.isRecording()) {
            state.SkipWithError("dictation did not start");
            return;
        }
        const double cpuBefore = BenchCpuShare::processCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        BenchCpuShare::waitMs(BenchCpuShare::runSeconds("KESTRIN_BENCH_DICTATION_SECONDS") * 1000);
        const double cpuSeconds = BenchCpuShare::processCpuSeconds() - cpuBefore;
        const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        recorder.stopRecording();

        state.SetIterationTime(wallSeconds);
        state.counters["cpu_share_percent"] = 100.0 * cpuSeconds / wallSeconds;
        state.counters["cpu_ms"] = cpuSeconds * 1000.0;
        state.counters["wall_s"] = wallSeconds;
    }
}
BENCHMARK(BM_DictationCaptureCpuShare)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
