// The screen recording's cost in the real program on a real X server: two
// `kestrin` processes signed in to one fake backend (bench_signed_in_backend)
// side by side on the same display, both with screen activity on (the
// screen activity tracker reads the window in front in both), one recording
// the screen in chunks of 30 s sent to the backend, the other not: a file
// stands where its chunk folders would be made, so its recorder never
// starts. A clock changes on screen every second (xclock). Each one's CPU
// time and resident memory are read from /proc/<pid>/stat and
// /proc/<pid>/statm over the same minute. Budget: the recording costs at
// most 3 % of one core (recording_cpu_share_percent, the difference of the
// two; on_cpu_share_percent is the recording program's whole share) and at
// most 100 MB resident above the program not recording (rss_above_off_mib,
// at the end and at the highest). Run it in the private desktop, whose
// screen is 1920 × 1080:
//   tests/support/desktop/run-in-desktop.sh ./bin/kestrin_bench --benchmark_filter=BM_ScreenRecordingInProgram
// It measures KESTRIN_BENCH_PROGRAM_SECONDS (default 60 s) after both have
// settled.
#include "BenchProcessSample.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSize>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr int kStartTimeoutMs = 30'000;
// Sign-in, the first lists and the first chunk are behind both by then.
constexpr int kSettleMs = 15'000;

using ProcessSample = BenchProcessSample::Sample;

double residentMiB(const ProcessSample &sample)
{
    return double(sample.residentKib) / 1024.0;
}

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "bench";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

QSize screenSize()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    QSize size;
    if (!xcb_connection_has_error(connection)) {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        size = QSize(screen->width_in_pixels, screen->height_in_pixels);
    }
    xcb_disconnect(connection);
    return size;
}

// The fake backend of the signed-in account, in a process of its own, and
// the variables that start the program against it.
class Backend
{
public:
    bool start()
    {
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral(SIGNED_IN_BACKEND_PROGRAM_PATH),
                        {u"--tasks"_s, u"3"_s, u"--allow-screen-recording"_s, u"--home"_s, m_prepared.path()});
        QByteArray output;
        while (!output.contains("# serving") && m_process.waitForReadyRead(kStartTimeoutMs))
            output += m_process.readAllStandardOutput();
        for (const QByteArray &line : output.split('\n')) {
            if (!line.startsWith("export "))
                continue;
            const qsizetype equals = line.indexOf('=');
            m_variables.insert(QString::fromUtf8(line.mid(7, equals - 7)),
                               QString::fromUtf8(line.mid(equals + 2, line.size() - equals - 3)));
        }
        return m_variables.contains(u"BACKEND_BASE_URL"_s);
    }

    ~Backend()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    // A home of its own holding the stored session, onboarding done, screen
    // activity on; the desktop's display and session bus (for the
    // accessibility bus). Not `recording`: files take the places of the
    // chunk folders (in the temporary folder, and the cache its fallback).
    QProcessEnvironment environment(const QString &home, bool recording) const
    {
        const QDir folder(home);
        for (const char *name : {"config/Kestrin", "data/Kestrin/Kestrin", "cache", "run", "tmp"})
            folder.mkpath(QString::fromLatin1(name));
        if (!recording) {
            for (const char *name : {"cache/Kestrin", "tmp/Kestrin"}) {
                folder.mkpath(QString::fromLatin1(name));
                QFile::setPermissions(folder.filePath(QString::fromLatin1(name)),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                QFile taken(folder.filePath(QString::fromLatin1(name) + u"/ScreenRecording"_s));
                taken.open(QIODevice::WriteOnly);
            }
        }
        for (const char *name : {"run", "tmp"})
            QFile::setPermissions(folder.filePath(QString::fromLatin1(name)),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString session = u"data/Kestrin/Kestrin/supabase-session.json"_s;
        QFile::copy(QDir(m_prepared.path()).filePath(session), folder.filePath(session));
        QFile::setPermissions(folder.filePath(session), QFile::ReadOwner | QFile::WriteOwner);
        QFile config(folder.filePath(u"config/Kestrin/Kestrin.conf"_s));
        if (config.open(QIODevice::WriteOnly))
            config.write("[General]\nhasCompletedOnboarding=true\n");

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (auto it = m_variables.cbegin(); it != m_variables.cend(); ++it) {
            if (it.key() != u"HOME"_s && !it.key().startsWith(u"XDG_"_s) && it.key() != u"DBUS_SESSION_BUS_ADDRESS"_s)
                environment.insert(it.key(), it.value());
        }
        environment.insert(u"HOME"_s, home);
        environment.insert(u"XDG_CONFIG_HOME"_s, folder.filePath(u"config"_s));
        environment.insert(u"XDG_DATA_HOME"_s, folder.filePath(u"data"_s));
        environment.insert(u"XDG_CACHE_HOME"_s, folder.filePath(u"cache"_s));
        environment.insert(u"XDG_RUNTIME_DIR"_s, folder.filePath(u"run"_s));
        environment.insert(u"TMPDIR"_s, folder.filePath(u"tmp"_s));
        environment.insert(u"USE_SCREEN_CAPTURE_MODULE"_s, u"true"_s);
        environment.remove(u"USE_AUDIO_RECORDING_MODULE"_s);
        environment.remove(u"SCREEN_RECORDING_CHUNK_DURATION"_s);
        // The log level the user gets.
        environment.remove(u"v"_s);
        return environment;
    }

private:
    QTemporaryDir m_prepared;
    QProcess m_process;
    QHash<QString, QString> m_variables;
};

// One running program, its output kept in its home.
class Program
{
public:
    bool start(const QString &home, const QProcessEnvironment &environment)
    {
        m_home = home;
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(QDir(home).filePath(u"kestrin.log"_s));
        m_process.setStandardErrorFile(QDir(home).filePath(u"kestrin.log"_s), QIODevice::Append);
        m_process.start(QStringLiteral(KESTRIN_PROGRAM_PATH), {});
        return m_process.waitForStarted(kStartTimeoutMs);
    }

    ~Program()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10'000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    qint64 pid() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }

    // How many lines of its log hold `text`.
    int logLinesWith(const QByteArray &text) const
    {
        QFile log(QDir(m_home).filePath(u"kestrin.log"_s));
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        return int(log.readAll().count(text));
    }

private:
    QString m_home;
    QProcess m_process;
};

void BM_ScreenRecordingInProgram(benchmark::State &state)
{
    ensureApplication();
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no X display: run it in tests/support/desktop/run-in-desktop.sh");
        return;
    }
    QProcess clock;
    clock.start(u"xclock"_s, {u"-digital"_s, u"-update"_s, u"1"_s, u"-geometry"_s, u"400x60+1400+900"_s});
    if (!clock.waitForStarted()) {
        state.SkipWithError("xclock (x11-apps) is not installed");
        return;
    }
    Backend backend;
    if (!backend.start()) {
        state.SkipWithError("bench_signed_in_backend did not start");
        return;
    }
    const int seconds = [] {
        bool ok = false;
        const int value = qEnvironmentVariableIntValue("KESTRIN_BENCH_PROGRAM_SECONDS", &ok);
        return ok && value > 0 ? value : 60;
    }();

    for (auto _ : state) {
        QTemporaryDir onHome;
        QTemporaryDir offHome;
        Program on;
        Program off;
        if (!on.start(onHome.path(), backend.environment(onHome.path(), true))
            || !off.start(offHome.path(), backend.environment(offHome.path(), false))) {
            state.SkipWithError("kestrin did not start");
            return;
        }
        // Settled, and the first chunk under way.
        QDeadlineTimer settled(kSettleMs);
        QDeadlineTimer recording(kStartTimeoutMs + kSettleMs);
        while ((!settled.hasExpired() || on.logLinesWith("Started new screen chunk") == 0) && !recording.hasExpired())
            QThread::msleep(100);
        if (on.logLinesWith("Started new screen chunk") == 0 || !on.isRunning() || !off.isRunning()) {
            state.SkipWithError("the program did not start recording the screen");
            return;
        }
        if (off.logLinesWith("Started new screen chunk") != 0) {
            state.SkipWithError("the program meant not to record started recording");
            return;
        }

        const std::optional<ProcessSample> onBefore = BenchProcessSample::of(on.pid());
        const std::optional<ProcessSample> offBefore = BenchProcessSample::of(off.pid());
        const auto wallBefore = std::chrono::steady_clock::now();
        double highestAbove = 0;
        std::optional<ProcessSample> onAfter;
        std::optional<ProcessSample> offAfter;
        for (int i = 0; i < seconds; ++i) {
            QThread::msleep(1000);
            onAfter = BenchProcessSample::of(on.pid());
            offAfter = BenchProcessSample::of(off.pid());
            if (onAfter && offAfter)
                highestAbove = std::max(highestAbove, residentMiB(*onAfter) - residentMiB(*offAfter));
        }
        const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        if (!onBefore || !offBefore || !onAfter || !offAfter) {
            state.SkipWithError("a program ended during the measure");
            return;
        }

        state.SetIterationTime(wallSeconds);
        const double onShare = 100.0 * (onAfter->cpuSeconds - onBefore->cpuSeconds) / wallSeconds;
        const double offShare = 100.0 * (offAfter->cpuSeconds - offBefore->cpuSeconds) / wallSeconds;
        state.counters["on_cpu_share_percent"] = onShare;
        state.counters["off_cpu_share_percent"] = offShare;
        state.counters["recording_cpu_share_percent"] = onShare - offShare;
        state.counters["on_rss_mib"] = residentMiB(*onAfter);
        state.counters["off_rss_mib"] = residentMiB(*offAfter);
        state.counters["rss_above_off_mib"] = residentMiB(*onAfter) - residentMiB(*offAfter);
        state.counters["rss_above_off_highest_mib"] = highestAbove;
        state.counters["chunks_started"] = on.logLinesWith("Started new screen chunk");
        state.counters["chunks_uploaded"] = on.logLinesWith("Screen chunk uploaded successfully");
        state.counters["off_recording_refused"] = off.logLinesWith("Failed to create chunk URL") > 0 ? 1 : 0;
        const QSize screen = screenSize();
        state.counters["screen_width"] = screen.width();
        state.counters["screen_height"] = screen.height();
        state.counters["wall_s"] = wallSeconds;
    }
    clock.kill();
    clock.waitForFinished();
}
BENCHMARK(BM_ScreenRecordingInProgram)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
