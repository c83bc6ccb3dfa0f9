#include "Recording/MeetingAudioFileRecorder.h"

#include "Recording/AudioBlockMixer.h"
#include "Recording/MeetingAudioFileWorker.h"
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

MeetingAudioFileRecorder::MeetingAudioFileRecorder(AudioFileWriterSource makeWriter, QStringList sources)
    : m_makeWriter(std::move(makeWriter))
    , m_sources(sources.isEmpty() ? QStringList{AudioCaptureSettings::defaultInput} : std::move(sources))
{
}

MeetingAudioFileRecorder::~MeetingAudioFileRecorder()
{
    // No block may reach the worker once it is gone. The file stays
    // fragmented, as after a crash.
    m_captures.clear();
    m_mixer.reset();
    m_worker.reset();
    settle(m_capturing, false);
}

QStringList MeetingAudioFileRecorder::sourcesFor(const MeetingAudioAvailability &heard)
{
    QStringList sources;
    if (heard.microphone)
        sources.append(AudioCaptureSettings::defaultInput);
    // Without a microphone the server's default input may be that very
    // monitor: it is recorded once.
    if (heard.systemAudio)
        sources.append(AudioCaptureSettings::defaultOutputMonitor);
    return sources;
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
    m_failedCaptures = std::make_shared<int>(0);
    MeetingAudioFileWorker *worker = m_worker.get();
    if (m_sources.size() > 1)
        m_mixer = std::make_unique<AudioBlockMixer>(int(m_sources.size()), AudioFileWriter::sampleRate,
                                                    AudioFileWriter::channelCount, mixLagFrames,
                                                    [worker](const AudioBlock &block) { worker->append(block); });
    for (int index = 0; index < int(m_sources.size()); ++index) {
        auto capture = std::make_unique<AudioCapture>(captureSettings(m_sources.at(index)));
        QObject::connect(capture.get(), &AudioCapture::started, capture.get(),
                         [capturing = m_capturing] { settle(capturing, true); });
        QObject::connect(capture.get(), &AudioCapture::failed, capture.get(),
                         [capturing = m_capturing, failed = m_failedCaptures,
                          count = int(m_sources.size())](const AudioCaptureError &error) {
                             KLOG_ERROR(Audio, QStringLiteral("Audio recording failed: ") + error.description());
                             if (++*failed == count)
                                 settle(capturing, false);
                         });
        QObject::connect(capture.get(), &AudioCapture::interrupted, capture.get(), [](const AudioCaptureError &error) {
            KLOG_ERROR(Audio, QStringLiteral("Audio recording interrupted: ") + error.description());
        });
        AudioCapture *started = capture.get();
        m_captures.push_back(std::move(capture));
        if (AudioBlockMixer *mixer = m_mixer.get())
            started->start([mixer, index](const AudioBlock &block) { mixer->push(index, block); });
        else
            started->start([worker](const AudioBlock &block) { worker->append(block); });
    }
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
    // captures are gone; the finish queues behind them.
    for (const std::unique_ptr<AudioCapture> &capture : m_captures)
        capture->stop();
    m_captures.clear();
    if (m_mixer) {
        m_mixer->flush();
        m_mixer.reset();
    }
    settle(m_capturing, false);
    const std::unique_ptr<MeetingAudioFileWorker> worker = std::move(m_worker);
    QFuture<bool> finishing = worker->finish();
    const bool finished = co_await finishing;
    co_return finished;
}
