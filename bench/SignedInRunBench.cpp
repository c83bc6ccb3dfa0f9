#include "BenchCpuShare.h"
#include "BenchProcessSample.h"
#include "FakeBackend.h"
#include "PrivatePulseServer.h"
#include "WidgetBenchApplication.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace Qt::StringLiterals;

// The real program over a long signed-in run, as a user leaves it working:
// screen video, the continuous microphone (a private sound server's paced
// room noise, 60 dB below full scale unless KESTRIN_BENCH_ROOM_NOISE_DB
// says otherwise) and screen activity on, a browser window in front showing a
// page whose clock ticks every second, and one live event every 10 s from
// the signed-in fake backend. Every 10 s it reads the program's CPU time
// (/proc/<pid>/stat) and resident memory (/proc/<pid>/statm).
// Counters: cpu_share_median_percent (the median of the 10 s shares after
// the first minute), cpu_share_whole_percent (the program's CPU time over
// the run's wall time, start-up included), rss_settled_mib (at a quarter of
// the run, minute 5 of the full measure: the median of the minute from
// there), rss_end_mib (the median of the last minute),
// rss_growth_after_settled_mib (the one above the other) and
// rss_growth_mib_per_min (that over the minutes between). Budget: 5 % of a
// core, and at most 1 MB more after minute 5 of the full 20 minutes.
// Run it in the private desktop:
//   tests/support/desktop/run-in-desktop.sh ./bin/kestrin_bench --benchmark_filter=BM_SignedInLongRun
// It lasts KESTRIN_BENCH_SIGNED_IN_RUN_SECONDS (default 120 s, 1200 s for the
// full measure). KESTRIN_BENCH_SIGNED_IN_RUN_SAMPLES names a file that gets
// the samples ("seconds cpu_seconds rss_kib" a line), and
// KESTRIN_BENCH_SIGNED_IN_RUN_LOG one that gets the program's output.
//
// Measured over the full 20 minutes on the shared 8-core machine, with the
// screen capture as it stood before its shared-memory rewrite: before the
// window list read /proc in small steps, 7.2 % of a core (median, minutes
// 1 to 8); after, 5.5 % median and 6.2 % over the whole run, and resident
// memory 267.3 MiB at minute 5, 269.2 MiB at minute 20 (1.8 MiB, 0.12 MiB
// a minute; the run grew 0.78 MiB a minute). Of the CPU (perf, 20 s
// at minute 3): the screen video's encoder threads 2.6 points, the
// continuous microphone's AAC encoder 2.5, the sound server client 0.85,
// the GUI thread 0.7, speech recognition 0.13, the accessibility reads 0.09.
// Three to six minutes on the same busy machine (load 14), perf for 25 s at
// minute 2 to 3: before capture blocks were reused, 5.25 % median, 6.2 % in
// perf, of which the microphone's file thread 2.66 points (1.25 of them the
// kernel unmapping each freed 64 KiB block) and the sound server client
// 1.17; after, 4.9 % median over three minutes and 4.75 % over six, 4.5 %
// in perf, the file thread 1.73 and the client 0.46. Resident memory still
// grew 0.14 MiB a minute from minute 1.5 to 6, as before. The GUI thread
// flushed its window about once in 3 s, after a live event had changed a
// task row or the suggestion chips had moved on.
//
// The microphone heard a pure 440 Hz tone until then. That is the AAC
// encoder's worst case: its fast coder spends five times as long on a tone
// as on noise (120 s of audio encoded alone: 6.0 s of CPU for the tone,
// 1.0 s for room noise, 0.4 s for silence), so the tone alone cost 1.8
// points that a microphone in a room never costs. A heap profile from the
// start (the microphone hearing a voice-like sound then), the program
// killed at minute 4 and at minute 14 of two runs: the
// heap grew 0.78 MB between, nearly all of it Tesseract's and PocketSphinx's
// working buffers reaching the largest picture and utterance they had met,
// and the chat's own new messages; no allocation site grew with time.
// Twenty minutes each, room noise at -60 and at -46 dB, on the same machine
// under a load of 11 to 16: 4.2 % and 4.1 % of a core (median), 5.1 % over
// the whole run for both (every 30 s the screen and microphone chunks are
// finished, encoded from a key frame and uploaded: the 10 s after cost 6 to
// 9 %); resident memory 268.0 and 269.4 MiB at minute 5, 0.50 and 0.68 MiB
// more at minute 20 (0.03 and 0.05 MiB a minute).
namespace {

constexpr int kSampleSeconds = 10;
constexpr int kStartTimeoutMs = 20000;

struct Sample
{
    double seconds = 0;
    double cpuSeconds = 0;
    qint64 residentKib = 0;
};

// What the microphone hears: KESTRIN_BENCH_ROOM_NOISE_DB (below full scale),
// else -60 dB, the noise floor of a quiet room at a desk microphone.
double roomNoiseDecibels()
{
    bool ok = false;
    const double decibels = qEnvironmentVariable("KESTRIN_BENCH_ROOM_NOISE_DB").toDouble(&ok);
    return ok && decibels < 0 && decibels > -120 ? decibels : -60.0;
}

// KESTRIN_BENCH_SIGNED_IN_RUN_SECONDS, else two minutes; four samples at least.
int runLength()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("KESTRIN_BENCH_SIGNED_IN_RUN_SECONDS", &ok);
    return ok ? std::max(seconds, 4 * kSampleSeconds) : 120;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The median resident memory, in MiB, of the samples from `from` to `to` seconds.
double medianResidentMib(const std::vector<Sample> &samples, double from, double to)
{
    std::vector<double> values;
    for (const Sample &sample : samples) {
        if (sample.seconds >= from && sample.seconds <= to)
            values.push_back(double(sample.residentKib) / 1024.0);
    }
    return median(values);
}

// A started process that is ended (asked first, then killed) when it goes.
class OwnedProcess
{
public:
    QProcess process;

    ~OwnedProcess()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
    }
};

// Starts the signed-in backend and reads the environment it prints.
bool startBackend(OwnedProcess &backend, const QString &home, QProcessEnvironment &environment)
{
    backend.process.setStandardErrorFile(QProcess::nullDevice());
    backend.process.start(QStringLiteral(SIGNED_IN_BACKEND_PROGRAM_PATH),
                          {u"--tasks"_s, u"20"_s, u"--chat-events"_s, u"50"_s, u"--allow-screen-recording"_s,
                           u"--allow-audio-recording"_s, u"--live-event-seconds"_s, QString::number(kSampleSeconds),
                           u"--home"_s, home});
    QByteArray output;
    while (!output.contains("# serving") && backend.process.waitForReadyRead(kStartTimeoutMs))
        output += backend.process.readAllStandardOutput();
    for (const QByteArray &line : output.split('\n')) {
        if (!line.startsWith("export "))
            continue;
        const qsizetype equals = line.indexOf('=');
        const QString name = QString::fromUtf8(line.mid(7, equals - 7));
        // The desktop's own session bus stays: the screen activity reads
        // other windows over the accessibility bus it names.
        if (name != u"DBUS_SESSION_BUS_ADDRESS"_s)
            environment.insert(name, QString::fromUtf8(line.mid(equals + 2, line.size() - equals - 3)));
    }
    return environment.contains(u"BACKEND_BASE_URL"_s);
}

QByteArray pageHtml()
{
    return "<html><head><title>News of the day</title></head>"
           "<body style=\"margin:0;background:#e8f4e8;font-size:28px\"><h1>News of the day</h1><p id=\"clock\"></p>"
           "<p>Markets were calm today; the weather stays mild through the weekend.</p>"
           "<script>setInterval(() => { document.getElementById('clock').textContent ="
           " new Date().toLocaleTimeString(); }, 1000);</script></body></html>";
}

void BM_SignedInLongRun(benchmark::State &state)
{
    if (!ensureWidgetApplication(state))
        return;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no X display: run it in tests/support/desktop/run-in-desktop.sh");
        return;
    }
    const QString chromium = QStandardPaths::findExecutable(u"chromium"_s);
    if (chromium.isEmpty()) {
        state.SkipWithError("chromium is not installed");
        return;
    }
    PrivatePulseServer sound;
    if (!PrivatePulseServer::isInstalled() || !sound.start() || !sound.usePacedRoomSoundInput(roomNoiseDecibels())) {
        state.SkipWithError("no private sound server (pulseaudio and pactl)");
        return;
    }
    // The page the browser shows, under a name the browser resolves here.
    FakeBackend pages;
    if (!pages.start()) {
        state.SkipWithError("no port for the page server");
        return;
    }
    FakeBackend::Reply page = FakeBackend::Reply::text(200, pageHtml());
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    pages.on("GET", u"/news"_s, page);

    const int runSeconds = runLength();
    const QString samplesPath = qEnvironmentVariable("KESTRIN_BENCH_SIGNED_IN_RUN_SAMPLES");
    const QString logPath = qEnvironmentVariable("KESTRIN_BENCH_SIGNED_IN_RUN_LOG");

    for (auto _ : state) {
        QTemporaryDir folder;
        const QDir root(folder.path());
        root.mkpath(u"home"_s);
        root.mkpath(u"tmp"_s);
        QFile::setPermissions(root.filePath(u"tmp"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        OwnedProcess backend;
        if (!startBackend(backend, root.filePath(u"home"_s), environment)) {
            state.SkipWithError("the signed-in backend did not start");
            return;
        }
        environment.insert(u"USE_SCREEN_CAPTURE_MODULE"_s, u"true"_s);
        environment.insert(u"USE_AUDIO_RECORDING_MODULE"_s, u"true"_s);
        environment.insert(u"TMPDIR"_s, root.filePath(u"tmp"_s));
        // The info log, as a user's run keeps it (unset, the program logs at debug).
        environment.insert(u"v"_s, u"2"_s);
        const QDir config(environment.value(u"XDG_CONFIG_HOME"_s));
        config.mkpath(u"Kestrin"_s);
        QFile settings(config.filePath(u"Kestrin/Kestrin.conf"_s));
        if (!settings.open(QIODevice::WriteOnly) || settings.write("[General]\nhasCompletedOnboarding=true\n") < 0) {
            state.SkipWithError("cannot write the program's settings");
            return;
        }
        settings.close();

        OwnedProcess program;
        program.process.setProcessEnvironment(environment);
        program.process.setProcessChannelMode(QProcess::MergedChannels);
        program.process.setStandardOutputFile(logPath.isEmpty() ? QProcess::nullDevice() : logPath);
        const auto wallStart = std::chrono::steady_clock::now();
        program.process.start(QStringLiteral(KESTRIN_PROGRAM_PATH), {});
        if (!program.process.waitForStarted(kStartTimeoutMs)) {
            state.SkipWithError("the program did not start");
            return;
        }
        const qint64 pid = program.process.processId();
        BenchCpuShare::waitMs(5000);

        OwnedProcess browser;
        browser.process.setStandardOutputFile(QProcess::nullDevice());
        browser.process.setStandardErrorFile(QProcess::nullDevice());
        browser.process.start(chromium, {u"--no-sandbox"_s, u"--disable-gpu"_s, u"--no-first-run"_s,
                                         u"--no-default-browser-check"_s, u"--force-renderer-accessibility"_s,
                                         u"--disable-background-networking"_s, u"--disable-component-update"_s,
                                         u"--disable-sync"_s, u"--user-data-dir="_s + root.filePath(u"browser"_s),
                                         u"--host-resolver-rules=MAP allowed-site.com 127.0.0.1"_s,
                                         u"--window-size=1400,900"_s, u"--window-position=0,0"_s,
                                         u"http://allowed-site.com:%1/news"_s.arg(pages.port())});
        if (!browser.process.waitForStarted(kStartTimeoutMs)) {
            state.SkipWithError("the browser did not start");
            return;
        }

        std::vector<Sample> samples;
        QFile samplesFile(samplesPath);
        if (!samplesPath.isEmpty())
            samplesFile.open(QIODevice::WriteOnly | QIODevice::Text);
        for (;;) {
            const std::optional<BenchProcessSample::Sample> read = BenchProcessSample::of(pid);
            if (!read) {
                state.SkipWithError("the program ended during the run");
                return;
            }
            Sample sample;
            sample.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
            sample.cpuSeconds = read->cpuSeconds;
            sample.residentKib = read->residentKib;
            samples.push_back(sample);
            if (samplesFile.isOpen()) {
                samplesFile.write(QByteArray::number(sample.seconds, 'f', 1) + ' '
                                  + QByteArray::number(sample.cpuSeconds, 'f', 2) + ' '
                                  + QByteArray::number(sample.residentKib) + '\n');
                samplesFile.flush();
            }
            if (sample.seconds >= runSeconds)
                break;
            BenchCpuShare::waitMs(kSampleSeconds * 1000);
        }

        std::vector<double> shares;
        for (size_t i = 1; i < samples.size(); ++i) {
            if (samples[i - 1].seconds < 60 && runSeconds > 120)
                continue; // start-up is not the steady state
            shares.push_back(100.0 * (samples[i].cpuSeconds - samples[i - 1].cpuSeconds)
                             / (samples[i].seconds - samples[i - 1].seconds));
        }
        // Resident memory swings by tens of MiB as chunks are encoded and
        // sent, so a minute's median stands for each end.
        const double settledAt = runSeconds / 4.0;
        const auto settled = std::find_if(samples.begin(), samples.end(),
                                          [settledAt](const Sample &s) { return s.seconds >= settledAt; });
        const std::vector<Sample> after(settled, samples.end());
        const Sample &last = samples.back();
        const double settledMib = medianResidentMib(after, settled->seconds, settled->seconds + 60);
        const double endMib = medianResidentMib(after, last.seconds - 60, last.seconds);

        state.SetIterationTime(last.seconds);
        state.counters["cpu_share_median_percent"] = median(shares);
        state.counters["cpu_share_whole_percent"] = 100.0 * last.cpuSeconds / last.seconds;
        state.counters["rss_settled_mib"] = settledMib;
        state.counters["rss_end_mib"] = endMib;
        state.counters["rss_growth_after_settled_mib"] = endMib - settledMib;
        const double minutes = (last.seconds - settled->seconds) / 60.0;
        state.counters["rss_growth_mib_per_min"] = minutes > 0 ? (endMib - settledMib) / minutes : 0;
        state.counters["wall_s"] = last.seconds;
    }
}
BENCHMARK(BM_SignedInLongRun)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
