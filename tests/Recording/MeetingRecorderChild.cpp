// A meeting recorder in a process of its own, for a test to kill
// mid-meeting. It records a meeting under the meetings root named by its one
// argument, takes each line on stdin as a finished turn of the speech
// service, and says "recording <folder>" once the meeting runs. Its timers
// never fire, so nothing it keeps on disk comes from a periodic backup.
#include "Recording/MeetingAudioSource.h"
#include "Recording/MeetingRecorder.h"
#include "Transcription/Transcriber.h"

#include "ManualTimers.h"
#include "MeetingTestServices.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// The speech service's finished turns, one a line on stdin.
class LineTranscriber final : public Transcriber
{
public:
    LineTranscriber()
        : m_input(STDIN_FILENO, QSocketNotifier::Read)
    {
        QObject::connect(&m_input, &QSocketNotifier::activated, [this] { readLines(); });
    }

    void startStreaming(TextAction onTranscript, TextAction, bool, bool) override { m_onTranscript = std::move(onTranscript); }
    void sendAudioBuffer(const AudioBlock &) override {}
    void stopStreaming() override { m_onTranscript = {}; }

private:
    void readLines()
    {
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            m_input.setEnabled(false);
            return;
        }
        m_pending.append(chunk, got);
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
            if (m_onTranscript)
                m_onTranscript(line);
        }
    }

    QSocketNotifier m_input;
    QByteArray m_pending;
    TextAction m_onTranscript;
};

// Something to listen to, so the recorder starts its transcriber.
class SilentSource final : public MeetingAudioSource
{
public:
    void startCapture(BufferSink) override {}
    void stopCapture() override {}
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <meetings root>\n", argv[0]);
        return 2;
    }
    ManualTimers timers;
    MeetingRecorder::Services services = meetingTestServices(QString::fromLocal8Bit(argv[1]));
    services.timers = timers.factory();
    services.makeTranscriber = [] { return std::make_unique<LineTranscriber>(); };
    MeetingRecorder recorder(std::move(services));
    SilentSource source;
    recorder.attachAudioSource(&source);

    QTimer::singleShot(0, &app, [&recorder] {
        [](MeetingRecorder &recorder) -> QCoro::Task<> {
            QCoro::Task<bool> starting = recorder.startRecording(QStringLiteral("Meeting"));
            const bool started = co_await std::move(starting);
            if (!started || !recorder.currentMeeting()) {
                std::fprintf(stderr, "the meeting did not start\n");
                QCoreApplication::exit(1);
                co_return;
            }
            std::printf("recording %s\n", qPrintable(recorder.currentMeeting()->folderPath));
            std::fflush(stdout);
        }(recorder);
    });
    return app.exec();
}
