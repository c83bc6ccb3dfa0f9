#include "Features/Meetings/Recording/MeetingAudioFileRecorder.h"

#include "Features/Meetings/Recording/MeetingAudioFileWorker.h"
#include "Foundation/Logging/Logger.h"
#include "Platform/Audio/AudioCapture.h"

#include <QCoro/QCoroFuture>

namespace {

void settle(const std::shared_ptr<QPromise<bool>> &promise, bool capturing)
{
    if (!promise || promise->future().isFinished())
        return;
    promise->addResult(capturing);
    promise->finish();
}

} // namespace

MeetingAudioFileRecorder::MeetingAudioFileRecorder(AudioFileWriterSource makeWriter, QString source)
    : m_makeWriter(std::move(makeWriter))
    , m_source(std::move(source))
{
}

MeetingAudioFileRecorder::~MeetingAudioFileRecorder()
{
    // No block may reach the worker once it is gone. The file stays
    // fragmented, as after a crash.
    m_capture.reset();
    m_worker.reset();
    settle(m_capturing, false);
}

AudioCaptureSettings MeetingAudioFileRecorder::captureSettings(const QString &source)
{
    AudioCaptureSettings settings;
    settings.source = source;
    settings.sampleRate = AudioFileWriter::sampleRate;
    settings.channelCount = AudioFileWriter::channelCount;
    // About a fifth of a second: a file needs no low latency, and fewer,
    // larger blocks wake the capture and the writer's threads less often.
    settings.framesPerBlock = 8192;
    settings.streamName = QStringLiteral("Meeting recording");
    return settings;
}

bool MeetingAudioFileRecorder::start(const QString &path)
{
    if (m_worker) {
        KLOG_WARNING(Audio, QStringLiteral("The meeting audio file is recording already"));
        return false;
    }
    std::unique_ptr<AudioFileWriter> writer = m_makeWriter();
    if (!writer || !writer->isAvailable()) {
        KLOG_ERROR(Audio, QStringLiteral("Failed to start audio recording: ")
                              + (writer ? writer->errorString() : QStringLiteral("no audio file writer")));
        return false;
    }
    // Only the file's creation and its short header happen here, so that
    // a path that cannot be used is known at once.
    if (!writer->open(path)) {
        KLOG_ERROR(Audio, QStringLiteral("Failed to start audio recording: ") + writer->errorString());
        return false;
    }
    m_worker = std::make_unique<MeetingAudioFileWorker>(std::move(writer));

    m_capturing = std::make_shared<QPromise<bool>>();
    m_capturing->start();
    m_capture = std::make_unique<AudioCapture>(captureSettings(m_source));
    QObject::connect(m_capture.get(), &AudioCapture::started, m_capture.get(),
                     [capturing = m_capturing] { settle(capturing, true); });
    QObject::connect(m_capture.get(), &AudioCapture::failed, m_capture.get(),
                     [capturing = m_capturing](const AudioCaptureError &error) {
                         KLOG_ERROR(Audio, QStringLiteral("Audio recording failed: ") + error.description());
                         settle(capturing, false);
                     });
    QObject::connect(m_capture.get(), &AudioCapture::interrupted, m_capture.get(), [](const AudioCaptureError &error) {
        KLOG_ERROR(Audio, QStringLiteral("Audio recording interrupted: ") + error.description());
    });
    MeetingAudioFileWorker *worker = m_worker.get();
    m_capture->start([worker](const AudioBlock &block) { worker->append(block); });
    return true;
}

QCoro::Task<bool> MeetingAudioFileRecorder::whenCapturing()
{
    if (!m_capturing)
        co_return false;
    QFuture<bool> answer = m_capturing->future();
    const bool capturing = co_await std::move(answer);
    co_return capturing;
}

void MeetingAudioFileRecorder::flushToDisk()
{
    if (m_worker)
        m_worker->flushToDisk();
}

qint64 MeetingAudioFileRecorder::recordedFrames() const
{
    return m_worker ? m_worker->writtenFrames() : 0;
}

QCoro::Task<bool> MeetingAudioFileRecorder::stop()
{
    if (!m_worker)
        co_return false;
    // The frames the server delivered so far reach the worker before the
    // capture is gone; the finish queues behind them.
    m_capture->stop();
    m_capture.reset();
    settle(m_capturing, false);
    const std::unique_ptr<MeetingAudioFileWorker> worker = std::move(m_worker);
    QFuture<bool> finishing = worker->finish();
    const bool finished = co_await finishing;
    co_return finished;
}
