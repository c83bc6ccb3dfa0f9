#pragma once

#include "Features/Meetings/Recording/MeetingAudioFile.h"
#include "Platform/Audio/AudioCaptureSettings.h"
#include "Platform/AudioEncoding/AudioFileWriterFactory.h"

#include <QFuture>
#include <QPromise>

#include <memory>

class AudioCapture;
class MeetingAudioFileWorker;

// Records a source of the sound server, the default input unless told
// otherwise, into an AAC file. The server delivers float 44.1 kHz stereo,
// so nothing is converted here; the blocks are encoded and written on a
// thread of the recording's own, and the file is finished there too.
class MeetingAudioFileRecorder final : public MeetingAudioFile
{
public:
    explicit MeetingAudioFileRecorder(AudioFileWriterSource makeWriter = systemWriter,
                                      QString source = AudioCaptureSettings::defaultInput);
    ~MeetingAudioFileRecorder() override;

    // Creates the file (which must not exist) at once, then records as the
    // sound server delivers. A capture that fails later is logged; the file
    // then holds what came before.
    bool start(const QString &path) override;
    // True once the sound server delivers; false when the input did not
    // open, or the recording stopped first.
    QCoro::Task<bool> whenCapturing() override;
    void flushToDisk() override;
    QCoro::Task<bool> stop() override;

    bool isRecording() const noexcept { return bool(m_worker); }
    // Frames of this recording written to the file so far.
    qint64 recordedFrames() const;
    // The system's AAC writer, from its module.
    static std::unique_ptr<AudioFileWriter> systemWriter() { return AudioFileWriterFactory::create(); }
    // What the capture asks of the sound server.
    static AudioCaptureSettings captureSettings(const QString &source);

private:
    const AudioFileWriterSource m_makeWriter;
    const QString m_source;
    std::unique_ptr<AudioCapture> m_capture;
    std::unique_ptr<MeetingAudioFileWorker> m_worker;
    // Settled by the capture's first answer, or false by a stop.
    std::shared_ptr<QPromise<bool>> m_capturing;
};
