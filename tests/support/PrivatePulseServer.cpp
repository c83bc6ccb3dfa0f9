/*
 * Runs a private pulseaudio server as a child process, with its socket and state kept in a
 * temporary folder, and drives it through pactl. start() launches it with a sine source as input
 * and records its address as PULSE_SERVER in m_environment. It then waits until pactl gets an
 * answer. The other methods load or unload modules to change the default source or sink: removing
 * the input, a paced sine, a looping room sound fed by a pacat child, a named pipe, or two null
 * sinks standing for speakers and a microphone. stop() ends the room sound first, then the server.
 */
#include "PrivatePulseServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <sys/prctl.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <random>

namespace {

// Shared by start() and restoreInput(), so the restored source has the same name, rate and
// frequency as the first one.
QString sineInputArguments()
{
    return QStringLiteral("source_name=%1 rate=16000 frequency=440").arg(QLatin1String(PrivatePulseServer::inputName));
}

constexpr int kRoomSoundRate = 44100;

// Twenty seconds of a quiet office as a desk microphone hears it, as signed
// 16-bit mono samples: low-passed noise at `decibels` below full scale (its
// RMS), and nobody talking near it. Fixed seed: every run hears the same.
QByteArray roomSound(double decibels)
{
    // The filtered noise below has an RMS of about 0.16 before scaling.
    const double scale = std::pow(10.0, decibels / 20.0) / 0.16;
    constexpr int seconds = 20;
    std::mt19937 random(2026);
    std::normal_distribution<double> white(0.0, 1.0);
    // Two bytes per sample: 20 s at 44100 Hz is 882000 samples, or 1764000 bytes.
    QByteArray samples(qsizetype(seconds) * kRoomSoundRate * 2, Qt::Uninitialized);
    auto *out = reinterpret_cast<qint16 *>(samples.data());
    double noise = 0;
    for (int n = 0; n < seconds * kRoomSoundRate; ++n) {
        // A one-pole low-pass filter: each step moves the value 5% of the way toward a fresh
        // Gaussian sample, which keeps low frequencies and damps hiss.
        noise += 0.05 * (white(random) - noise);
        // At -40 dB the scale is 0.01 / 0.16 = 0.0625, so an RMS of 0.16 becomes 0.01 of full
        // scale, about 328 in sample units. The clamp keeps rare peaks from overflowing qint16.
        out[n] = qint16(std::clamp(scale * noise, -1.0, 1.0) * 32767);
    }
    return samples;
}

} // namespace

PrivatePulseServer::PrivatePulseServer()
    : m_folder(QDir::tempPath() + QStringLiteral("/kestrin-pulse-XXXXXX"))
{
}

PrivatePulseServer::~PrivatePulseServer()
{
    stop();
}

bool PrivatePulseServer::isInstalled()
{
    // Both are needed: the server itself, and pactl for every step that starts or controls it.
    return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty();
}

QString PrivatePulseServer::address() const
{
    // The socket that start() tells module-native-protocol-unix to create, written in the form
    // PULSE_SERVER takes.
    return QStringLiteral("unix:") + m_folder.filePath(QStringLiteral("native"));
}

bool PrivatePulseServer::start()
{
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + m_folder.errorString();
        return false;
    }
    // Everything the server keeps goes into the temporary folder, away from
    // any sound server of the machine's user; as root no system instance is
    // involved either.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        environment.insert(QLatin1String(name), m_folder.path());
    environment.remove(QStringLiteral("PULSE_SERVER"));
    // Dropping these keeps the child from inheriting a pointer to another sound server or to the
    // caller's session bus.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_server.setProcessEnvironment(environment);
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes takes its server along.
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_server.setStandardOutputFile(QProcess::nullDevice());
    // With -n no default configuration is loaded, so only the two listed modules exist.
    // --daemonize=no keeps the process QProcess started as the server itself, and an idle time of
    // -1 keeps it running with no clients.
    m_server.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("--daemonize=no"), QStringLiteral("-n"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                    QStringLiteral("--high-priority=no"), QStringLiteral("--realtime=no"),
                    QStringLiteral("--log-level=error"), QStringLiteral("--log-target=stderr"),
                    QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=")
                        + m_folder.filePath(QStringLiteral("native")),
                    QStringLiteral("--load=module-sine-source ") + sineInputArguments()});
    if (!m_server.waitForStarted(5000)) {
        m_error = QStringLiteral("pulseaudio did not start: ") + m_server.errorString();
        return false;
    }
    m_environment.set("PULSE_SERVER", address().toUtf8());

    // Polls every 50 ms for up to 10 s until the socket exists and `pactl info` succeeds. A server
    // that exits in the meantime fails at once with its exit code.
    const QDeadlineTimer deadline(10'000);
    while (!deadline.hasExpired()) {
        if (m_server.state() != QProcess::Running) {
            m_error = QStringLiteral("pulseaudio quit at start with code %1").arg(m_server.exitCode());
            return false;
        }
        if (QFile::exists(m_folder.filePath(QStringLiteral("native"))) && pactl({QStringLiteral("info")}))
            return true;
        QThread::msleep(50);
    }
    m_error = QStringLiteral("pulseaudio did not answer within 10 s");
    return false;
}

void PrivatePulseServer::stop()
{
    // The room sound's pacat is a client of this server, so it is ended before the server.
    if (m_roomSound.state() != QProcess::NotRunning) {
        m_roomSound.kill();
        m_roomSound.waitForFinished(3000);
    }
    if (m_server.state() == QProcess::NotRunning)
        return;
    resume(); // a paused server would not hear the request to end
    m_server.terminate();
    // Allows 3 s for a clean exit after SIGTERM, then sends SIGKILL.
    if (!m_server.waitForFinished(3000)) {
        m_server.kill();
        m_server.waitForFinished(3000);
    }
}

bool PrivatePulseServer::pactl(const QStringList &arguments, QString *output)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Each pactl gets the same private address and home folders, so it talks only to this server
    // and keeps its files in the temporary folder.
    environment.insert(QStringLiteral("PULSE_SERVER"), address());
    environment.insert(QStringLiteral("HOME"), m_folder.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder.path());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("pactl"), arguments);
    // A pactl still running after 5 s is killed and counts as a failure, and `output` is left
    // unchanged.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

int PrivatePulseServer::recordStreamCount()
{
    QString listing;
    // Returns -1 so a failed query can be told apart from zero streams. Each non-empty line of the
    // short listing is one record stream.
    if (!pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")}, &listing))
        return -1;
    return int(listing.split(u'\n', Qt::SkipEmptyParts).size());
}

bool PrivatePulseServer::removeInput()
{
    QString modules;
    if (!pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}, &modules))
        return false;
    for (const QString &line : modules.split(u'\n', Qt::SkipEmptyParts)) {
        // The short listing is tab-separated, with the module index first and the name second. The
        // first sine source found is unloaded by its index; false means none was loaded or the
        // query failed.
        const QStringList fields = line.split(u'\t');
        if (fields.size() >= 2 && fields.at(1) == QLatin1String("module-sine-source"))
            return pactl({QStringLiteral("unload-module"), fields.at(0)});
    }
    return false;
}

bool PrivatePulseServer::restoreInput()
{
    // Loading a source does not make it the default, so it is then set as the default by name.
    return pactl({QStringLiteral("load-module"), QStringLiteral("module-sine-source"), sineInputArguments()})
        && pactl({QStringLiteral("set-default-source"), QLatin1String(inputName)});
}

bool PrivatePulseServer::addOutput()
{
    // A null sink plays into nothing, and its .monitor source gives what was played at the sink's
    // own real-time pace.
    return pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                  QStringLiteral("sink_name=kestrin_test_output")})
        && pactl({QStringLiteral("set-default-sink"), QStringLiteral("kestrin_test_output")});
}

bool PrivatePulseServer::usePacedSineInput()
{
    // The tone plays into the output sink, and that sink's monitor becomes the default source, so
    // recording receives the tone at playback pace.
    return addOutput()
        && pactl({QStringLiteral("load-module"), QStringLiteral("module-sine"),
                  QStringLiteral("sink=kestrin_test_output rate=16000 frequency=440")})
        && pactl({QStringLiteral("set-default-source"), QStringLiteral("kestrin_test_output.monitor")});
}

bool PrivatePulseServer::usePacedRoomSoundInput(double decibels)
{
    if (!addOutput() || !pactl({QStringLiteral("set-default-source"), QStringLiteral("kestrin_test_output.monitor")}))
        return false;
    QFile file(m_folder.filePath(QStringLiteral("room.raw")));
    // The whole 20 s is written to room.raw once. A failed open or write returns false before
    // pacat starts.
    if (!file.open(QIODevice::WriteOnly) || file.write(roomSound(decibels)) < 0)
        return false;
    file.close();
    // One pacat for the whole run, fed the file over and over through a
    // pipe: it plays at the output's pace, and the loop has no gap of
    // silence (a gap would make a speech detector hear every restart).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), address());
    environment.insert(QStringLiteral("HOME"), m_folder.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder.path());
    m_roomSound.setProcessEnvironment(environment);
    // The shell is killed along with the test process that started it.
    m_roomSound.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_roomSound.setStandardOutputFile(QProcess::nullDevice());
    m_roomSound.setStandardErrorFile(QProcess::nullDevice());
    // The file name is passed as $0 of sh -c rather than inside the script, so no quoting of the
    // path is needed. The rate and format match the 16-bit mono samples roomSound writes.
    m_roomSound.start(QStringLiteral("sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("while cat \"$0\"; do :; done | exec pacat --raw --format=s16le --rate=%1 "
                                      "--channels=1 --device=kestrin_test_output")
                           .arg(kRoomSoundRate),
                       file.fileName()});
    return m_roomSound.waitForStarted(5000);
}

QString PrivatePulseServer::usePipeInput()
{
    const QString path = m_folder.filePath(QStringLiteral("input.fifo"));
    const bool loaded = pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                               QStringLiteral("source_name=kestrin_test_pipe"), QStringLiteral("file=") + path,
                               QStringLiteral("format=s16le"), QStringLiteral("rate=16000"),
                               QStringLiteral("channels=1")})
        && pactl({QStringLiteral("set-default-source"), QStringLiteral("kestrin_test_pipe")});
    // The test writes raw 16 kHz mono s16le samples to the returned path. An empty string means
    // the load or the default-source change failed.
    return loaded ? path : QString();
}

bool PrivatePulseServer::addMeetingDevices()
{
    const QString speakers = QLatin1String(speakersName);
    const QString microphone = QLatin1String(microphoneSinkName);
    // The speakers sink becomes the default output. The microphone sink's monitor becomes the
    // default source, so whatever is played into that sink is what recording hears.
    return pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + speakers})
        && pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                  QStringLiteral("sink_name=") + microphone})
        && pactl({QStringLiteral("set-default-sink"), speakers})
        && pactl({QStringLiteral("set-default-source"), microphone + QStringLiteral(".monitor")});
}

bool PrivatePulseServer::playToneIntoMicrophone(int frequency)
{
    // Each call loads another module-sine, so tones played at the same time add together rather
    // than replace one another.
    return pactl({QStringLiteral("load-module"), QStringLiteral("module-sine"),
                  QStringLiteral("sink=%1 frequency=%2").arg(QLatin1String(microphoneSinkName)).arg(frequency)});
}

bool PrivatePulseServer::playToneIntoSpeakers(int frequency)
{
    return pactl({QStringLiteral("load-module"), QStringLiteral("module-sine"),
                  QStringLiteral("sink=%1 frequency=%2").arg(QLatin1String(speakersName)).arg(frequency)});
}

bool PrivatePulseServer::pause()
{
    // SIGSTOP freezes the server without ending it, so its clients get no answers until resume()
    // sends SIGCONT. Both return false when the server is not running.
    return m_server.state() == QProcess::Running && ::kill(pid_t(m_server.processId()), SIGSTOP) == 0;
}

bool PrivatePulseServer::resume()
{
    return m_server.state() == QProcess::Running && ::kill(pid_t(m_server.processId()), SIGCONT) == 0;
}
