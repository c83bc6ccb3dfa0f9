// Start-up cost of the real program against the smallest Qt Widgets window
// program, launched alternately in the same run: the time from process
// start to the first painted main window, and the resident memory then.
#include "App/FirstPaintProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <optional>

namespace {

constexpr int kLaunchTimeoutMs = 30'000;

struct Launch
{
    double milliseconds = 0;
    double residentMiB = 0;
};

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "bench";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// A headless environment of its own: private config, data and runtime
// folders (so no stored session, no running instance and no user settings
// are found) and a backend address that refuses at once.
QProcessEnvironment launchEnvironment(const QTemporaryDir &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QString::fromLatin1(FirstPaintProbe::environmentSwitch), QStringLiteral("1"));
    for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = home.filePath(QString::fromLatin1(variable));
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QString::fromLatin1(variable), folder);
    }
    environment.insert(QStringLiteral("BACKEND_BASE_URL"), QStringLiteral("http://127.0.0.1:1"));
    environment.insert(QStringLiteral("SUPABASE_URL"), QStringLiteral("http://127.0.0.1:1"));
    return environment;
}

// Starts `program` and waits for its first-paint line; empty when the line
// never came.
std::optional<Launch> launch(const QString &program, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(QProcess::nullDevice());

    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    QByteArray output;
    std::optional<Launch> result;
    while (!result && process.waitForReadyRead(kLaunchTimeoutMs)) {
        output += process.readAllStandardOutput();
        const qsizetype at = output.indexOf(FirstPaintProbe::marker);
        const qsizetype end = at < 0 ? -1 : output.indexOf('\n', at);
        if (end < 0)
            continue;
        const double elapsed = double(clock.nsecsElapsed()) / 1e6;
        const QByteArray line = output.mid(at, end - at);
        const long rssKiB = line.mid(line.indexOf("rss_kib=") + 8).toLong();
        result = Launch{elapsed, double(rssKiB) / 1024.0};
    }
    if (!process.waitForFinished(5'000)) {
        process.kill();
        process.waitForFinished();
    }
    return result;
}

void BM_StartupToFirstPaint(benchmark::State &state)
{
    ensureApplication();
    const QString kestrin = QStringLiteral(KESTRIN_PROGRAM_PATH);
    const QString minimal = QStringLiteral(MINIMAL_WINDOW_PROGRAM_PATH);

    // Both programs have warmed the disk cache before anything is timed.
    for (const QString &program : {minimal, kestrin}) {
        QTemporaryDir home;
        if (!launch(program, launchEnvironment(home))) {
            state.SkipWithError(qPrintable(QStringLiteral("no first-paint line from ") + program));
            return;
        }
    }

    Launch kestrinTotal;
    Launch minimalTotal;
    int runs = 0;
    for (auto _ : state) {
        QTemporaryDir minimalHome;
        QTemporaryDir kestrinHome;
        const std::optional<Launch> baseline = launch(minimal, launchEnvironment(minimalHome));
        const std::optional<Launch> measured = launch(kestrin, launchEnvironment(kestrinHome));
        if (!baseline || !measured) {
            state.SkipWithError("a program did not report its first paint");
            return;
        }
        state.SetIterationTime(measured->milliseconds / 1000.0);
        kestrinTotal.milliseconds += measured->milliseconds;
        kestrinTotal.residentMiB += measured->residentMiB;
        minimalTotal.milliseconds += baseline->milliseconds;
        minimalTotal.residentMiB += baseline->residentMiB;
        ++runs;
    }
    if (runs == 0)
        return;

    state.counters["kestrin_ms"] = kestrinTotal.milliseconds / runs;
    state.counters["minimal_ms"] = minimalTotal.milliseconds / runs;
    state.counters["time_ratio"] = kestrinTotal.milliseconds / minimalTotal.milliseconds;
    state.counters["kestrin_rss_MiB"] = kestrinTotal.residentMiB / runs;
    state.counters["minimal_rss_MiB"] = minimalTotal.residentMiB / runs;
    state.counters["rss_ratio"] = kestrinTotal.residentMiB / minimalTotal.residentMiB;
}

} // namespace

BENCHMARK(BM_StartupToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
