#include "Transcription/AudioFrameAccumulator.h"
#include "Platform/Audio/AudioBlock.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

// The transcriber's audio path, buffer by buffer as capture delivers it:
// float samples to PCM, held, and cut into socket frames. Streaming ten
// minutes should cost at most 11 times one minute, and draining a 60 s
// backlog when the session begins at most 10 times a 6 s one:
//   kestrin_bench --benchmark_filter='BM_StreamMeetingAudio|BM_DrainAudioBacklog'

namespace {

constexpr int SampleRate = 16'000;
constexpr int BufferFrames = 4'096;

const AudioBlock &captureBuffer()
{
    static const AudioBlock buffer = [] {
        QList<float> samples(BufferFrames);
        for (int i = 0; i < BufferFrames; ++i)
            samples[i] = float(0.4 * std::sin(i * 0.05));
        return AudioBlock(samples, SampleRate, 1);
    }();
    return buffer;
}

int buffersFor(qint64 seconds)
{
    return int(seconds * SampleRate / BufferFrames);
}

// A session that is ready: every buffer is converted and drained at once.
void BM_StreamMeetingAudio(benchmark::State &state)
{
    const int buffers = buffersFor(state.range(0) * 60);
    for (auto _ : state) {
        AudioFrameAccumulator accumulator;
        qsizetype sent = 0;
        for (int i = 0; i < buffers; ++i) {
            accumulator.append(*AudioFrameAccumulator::convert(captureBuffer()));
            for (const QByteArray &frame : accumulator.takeFrames())
                sent += frame.size();
        }
        benchmark::DoNotOptimize(sent);
    }
    state.SetLabel(std::to_string(state.range(0)) + " min");
}
BENCHMARK(BM_StreamMeetingAudio)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// Audio held while no session is ready, sent in one go on "Begin". Timed is
// the drain itself; the frames are released (as the socket does once it has
// sent them) outside the timing: how much that costs depends on whether
// glibc hands the freed pages back to the kernel, which follows the
// process's earlier large frees rather than this code.
void BM_DrainAudioBacklog(benchmark::State &state)
{
    const int buffers = buffersFor(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto accumulator = std::make_unique<AudioFrameAccumulator>();
        for (int i = 0; i < buffers; ++i)
            accumulator->append(*AudioFrameAccumulator::convert(captureBuffer()));
        state.ResumeTiming();
        QList<QByteArray> frames = accumulator->takeFrames();
        benchmark::DoNotOptimize(frames.size());
        state.PauseTiming();
        frames = {};
        accumulator.reset();
        state.ResumeTiming();
    }
    state.SetLabel(std::to_string(state.range(0)) + " s");
}
// A fixed count: the untimed filling and releasing would otherwise take minutes.
BENCHMARK(BM_DrainAudioBacklog)->Arg(6)->Arg(60)->Iterations(3000)->Unit(benchmark::kMicrosecond);

} // namespace
