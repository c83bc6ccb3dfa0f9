// Start-up cost of the real program against the smallest Qt Widgets window
// program, launched alternately in the same run: the time from process
// start to the first painted main window, the resident memory then, and
// which heavy libraries are mapped at that moment. Signed out and signed in
// (a stored session against a local fake backend, bench_signed_in_backend);
// and, signed in, the resident memory after 30 s of idling.
//   kestrin_bench --benchmark_filter='BM_Startup|BM_SignedInIdleMemory'
// Read time_ratio and rss_ratio (<= 1.5), idle_rss_ratio (<= 1.6), and the
// loaded_* counters (1 when any launch had the library mapped at first paint).
#include "App/FirstPaintProbe.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <memory>
#include <optional>

namespace {

constexpr int kLaunchTimeoutMs = 30'000;
constexpr int kIdleMs = 30'000;
// What a signed-in start loads from the fake backend: a working list.
constexpr int kSignedInTasks = 200;
constexpr int kSignedInChatEvents = 200;

// Libraries that have no business being loaded before the first paint.
struct WatchedLibrary
{
    const char *counter;
    std::array<const char *, 2> names;
};
constexpr std::array<WatchedLibrary, 6> kWatched{{
    {"loaded_libav", {"/libavcodec.so", "/libavformat.so"}},
    {"loaded_ffmpeg_media_plugin", {"libffmpegmediaplugin", nullptr}},
    {"loaded_tesseract", {"/libtesseract.so", nullptr}},
    {"loaded_pocketsphinx", {"/libpocketsphinx.so", nullptr}},
    {"loaded_atspi", {"/libatspi.so", nullptr}},
    {"loaded_heif", {"/libheif.so", nullptr}},
}};

using LoadedLibraries = std::map<std::string, bool>;

struct Launch
{
    double milliseconds = 0;
    double residentMiB = 0;
    LoadedLibraries loaded;
};

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "bench";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

LoadedLibraries loadedLibraries(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    const QByteArray text = maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
    LoadedLibraries loaded;
    for (const WatchedLibrary &library : kWatched) {
        bool found = false;
        for (const char *name : library.names)
            found = found || (name && text.contains(name));
        loaded[library.counter] = found;
    }
    return loaded;
}

double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// A private home (config, data, cache and runtime folders), so no stored
// session, running instance or user setting of the machine is found.
void makeHome(const QString &home)
{
    const QDir folder(home);
    for (const char *name : {"config", "data", "cache", "run"})
        folder.mkpath(QString::fromLatin1(name));
    QFile::setPermissions(folder.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QProcessEnvironment baseEnvironment(const QString &home)
{
    makeHome(home);
    const QDir folder(home);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QString::fromLatin1(FirstPaintProbe::pauseSwitch), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.filePath(QStringLiteral("run")));
    return environment;
}

// Signed out: a backend address that refuses at once.
QProcessEnvironment signedOutEnvironment(const QString &home, bool exitAfterPaint = true)
{
    QProcessEnvironment environment = baseEnvironment(home);
    if (exitAfterPaint)
        environment.insert(QString::fromLatin1(FirstPaintProbe::environmentSwitch), QStringLiteral("1"));
    environment.insert(QStringLiteral("BACKEND_BASE_URL"), QStringLiteral("http://127.0.0.1:1"));
    environment.insert(QStringLiteral("SUPABASE_URL"), QStringLiteral("http://127.0.0.1:1"));
    return environment;
}

// The fake backend of a signed-in account, in a process of its own (this
// thread blocks while it waits for the program). Each launch gets a fresh
// home holding a copy of the stored session it prepared.
class SignedInServer
{
public:
    bool start()
    {
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral(SIGNED_IN_BACKEND_PROGRAM_PATH),
                        {QStringLiteral("--tasks"), QString::number(kSignedInTasks), QStringLiteral("--chat-events"),
                         QString::number(kSignedInChatEvents), QStringLiteral("--home"), m_prepared.path()});
        QByteArray output;
        while (!output.contains("# serving") && m_process.waitForReadyRead(kLaunchTimeoutMs))
            output += m_process.readAllStandardOutput();
        for (const QByteArray &line : output.split('\n')) {
            if (!line.startsWith("export "))
                continue;
            const qsizetype equals = line.indexOf('=');
            m_variables.insert(QString::fromUtf8(line.mid(7, equals - 7)),
                               QString::fromUtf8(line.mid(equals + 2, line.size() - equals - 3)));
        }
        return m_variables.contains(QStringLiteral("BACKEND_BASE_URL"));
    }

    ~SignedInServer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    QProcessEnvironment environment(const QString &home, bool exitAfterPaint = true) const
    {
        QProcessEnvironment environment = baseEnvironment(home);
        if (exitAfterPaint)
            environment.insert(QString::fromLatin1(FirstPaintProbe::environmentSwitch), QStringLiteral("1"));
        for (auto it = m_variables.cbegin(); it != m_variables.cend(); ++it) {
            if (it.key() != QStringLiteral("HOME") && !it.key().startsWith(QStringLiteral("XDG_")))
                environment.insert(it.key(), it.value());
        }
        const QString session = QStringLiteral("data/Kestrin/Kestrin");
        QDir(home).mkpath(session);
        const QString file = session + QStringLiteral("/supabase-session.json");
        QFile::copy(QDir(m_prepared.path()).filePath(file), QDir(home).filePath(file));
        QFile::setPermissions(QDir(home).filePath(file), QFile::ReadOwner | QFile::WriteOwner);
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + QDir(home).filePath(QStringLiteral("run/no-bus")));
        return environment;
    }

private:
    QTemporaryDir m_prepared;
    QProcess m_process;
    QHash<QString, QString> m_variables;
};

// A started program held at its first paint.
class HeldProgram
{
public:
    // Starts `program` and waits for its first-paint line, then reads its
    // maps while it waits; false when the line never came.
    bool start(const QString &program, const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        m_process.start(program, {});
        QByteArray output;
        while (m_process.waitForReadyRead(kLaunchTimeoutMs)) {
            output += m_process.readAllStandardOutput();
            const qsizetype at = output.indexOf(FirstPaintProbe::marker);
            const qsizetype end = at < 0 ? -1 : output.indexOf('\n', at);
            if (end < 0)
                continue;
            m_launch.milliseconds = double(clock.nsecsElapsed()) / 1e6;
            const QByteArray line = output.mid(at, end - at);
            m_launch.residentMiB = line.mid(line.indexOf("rss_kib=") + 8).toDouble() / 1024.0;
            m_launch.loaded = loadedLibraries(m_process.processId());
            return true;
        }
        return false;
    }

    // Lets the program go on (it quits when told to exit after the paint).
    void release() { m_process.write("\n"); }
    // Reads what it writes, so that it never blocks on a full pipe.
    void drain(int milliseconds)
    {
        m_process.waitForReadyRead(milliseconds);
        m_process.readAllStandardOutput();
    }
    qint64 pid() const { return m_process.processId(); }
    const Launch &launch() const { return m_launch; }

    ~HeldProgram()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(m_process.processEnvironment().contains(
                                           QString::fromLatin1(FirstPaintProbe::environmentSwitch))
                                           ? 5'000
                                           : 0)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QProcess m_process;
    Launch m_launch;
};

std::optional<Launch> launch(const QString &program, const QProcessEnvironment &environment)
{
    HeldProgram held;
    if (!held.start(program, environment))
        return std::nullopt;
    held.release();
    return held.launch();
}

using EnvironmentMaker = std::function<QProcessEnvironment(const QString &home)>;

void measureStartup(benchmark::State &state, const EnvironmentMaker &kestrinEnvironment)
{
    const QString kestrin = QStringLiteral(KESTRIN_PROGRAM_PATH);
    const QString minimal = QStringLiteral(MINIMAL_WINDOW_PROGRAM_PATH);
    const EnvironmentMaker minimalEnvironment = [](const QString &home) { return signedOutEnvironment(home); };

    // Both programs have warmed the disk cache before anything is timed.
    for (const auto &[program, environment] : {std::pair{minimal, minimalEnvironment}, {kestrin, kestrinEnvironment}}) {
        QTemporaryDir home;
        if (!launch(program, environment(home.path()))) {
            state.SkipWithError(qPrintable(QStringLiteral("no first-paint line from ") + program));
            return;
        }
    }

    Launch kestrinTotal;
    Launch minimalTotal;
    LoadedLibraries loaded;
    int runs = 0;
    for (auto _ : state) {
        QTemporaryDir minimalHome;
        QTemporaryDir kestrinHome;
        const std::optional<Launch> baseline = launch(minimal, minimalEnvironment(minimalHome.path()));
        const std::optional<Launch> measured = launch(kestrin, kestrinEnvironment(kestrinHome.path()));
        if (!baseline || !measured) {
            state.SkipWithError("a program did not report its first paint");
            return;
        }
        state.SetIterationTime(measured->milliseconds / 1000.0);
        kestrinTotal.milliseconds += measured->milliseconds;
        kestrinTotal.residentMiB += measured->residentMiB;
        minimalTotal.milliseconds += baseline->milliseconds;
        minimalTotal.residentMiB += baseline->residentMiB;
        for (const auto &[library, isLoaded] : measured->loaded)
            loaded[library] = loaded[library] || isLoaded;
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
    for (const auto &[library, isLoaded] : loaded)
        state.counters[library] = isLoaded ? 1 : 0;
}

void BM_StartupToFirstPaint(benchmark::State &state)
{
    ensureApplication();
    measureStartup(state, [](const QString &home) { return signedOutEnvironment(home); });
}

void BM_StartupSignedInToFirstPaint(benchmark::State &state)
{
    ensureApplication();
    auto server = std::make_shared<SignedInServer>();
    if (!server->start()) {
        state.SkipWithError("bench_signed_in_backend did not start");
        return;
    }
    measureStartup(state, [server](const QString &home) { return server->environment(home); });
}

// Resident memory after 30 s of idling signed in, against the bare window
// after the same 30 s; both run side by side.
void BM_SignedInIdleMemory(benchmark::State &state)
{
    ensureApplication();
    SignedInServer server;
    if (!server.start()) {
        state.SkipWithError("bench_signed_in_backend did not start");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir minimalHome;
        QTemporaryDir kestrinHome;
        HeldProgram minimal;
        HeldProgram kestrin;
        if (!minimal.start(QStringLiteral(MINIMAL_WINDOW_PROGRAM_PATH),
                           signedOutEnvironment(minimalHome.path(), false))
            || !kestrin.start(QStringLiteral(KESTRIN_PROGRAM_PATH), server.environment(kestrinHome.path(), false))) {
            state.SkipWithError("a program did not report its first paint");
            return;
        }
        minimal.release();
        kestrin.release();
        QDeadlineTimer idle(kIdleMs);
        while (!idle.hasExpired()) {
            minimal.drain(50);
            kestrin.drain(50);
        }
        const double kestrinMiB = residentMiB(kestrin.pid());
        const double minimalMiB = residentMiB(minimal.pid());
        state.SetIterationTime(kIdleMs / 1000.0);
        state.counters["kestrin_idle_rss_MiB"] = kestrinMiB;
        state.counters["minimal_idle_rss_MiB"] = minimalMiB;
        state.counters["idle_rss_ratio"] = minimalMiB > 0 ? kestrinMiB / minimalMiB : 0;
        for (const auto &[library, isLoaded] : loadedLibraries(kestrin.pid()))
            state.counters["idle_" + library] = isLoaded ? 1 : 0;
    }
}

} // namespace

BENCHMARK(BM_StartupToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StartupSignedInToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SignedInIdleMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
