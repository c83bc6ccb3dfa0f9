// CPU cost of the welcome screen under a real X server (Xvfb): the share of
// one core the process uses over 10 s after its first frame, with the
// shipped background video and with the still image. Needs DISPLAY.
#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <optional>

namespace {

// Holds one welcome-screen run's CPU and wall time as the child reports them. ratio() is the share
// of one core: for example, 1500 ms of CPU over 10000 ms of wall time gives 0.15. It returns 0
// when no positive wall time was read.
struct CpuShare
{
    double cpuMs = 0;
    double wallMs = 0;
    double ratio() const { return wallMs > 0 ? cpuMs / wallMs : 0; }
};

// Runs the welcome-screen program with the given arguments and waits up to 60 s for it to quit on
// its own. It then pulls the numbers from its KESTRIN_WELCOME_CPU line, and returns nullopt when
// the child hangs or prints no such line.
std::optional<CpuShare> measure(const QStringList &arguments)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral(WELCOME_SCREEN_PROGRAM_PATH), arguments);
    // A child that overruns is killed and reaped, so no welcome screen outlives the bench.
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    const QByteArray output = process.readAllStandardOutput();
    const qsizetype at = output.indexOf("KESTRIN_WELCOME_CPU");
    if (at < 0)
        return std::nullopt;
    const QByteArray line = output.mid(at, output.indexOf('\n', at) - at);
    CpuShare share;
    // Each value is the text after its key, up to the next space, so "cpu_ms=812.4 wall_ms=10001"
    // gives 812.4 and 10001.
    share.cpuMs = line.mid(line.indexOf("cpu_ms=") + 7).split(' ').constFirst().toDouble();
    share.wallMs = line.mid(line.indexOf("wall_ms=") + 8).split(' ').constFirst().toDouble();
    return share;
}

void BM_WelcomeScreenCpuShare(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X server (run under Xvfb with DISPLAY set)");
        return;
    }
    // The video run and the still run go one after the other within a single iteration.
    for (auto _ : state) {
        const std::optional<CpuShare> video = measure({});
        const std::optional<CpuShare> still = measure({QStringLiteral("--still")});
        if (!video || !still) {
            state.SkipWithError("the welcome screen did not report its CPU time");
            return;
        }
        // The iteration time is the two children's reported wall time in seconds, not the time
        // spent starting and stopping them.
        state.SetIterationTime((video->wallMs + still->wallMs) / 1000.0);
        state.counters["video_cpu_ratio"] = video->ratio();
        state.counters["still_cpu_ratio"] = still->ratio();
        // The limits are only reported beside the ratios as counters; nothing here compares them.
        state.counters["video_limit"] = 0.20;
        state.counters["still_limit"] = 0.02;
    }
}

} // namespace

BENCHMARK(BM_WelcomeScreenCpuShare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
