#pragma once

#include "Recording/MeetingAudioAvailability.h"
#include "Recording/MeetingAudioFile.h"
#include "Platform/Audio/AudioCaptureSettings.h"
#include "Platform/AudioEncoding/AudioFileWriterFactory.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>

#include <memory>
#include <vector>

class AudioBlockMixer;
class AudioCapture;
class MeetingAudioFileWorker;

// Records sources of the sound server, the default input unless told
// otherwise, into one AAC file; two sources (the microphone and what the
// computer plays) are mixed. The server delivers float 44.1 kHz stereo,
// so nothing is converted here; the blocks are encoded and written on a
// thread of the recording's own, and the file is finished there too.
class MeetingAudioFileRecorder final : public MeetingAudioFile
{
public:
    // How far one source may run ahead of another before the other counts
    // as silent: half a second.
    static constexpr qsizetype mixLagFrames = AudioFileWriter::sampleRate / 2;

    explicit MeetingAudioFileRecorder(AudioFileWriterSource makeWriter = systemWriter,
                                      QStringList sources = {AudioCaptureSettings::defaultInput});
    ~MeetingAudioFileRecorder() override;

    // Creates the file (which must not exist) at once, then records as the
    // sound server delivers. A capture that fails later is logged; the file
    // then holds what came before, or what the other source gives.
    bool start(const QString &path) override;
    // True once the sound server delivers a source; false when none
    // opened, or the recording stopped first.
    QCoro::Task<bool> whenCapturing() override;
    void flushToDisk() override;
    QCoro::Task<bool> stop() override;

    bool isRecording() const noexcept { return bool(m_worker); }
    // Frames of this recording written to the file so far.
    qint64 recordedFrames() const;
    // The system's AAC writer, from its module.
    static std::unique_ptr<AudioFileWriter> systemWriter() { return AudioFileWriterFactory::create(); }
    // The sources that record what `heard` says can be heard: the default
    // input, the default output's monitor, or both.
    static QStringList sourcesFor(const MeetingAudioAvailability &heard);
    // What the capture asks of the sound server.
    static AudioCaptureSettings captureSettings(const QString &source);

private:
    const AudioFileWriterSource m_makeWriter;
    const QStringList m_sources;
    std::vector<std::unique_ptr<AudioCapture>> m_captures;
    std::unique_ptr<AudioBlockMixer> m_mixer;
    std::unique_ptr<MeetingAudioFileWorker> m_worker;
    // Settled by the first capture that starts, or false once all failed
    // or by a stop.
    std::shared_ptr<QPromise<bool>> m_capturing;
    std::shared_ptr<int> m_failedCaptures;
};
